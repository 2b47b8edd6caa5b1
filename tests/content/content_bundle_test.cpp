/*
 * Writes bundle archives to a temporary folder, opens them and checks either the assets that come
 * out or the reason given for refusing. Failures take two forms. An archive that cannot be opened
 * gives a null bundle and an error text, while a bad entry inside an archive that did open makes
 * LoadAsset throw when that asset is asked for. Tests that load textures keep an Engine alive
 * while they run, and tests that need only text or the open itself do without one.
 */
#include "platform/content/content_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/content/content_assets.h"
#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/faulty_files.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;

namespace {

// googletest builds a new fixture object for each test, so folder_ and the files in it are not
// shared between tests.
class ContentBundleTest : public ::testing::Test {
protected:
    // Returns the path so that it can go straight into Load or FileCrc32. Two calls with the
    // default name in one test write to the same path, so a test that needs several files at once
    // passes its own names.
    std::string Written(const BundleSpec& spec, const std::string& name = "sample.bundle") {
        const std::string path = folder_ / name;
        spec.Write(path);
        return path;
    }

    // One plain text plus one texture with two sub-assets of different types. The mix gives the
    // type filter something to drop: "Atlas" yields three objects when asked for as Object and two
    // as Texture.
    static BundleSpec Sample() {
        BundleSpec spec;
        spec.Text("Greeting", "Olá");
        // The sizes and colours differ on purpose: a red 4 by 2 atlas and a green 1 by 1 star, so
        // a mix-up between the two shows in the width or the first pixel.
        spec.assets.push_back({{"Atlas", "Texture", "pictures/atlas.png", SolidPng(4, 2, 255, 0, 0)},
                               {{"Star", "Texture", "pictures/star.png", SolidPng(1, 1, 0, 255, 0)},
                                {"Label", "Text", "pictures/label.txt", "star"}}});
        return spec;
    }

    // A null result means the bundle did not open, and `error` then holds the reason. A `crc` of 0
    // skips the check of the file's CRC.
    std::shared_ptr<ContentBundle> Load(const std::string& path, std::uint32_t crc, std::string& error) {
        return ContentBundle::LoadFromFile(path, crc, &error);
    }

    // Outlives the bundles held in a test body, since the body's locals are destroyed before the
    // fixture's members.
    TempFolder folder_;
};

// A sub-asset does not count as an asset of its own: the names listed are "Greeting" and "Atlas",
// without "Star" and "Label".
TEST_F(ContentBundleTest, LoadsWhenTheCrcIsTheFilesOrNotChecked) {
    const std::string path = Written(Sample());
    // Taken over the whole archive file, not over one entry. Flipping its lowest bit below gives a
    // value that differs from the real one by a single bit.
    const std::uint32_t crc = FileCrc32(path);
    struct Case {
        std::uint32_t crc;
        bool loads;
    };
    for (const Case& c : {Case{0, true}, Case{crc, true}, Case{crc ^ 1u, false}}) {
        SCOPED_TRACE(c.crc);
        std::string error;
        std::shared_ptr<ContentBundle> bundle = Load(path, c.crc, error);
        EXPECT_EQ(static_cast<bool>(bundle), c.loads);
        if (c.loads) {
            EXPECT_EQ(bundle->AssetNames(), (std::vector<std::string>{"Greeting", "Atlas"}));
            EXPECT_EQ(bundle->Location(), path);
        } else {
            EXPECT_NE(error.find("CRC mismatch"), std::string::npos) << error;
        }
    }
}

// Loads are matched by name and by type, and the bundle keeps what it has loaded. The comparisons
// are therefore between pointers: a second decode would have the same content but be another
// object.
TEST_F(ContentBundleTest, AssetsLoadOnceByNameAndTypeWithTheirSubAssets) {
    Engine engine;
    std::string error;
    std::shared_ptr<ContentBundle> bundle = Load(Written(Sample()), 0, error);
    ASSERT_TRUE(bundle) << error;

    auto greeting = std::dynamic_pointer_cast<TextAsset>(bundle->LoadAsset("Greeting", AssetTypes::Text()));
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->Content(), "Olá");
    EXPECT_EQ(greeting->Name(), "Greeting");
    EXPECT_EQ(bundle->LoadAsset("Greeting", AssetTypes::Object()), greeting) << "loaded once, any base type";
    // The name exists but the type does not fit, which gives null just as an unknown name does;
    // neither case throws.
    EXPECT_EQ(bundle->LoadAsset("Greeting", AssetTypes::Texture()), nullptr) << "an unrelated type";
    EXPECT_EQ(bundle->LoadAsset("Missing", AssetTypes::Object()), nullptr);

    // The main asset comes first and its sub-assets follow in the order the spec lists them.
    auto all = bundle->LoadAssetWithSubAssets("Atlas", AssetTypes::Object());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0]->Name(), "Atlas");
    EXPECT_EQ((*all)[1]->Name(), "Star");
    EXPECT_EQ((*all)[2]->Name(), "Label");
    auto textures = bundle->LoadAssetWithSubAssets("Atlas", AssetTypes::Texture());
    ASSERT_TRUE(textures);
    // Atlas and Star remain; Label is a Text and drops out, so 3 becomes 2.
    EXPECT_EQ(textures->size(), 2u) << "filtered by type";
    EXPECT_EQ(bundle->LoadAsset("Atlas", AssetTypes::Texture()), (*all)[0]);
    // An unknown name gives a false result, not an empty list, so callers must test it before they
    // dereference it.
    EXPECT_FALSE(bundle->LoadAssetWithSubAssets("Missing", AssetTypes::Object()));

    auto atlas = std::dynamic_pointer_cast<TextureAsset>((*all)[0]);
    ASSERT_TRUE(atlas && atlas->GetTexture());
    EXPECT_EQ(atlas->GetTexture()->Width(), 4);
    EXPECT_EQ(atlas->GetTexture()->At(0, 0), (Pixel{255, 0, 0, 255}));
}

// Unloading ends the objects even while shared pointers to them are held. The pointers stay usable
// for a call such as Name(), but ObjectExists reports the objects as gone.
TEST_F(ContentBundleTest, UnloadingDestroysEveryObjectLoadedFromIt) {
    Engine engine;
    std::string error;
    std::shared_ptr<ContentBundle> bundle = Load(Written(Sample()), 0, error);
    ASSERT_TRUE(bundle) << error;
    auto objects = bundle->LoadAssetWithSubAssets("Atlas", AssetTypes::Object());
    auto greeting = bundle->LoadAsset("Greeting", AssetTypes::Text());
    // The handle is taken before the unload because afterwards it is the means of asking whether
    // the engine's texture still exists.
    Handle<Texture> texture = std::dynamic_pointer_cast<TextureAsset>((*objects)[0])->GetTexture();
    ASSERT_TRUE(texture);
    // Counted after both loads. The count must then fall by two, which matches the textures of
    // Atlas and Star; Greeting and Label are text.
    const std::size_t assetsBefore = engine.AssetCount();

    bundle->Unload();
    EXPECT_FALSE(bundle->IsLoaded());
    for (const auto& object : *objects) EXPECT_FALSE(ObjectExists(object.get())) << object->Name();
    EXPECT_FALSE(ObjectExists(greeting.get()));
    EXPECT_FALSE(texture.Exists()) << "the engine's texture goes with it";
    EXPECT_EQ(engine.AssetCount(), assetsBefore - 2);
    // After the unload the two calls answer differently: LoadAsset returns null, while ReadEntry
    // throws.
    EXPECT_EQ(bundle->LoadAsset("Greeting", AssetTypes::Text()), nullptr);
    EXPECT_THROW(bundle->ReadEntry("text/Greeting.txt"), InvalidArgumentFailure);
}

// Covers both sides of the size limit on an entry: a large one that is really there, and a small
// one whose header claims far more than it holds.
TEST_F(ContentBundleTest, AnEntryOf32MiBLoadsAndOneThatClaimsTooMuchIsRefusedBeforeItIsRead) {
    BundleSpec spec;
    // Without compression the archive really holds the 32u << 20 = 33554432 bytes, so the file on
    // disk is large too.
    spec.compress = false;
    spec.Text("Big", std::string(32u << 20, 'q'));
    {
        // The inner block ends the life of the big bundle and its text before the second half
        // starts. Passing the real CRC instead of 0 makes the whole-file check run over the large
        // file as well.
        const std::string path = Written(spec, "big.bundle");
        std::string error;
        auto bundle = Load(path, FileCrc32(path), error);
        ASSERT_TRUE(bundle) << error;
        auto big = std::dynamic_pointer_cast<TextAsset>(bundle->LoadAsset("Big", AssetTypes::Text()));
        ASSERT_TRUE(big);
        EXPECT_EQ(big->Content().size(), 32u << 20);
    }
    BundleSpec small;
    small.Text("Small", "tiny");
    const std::string path = Written(small);
    // Only the recorded size changes; the data stay the four bytes of "tiny". 0xFFFFFFF0 is
    // 4294967280 in decimal, the number the failure message must quote.
    PatchClaimedSize(path, "text/Small.txt", 0xFFFFFFF0u);
    std::string error;
    auto bundle = Load(path, 0, error);
    // The false size does not stop the bundle from opening. It is met when the asset is loaded.
    ASSERT_TRUE(bundle) << error;
    // Caught by hand instead of with EXPECT_THROW because the message is checked as well as the
    // type.
    try {
        bundle->LoadAsset("Small", AssetTypes::Text());
        FAIL() << "a claimed size over the limit must be refused";
    } catch (const InvalidArgumentFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("claims 4294967280 bytes"), std::string::npos)
            << failure.what();
    }
}

// Each case must fail while the bundle is opened, before an asset is asked for, and must give a
// reason that tells it apart from an ordinary load.
TEST_F(ContentBundleTest, MalformedBundlesLoadNothingAndSayWhy) {
    const std::string good = Written(Sample(), "good.bundle");
    // The bytes of a good archive, cut in half for the truncated case. A zip keeps its central
    // directory at the end, so the first half has lost it.
    const std::string bytes = ReadFile(good);
    // `make` is a function so that a case's file is written when the case runs, inside its trace,
    // and not while the table is built.
    struct Case {
        const char* what;
        std::function<std::string()> make;  // gives the path
        const char* reason;
    };
    // Starts from the valid sample, so a case differs from a loadable bundle only by its `change`.
    // The inner lambda copies `name` and `change`, since it runs after this call has returned and
    // references to the parameters would dangle.
    auto withSpec = [this](const char* name, std::function<void(BundleSpec&)> change) {
        return [this, name, change] {
            BundleSpec spec = Sample();
            change(spec);
            return Written(spec, name);
        };
    };
    // Writes the given bytes as they are, for files that BundleSpec would not produce.
    auto rawFile = [this](const char* name, std::string content) {
        return [this, name, content] {
            WriteFile(folder_ / name, content);
            return folder_ / name;
        };
    };
    const std::vector<Case> cases = {
        {"missing file", [this] { return folder_ / "absent.bundle"; }, "InputOutputFailure"},
        {"a folder",
         [this] {
             // The path exists but is a directory, so the expected reason is a storage failure and
             // not "not a bundle".
             std::filesystem::create_directories(folder_ / "dir.bundle");
             return folder_ / "dir.bundle";
         },
         "InputOutputFailure"},
        {"not a zip", rawFile("text.bundle", "just some text, not an archive"), "not a bundle"},
        {"empty file", rawFile("empty.bundle", ""), "not a bundle"},
        {"truncated zip", rawFile("truncated.bundle", bytes.substr(0, bytes.size() / 2)), "not a bundle"},
        {"no index", withSpec("noindex.bundle", [](BundleSpec& s) { s.index = ""; }), "no bundle.json"},
        {"bad index JSON", withSpec("badjson.bundle", [](BundleSpec& s) { s.index = "{\"format\":1,"; }),
         "malformed JSON"},
        {"index format 2",
         withSpec("format.bundle", [](BundleSpec& s) { s.index = "{\"format\":2,\"assets\":[]}"; }),
         "\"format\" must be 1"},
        {"entry leaving the bundle",
         withSpec("dotdot.bundle",
                  [](BundleSpec& s) {
                      // No asset of the sample uses this entry. Its name alone is enough to refuse
                      // the whole bundle.
                      s.extraEntries = {{"../evil.txt", "x"}};
                  }),
         "would leave the bundle"},
        {"absolute entry",
         withSpec("absolute.bundle",
                  [](BundleSpec& s) {
                      s.extraEntries = {{"/etc/evil", "x"}};
                  }),
         "would leave the bundle"},
        {"backslash entry",
         withSpec("backslash.bundle",
                  [](BundleSpec& s) {
                      // The literal spells a\..\b, which is refused with the same reason as the
                      // names with forward slashes.
                      s.extraEntries = {{"a\\..\\b", "x"}};
                  }),
         "would leave the bundle"},
        {"index names a missing entry",
         withSpec(
             "noentry.bundle",
             [](BundleSpec& s) {
                 // A handwritten index whose one asset points to an entry the archive does not
                 // have. The mismatch is found on opening, not at the first load of "A".
                 s.index =
                     "{\"format\":1,\"assets\":[{\"name\":\"A\",\"type\":\"Text\",\"entry\":\"gone.txt\"}]}";
             }),
         "no entry \"gone.txt\""},
        {"unknown type", withSpec("type.bundle", [](BundleSpec& s) { s.assets[0].object.type = "Nonesuch"; }),
         "not an asset type that can be loaded"},
        {"asset listed twice",
         withSpec("twice.bundle", [](BundleSpec& s) { s.assets.push_back(s.assets[0]); }), "listed twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // The CRC is 0 in each case, so the refusal comes from reading the archive and its index
        // and not from the CRC check.
        EXPECT_FALSE(Load(c.make(), 0, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A zip records a CRC for each entry. Damage to one entry leaves the archive able to open and
// shows up when that entry is read.
TEST_F(ContentBundleTest, AnEntryWhoseDataDoNotMatchItsCrcFailsItsLoad) {
    BundleSpec spec;
    // Stored uncompressed, so that the letters can be found as they are in the bytes of the file.
    spec.compress = false;
    spec.Text("Word", "ABCDEFGHIJKLMNOP");
    const std::string path = Written(spec);
    std::string bytes = ReadFile(path);
    const std::size_t at = bytes.find("ABCDEFGHIJKLMNOP");
    // Stops here if the text is not found, since npos would otherwise be used as an index below.
    ASSERT_NE(at, std::string::npos);
    // One byte replaces one byte, so the offsets recorded in the archive still hold and only the
    // content disagrees with its CRC.
    bytes[at] = 'Z';
    WriteFile(path, bytes);
    std::string error;
    auto bundle = Load(path, 0, error);
    ASSERT_TRUE(bundle) << error << " (the archive itself is whole)";
    EXPECT_THROW(bundle->LoadAsset("Word", AssetTypes::Text()), InvalidArgumentFailure);
}

// Faults are injected first while the bundle opens and then after it has opened, because the two
// are reported differently: null with an error text, or an exception from LoadAsset.
TEST_F(ContentBundleTest, StorageFaultsAtEveryStepLoadNothing) {
    const std::string path = Written(Sample());
    const std::uint32_t crc = FileCrc32(path);
    struct Case {
        const char* operation;
        FailureKind kind;
        std::uint32_t crc;
        const char* reason;
    };
    // "Read" is listed with and without a CRC to check, so that a read fault is met on both ways
    // through the open.
    for (const Case& c : {Case{"OpenRead", FailureKind::AccessDenied, 0, "AccessDeniedFailure"},
                          Case{"Read", FailureKind::InputOutput, crc, "InputOutputFailure"},
                          Case{"Read", FailureKind::InputOutput, 0, "InputOutputFailure"},
                          Case{"Seek", FailureKind::InputOutput, 0, "InputOutputFailure"}}) {
        SCOPED_TRACE(std::string(c.operation) + " with CRC " + std::to_string(c.crc));
        // Built anew for each case, so a fault lasts for one round. Were the OpenRead fault to
        // remain, the Read cases would report an access failure instead.
        FaultyFiles files;
        files.Fail(c.operation, "sample.bundle", c.kind);
        std::string error;
        EXPECT_FALSE(Load(path, c.crc, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    // A fault after the bundle opened reaches the asset load, not the process.
    FaultyFiles files;
    std::string error;
    auto bundle = Load(path, crc, error);
    ASSERT_TRUE(bundle) << error;
    // Set only after the open succeeded, so the read that fails is the one LoadAsset makes for the
    // entry.
    files.Fail("Read", "sample.bundle");
    EXPECT_THROW(bundle->LoadAsset("Greeting", AssetTypes::Text()), InvalidArgumentFailure);
    files.Clear();
    // The failed attempt is not remembered: once the fault is cleared, the same bundle loads the
    // same asset.
    EXPECT_TRUE(bundle->LoadAsset("Greeting", AssetTypes::Text()));
}

// The CRC check is only worth something if the bytes checked are the bytes later read, so the
// bundle must keep using the file it opened and not go back to the path.
TEST_F(ContentBundleTest, TheOneOpenFileIsTheBundleReadEvenWhenThePathIsReplaced) {
    const std::string path = Written(Sample());
    const std::uint32_t crc = FileCrc32(path);
    FaultyFiles files;
    std::string error;
    auto bundle = Load(path, crc, error);
    ASSERT_TRUE(bundle) << error;
    // One open although a CRC was given: the check and the reading of the archive share the same
    // file. A second open could find another file at the path.
    EXPECT_EQ(files.Calls("OpenRead"), 1);
    // Another file put in its place after the check changes nothing for the loaded bundle.
    BundleSpec other;
    other.Text("Greeting", "swapped");
    other.Write(folder_ / "other.bundle");
    // Written under another name and then moved over the path. Writing to the path directly could
    // alter the very file the bundle holds open, which is a different situation.
    std::filesystem::rename(folder_ / "other.bundle", path);
    auto greeting = std::dynamic_pointer_cast<TextAsset>(bundle->LoadAsset("Greeting", AssetTypes::Text()));
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->Content(), "Olá");
    EXPECT_EQ(files.Calls("OpenRead"), 1);
}

}  // namespace
