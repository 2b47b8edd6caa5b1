/*
 * Loads assets by key through the whole content system: a catalog turns the key into a location,
 * the location names a provider and the bundle it depends on, and the provider hands the asset
 * back through an OperationHandle. Each test works on a real folder with a bundle and a catalog,
 * and steps engine frames until a handle is done. Handles are counted, so a test releases what it
 * loads, and the last release of a bundle starts its unload. The content system and the content
 * folder are static state, which the fixture sets up and puts back around each test.
 */
#include "platform/content/resource_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/content/content_assets.h"
#include "platform/content/content_system.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;

namespace {

// Records the thread each object of its type was decoded on.
std::thread::id decodedOn;
// The function-local static registers the type on the first call only, so the fixture can call
// this before each test without registering the name twice.
const AssetType& ProbeType() {
    static const AssetType& type =
        AssetTypes::Register("Test.ThreadProbe", AssetTypes::Object(), [](AssetSource source) {
            // Runs on whichever thread decodes the asset. The test reads the value only once the
            // load's handle is done.
            decodedOn = std::this_thread::get_id();
            return std::make_shared<LoadedAsset>(std::move(source.name), *source.type);
        });
    return type;
}

// Holds a content folder with one bundle and its catalog, plus an engine to step. Initialize is
// left to the tests, so that some can change the catalog first.
class ResourceManagerTest : public ::testing::Test {
protected:
    // The order counts: the bundle must be on disk before its CRC can be taken, and the catalog is
    // written last because it carries that CRC.
    ResourceManagerTest() {
        ProbeType();
        AppFolders::SetContentFolder(folder_.Path());
        BundleSpec base;
        base.Text("Greeting", "Olá");
        base.assets.push_back({{"Atlas", "Texture", "pictures/atlas.png", SolidPng(4, 2, 255, 0, 0)},
                               {{"Star", "Texture", "pictures/star.png", SolidPng(1, 1, 0, 255, 0)},
                                {"Label", "Text", "pictures/label.txt", "star"}}});
        base.assets.push_back({{"Probe", "Test.ThreadProbe", "probe.bin", "x"}, {}});
        base.Write(folder_ / "aa/base.bundle");
        crc_ = FileCrc32(folder_ / "aa/base.bundle");
        WriteCatalog(folder_ / "aa/catalog.json", crc_);
    }
    // The content folder is a static setting that outlives the fixture, so it must not go on
    // naming this test's folder.
    ~ResourceManagerTest() override { AppFolders::SetContentFolder("."); }

    // A key and the id it leads to can differ: "Star" leads to "Atlas[Star]", the sub-object Star
    // of Atlas. The last three entries exist to fail: "Nope" is not in the bundle, "Loose" depends
    // on no bundle, and "Stray" names a provider that is not registered.
    static void WriteCatalog(const std::string& path, std::uint32_t crc) {
        WriteFile(path, CatalogJson({
                            BundleLocation("base.bundle", "{ContentFolder}/aa/base.bundle", crc),
                            AssetLocation("Greeting", "Greeting", "Text", "base.bundle"),
                            AssetLocation("Star", "Atlas[Star]", "Texture", "base.bundle"),
                            AssetLocation("Atlas", "Atlas", "Texture", "base.bundle"),
                            AssetLocation("Probe", "Probe", "Test.ThreadProbe", "base.bundle"),
                            AssetLocation("Nope", "Nope", "Text", "base.bundle"),
                            {"Loose", "Greeting", "BundleAssetProvider", "Text", {}, {}},
                            {"Stray", "Greeting", "NoSuchProvider", "Text", {}, {}},
                        }));
    }

    // Loads advance as frames are stepped, so blocking here without stepping would not finish
    // them. A failed ASSERT leaves only this helper, not the test that called it. A released
    // handle counts as done, so waiting on one ends at once.
    void Wait(const OperationHandle& handle) {
        ASSERT_TRUE(fixture_.StepUntil([&] { return handle.IsDone(); }));
    }

    void Initialize() {
        OperationHandle start = ContentSystem::Initialize();
        Wait(start);
        ASSERT_EQ(start.Status(), OperationStatus::Succeeded) << start.FailureMessage();
        // Given back so that the operation counts in the tests begin at zero.
        start.Release();
    }

    // Loads and waits; the handle is the caller's to release.
    OperationHandle Loaded(std::string_view key, const AssetType& type) {
        // The handle is returned whether the load succeeded or failed, so a caller must look at
        // Status or at the result.
        OperationHandle handle = ContentSystem::LoadAsset(key, type);
        Wait(handle);
        return handle;
    }

    // Members are destroyed in reverse order: first the engine, then the guard for the content
    // state, and the folder with the files last.
    TempFolder folder_;
    ContentStateReset reset_;
    EngineFixture fixture_;
    // Kept so that a test can rewrite the catalog with a CRC that does not match the bundle.
    std::uint32_t crc_ = 0;
};

// Follows initialization through its three situations: the first call, a call while that one runs,
// and a call after it has finished.
TEST_F(ResourceManagerTest, InitializationLoadsTheBuiltInCatalogInALaterFrame) {
    OperationHandle start = ContentSystem::Initialize();
    EXPECT_FALSE(start.IsDone());
    // Only `start` is waited for below. That `joined` is done by then shows that both stand for
    // the same load.
    OperationHandle joined = ContentSystem::Initialize();
    Wait(start);
    EXPECT_TRUE(joined.IsDone()) << "a call while it runs waits for the same load";
    EXPECT_EQ(start.Status(), OperationStatus::Succeeded);
    EXPECT_TRUE(ContentSystem::IsInitialized());
    EXPECT_EQ(ContentSystem::CatalogCount(), 1u);
    ASSERT_TRUE(ContentSystem::Locate("base.bundle"));
    // The "{ContentFolder}" of the catalog has become the real folder by the time a location is
    // looked up.
    EXPECT_EQ(ContentSystem::Locate("base.bundle")->InternalId(), folder_ / "aa/base.bundle");
    start.Release();
    joined.Release();
    // `start` was released just above. A second release or a question about its status throws,
    // while IsDone answers true, so a loop waiting on it cannot hang.
    EXPECT_THROW(start.Release(), InvalidOperationFailure);
    EXPECT_THROW((void)start.Status(), InvalidOperationFailure);
    EXPECT_TRUE(start.IsDone()) << "a released handle ends any wait";

    OperationHandle again = ContentSystem::Initialize();
    EXPECT_TRUE(again.IsDone()) << "once started, at once";
    EXPECT_EQ(again.Status(), OperationStatus::Succeeded);
    again.Release();
    EXPECT_EQ(ContentSystem::CatalogCount(), 1u) << "not loaded twice";
}

// A catalog that cannot be read and one that cannot be understood both leave the system
// uninitialized, with a message that names the file and then the cause.
TEST_F(ResourceManagerTest, InitializationFailsWithTheCatalogsReason) {
    struct Case {
        const char* what;
        std::string content;  // empty: no file
        const char* reason;
    };
    for (const Case& c :
         {Case{"no catalog", "", "InputOutputFailure"},
          Case{"bad catalog", "{\"format\":1,\"locations\":[{\"key\":1}]}", "not a string"}}) {
        SCOPED_TRACE(c.what);
        // The fixture's own guard works once for the whole test, so each round needs one of its
        // own to begin uninitialized after the round before.
        ContentStateReset reset;
        // Does nothing if the file is already gone, as in the second round, where the first has
        // removed it.
        std::filesystem::remove(folder_ / "aa/catalog.json");
        if (!c.content.empty()) WriteFile(folder_ / "aa/catalog.json", c.content);
        OperationHandle start = ContentSystem::Initialize();
        Wait(start);
        EXPECT_EQ(start.Status(), OperationStatus::Failed);
        const std::string message = start.FailureMessage();
        EXPECT_TRUE(message.starts_with("Unable to load catalog " + (folder_ / "aa/catalog.json") + ": "))
            << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        // The description puts the type of the failure in front of the same message the handle
        // reports.
        EXPECT_EQ(DescribeContentFailure(start.Failure()), "ContentFailure: " + message);
        EXPECT_FALSE(ContentSystem::IsInitialized());
        start.Release();
    }
}

// Even a small asset is not ready when LoadAsset returns. Completion callbacks run in a later
// frame, and the decoding happens on another thread.
TEST_F(ResourceManagerTest, ALoadOfAKeyCompletesInALaterFrameAndDecodesOffTheMainThread) {
    Initialize();
    // Compared with the frame number seen in the callback, which must be strictly greater.
    const std::uint64_t started = fixture_.Engine().FrameCount();
    OperationHandle greeting = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
    EXPECT_FALSE(greeting.IsDone());
    std::uint64_t completedAt = 0;
    int calls = 0;
    // The callback captures locals by reference. That holds because it runs during the Wait below,
    // while they are still alive.
    greeting.OnCompleted([&](const OperationHandle& done) {
        ++calls;
        completedAt = fixture_.Engine().FrameCount();
        EXPECT_EQ(done.Status(), OperationStatus::Succeeded);
    });
    Wait(greeting);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(completedAt, started);
    auto text = greeting.ResultAs<TextAsset>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Content(), "Olá");
    greeting.OnCompleted([&](const OperationHandle&) { ++calls; });
    EXPECT_EQ(calls, 2) << "a callback added when done runs at once";

    // A default id stands for no thread. Clearing the value first lets the two checks below tell
    // "decoded on another thread" from "not decoded at all".
    decodedOn = {};
    OperationHandle probe = Loaded("Probe", ProbeType());
    EXPECT_EQ(probe.Status(), OperationStatus::Succeeded);
    EXPECT_NE(decodedOn, std::thread::id());
    EXPECT_NE(decodedOn, std::this_thread::get_id());
    greeting.Release();
    probe.Release();
}

// The requested type decides the shape of the result: a plain type gives one object, while an
// array or list type gives a collection of the matching objects under the key.
TEST_F(ResourceManagerTest, SubObjectsArraysAndListsByTheRequestedType) {
    Initialize();
    OperationHandle star = Loaded("Star", AssetTypes::Texture());
    auto texture = star.ResultAs<TextureAsset>();
    ASSERT_TRUE(texture) << star.FailureMessage();
    EXPECT_EQ(texture->Name(), "Star");
    EXPECT_EQ(texture->GetTexture()->At(0, 0), (Pixel{0, 255, 0, 255}));

    // Atlas and its sub-object Star are textures and Label is not, so the array has two items with
    // Star at index 1.
    OperationHandle textures = Loaded("Atlas", AssetTypes::ArrayOf(AssetTypes::Texture()));
    auto array = textures.ResultAs<AssetCollection>();
    ASSERT_TRUE(array) << textures.FailureMessage();
    ASSERT_EQ(array->Items().size(), 2u);
    // Compares pointers. The handle for Star is still held, so the array must contain that very
    // object and not a second decode.
    EXPECT_EQ(array->Items()[1], texture) << "the same object, loaded once";

    // The filter applies to the main object too: Atlas is a texture, so of the three objects only
    // Label is left.
    OperationHandle labels = Loaded("Atlas", AssetTypes::ListOf(AssetTypes::Text()));
    auto list = labels.ResultAs<AssetCollection>();
    ASSERT_TRUE(list) << labels.FailureMessage();
    ASSERT_EQ(list->Items().size(), 1u);
    EXPECT_EQ(list->Items()[0]->Name(), "Label");
    for (auto* handle : {&star, &textures, &labels}) handle->Release();
}

// An asset load holds its bundle. The bundle starts to unload when the last such load is released,
// and its objects live until the unload ends.
TEST_F(ResourceManagerTest, BundlesAreCountedAndUnloadAFrameAfterTheLastRelease) {
    Initialize();
    ResourceManager& manager = ContentSystem::Manager();
    OperationHandle greeting = Loaded("Greeting", AssetTypes::Text());
    OperationHandle star = Loaded("Star", AssetTypes::Texture());
    // Two asset loads plus one shared bundle load make 3.
    EXPECT_EQ(manager.OperationCount(), 3u) << "one bundle load for both";
    // The asset and the texture are kept through pointers of their own, since the handles can no
    // longer be asked once they are released.
    auto text = greeting.ResultAs<TextAsset>();
    Handle<Texture> texture = star.ResultAs<TextureAsset>()->GetTexture();
    // Unloads are found by the full path of the bundle, not by its catalog key "base.bundle".
    const std::string bundleId = folder_ / "aa/base.bundle";

    greeting.Release();
    // The Greeting load has gone; the Star load and the bundle load remain.
    EXPECT_EQ(manager.OperationCount(), 2u);
    EXPECT_TRUE(ObjectExists(text.get())) << "the bundle is still held by the other load";
    EXPECT_FALSE(BundleProvider::FindUnloading(bundleId));

    star.Release();
    // Falls from 2 to 0 in one step: the last asset load takes the bundle load with it. The count
    // no longer includes the bundle although its unload is still to finish, so that is asked of
    // BundleProvider.
    EXPECT_EQ(manager.OperationCount(), 0u);
    auto unloading = BundleProvider::FindUnloading(bundleId);
    ASSERT_TRUE(unloading);
    EXPECT_FALSE(unloading->IsDone());
    EXPECT_TRUE(ObjectExists(text.get())) << "unloading takes a frame";
    fixture_.StepFrames(1);
    EXPECT_TRUE(unloading->IsDone());
    EXPECT_EQ(BundleProvider::UnloadingCount(), 0u);
    EXPECT_FALSE(ObjectExists(text.get()));
    EXPECT_FALSE(texture.Exists());
}

// Opening a bundle while its previous instance is still unloading must wait; the new load then
// gets a new object and not the one about to be destroyed.
TEST_F(ResourceManagerTest, ALoadWhileTheBundleUnloadsWaitsForTheUnload) {
    Initialize();
    OperationHandle first = Loaded("Greeting", AssetTypes::Text());
    // Holding the old object also keeps its address from being reused, without which the
    // comparison of `fresh` with `old` could mislead.
    auto old = first.ResultAs<TextAsset>();
    // No frame is stepped between this release and the next load, so the unload is still pending
    // when the load is asked for.
    first.Release();
    ASSERT_TRUE(BundleProvider::FindUnloading(folder_ / "aa/base.bundle"));

    OperationHandle second = Loaded("Greeting", AssetTypes::Text());
    EXPECT_EQ(second.Status(), OperationStatus::Succeeded) << second.FailureMessage();
    EXPECT_FALSE(ObjectExists(old.get())) << "the unload ran first";
    auto fresh = second.ResultAs<TextAsset>();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->Content(), "Olá");
    second.Release();
}

// A release does not have to wait for the load. The work already started runs on, and what it
// produces is given up on arrival.
TEST_F(ResourceManagerTest, AHandleReleasedWhileItLoadsGivesItsResultBackWhenItCompletes) {
    Initialize();
    OperationHandle greeting = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
    // The operation leaves the count at once, although the bundle is still being opened in the
    // background.
    greeting.Release();
    EXPECT_EQ(ContentSystem::Manager().OperationCount(), 0u);
    // The bundle completes later with nobody waiting: it is released, and so unloaded, at once.
    ASSERT_TRUE(fixture_.StepUntil([] { return BundleProvider::UnloadingCount() == 1; }));
    // The count has to be seen at 1 before it is awaited at 0. Waiting for 0 alone would succeed
    // immediately, before the bundle had even opened.
    ASSERT_TRUE(fixture_.StepUntil([] { return BundleProvider::UnloadingCount() == 0; }));
}

// Each stage of a load has its own message: finding the key, finding the asset in the bundle,
// finding the bundle among the dependencies, and finding the provider.
TEST_F(ResourceManagerTest, FailuresReachTheHandleWithTheirReason) {
    Initialize();
    struct Case {
        const char* key;
        std::string message;
    };
    // "Loose" and "Stray" both have the id "Greeting", and their messages show that id and not the
    // key that was asked for.
    const std::vector<Case> cases = {
        {"Missing", "No catalog holds the key Missing."},
        {"Nope", "Unable to load asset of type Text from location Nope."},
        {"Loose", "Unable to load dependent bundle from location Greeting"},
        {"Stray", "No provider with id NoSuchProvider for location Greeting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        OperationHandle handle = Loaded(c.key, AssetTypes::Text());
        EXPECT_EQ(handle.Status(), OperationStatus::Failed);
        EXPECT_EQ(handle.FailureMessage(), c.message);
        EXPECT_EQ(handle.Result(), nullptr);
        handle.Release();
    }
    // The asset is there but is a Text. The message has the same form as for one that is absent,
    // with the requested type in it.
    OperationHandle unrelated = Loaded("Greeting", AssetTypes::Texture());
    EXPECT_EQ(unrelated.FailureMessage(), "Unable to load asset of type Texture from location Greeting.");
    unrelated.Release();
}

// The asset's handle carries the bundle's message as it is, so the real cause is not hidden behind
// a general "Unable to load asset".
TEST_F(ResourceManagerTest, AFailedBundleFailsTheAssetsThatDependOnIt) {
    // Must come before Initialize, which reads the catalog. The bundle on disk stays intact; only
    // the expected CRC is off by one bit.
    WriteCatalog(folder_ / "aa/catalog.json", crc_ ^ 1u);
    Initialize();
    OperationHandle greeting = Loaded("Greeting", AssetTypes::Text());
    EXPECT_EQ(greeting.Status(), OperationStatus::Failed);
    const std::string message = greeting.FailureMessage();
    EXPECT_TRUE(
        message.starts_with("Unable to load bundle " + (folder_ / "aa/base.bundle") + ": CRC mismatch"))
        << message;
    greeting.Release();
}

// The hook can send a load to another file while the catalog stays as it is. It is asked about
// bundles and assets alike.
TEST_F(ResourceManagerTest, TheIdHookRewritesEveryLocationLoaded) {
    BundleSpec other;
    // The same asset name with different text, so the content shows which of the two files was
    // opened.
    other.Text("Greeting", "from elsewhere");
    other.Write(folder_ / "other/base.bundle");
    Initialize();
    std::vector<std::string> seen;
    ContentSystem::SetIdTransform([&](const ResourceLocation& location) {
        seen.push_back(location.InternalId());
        // Ids that do not end in ".bundle" are returned unchanged, so the asset is still looked up
        // as "Greeting" in the other file.
        return location.InternalId().ends_with(".bundle") ? folder_ / "other/base.bundle"
                                                          : location.InternalId();
    });
    // Calls the hook directly, which also adds to `seen`; the list is cleared next so that it
    // records only the load that follows.
    EXPECT_EQ(ContentSystem::Manager().TransformInternalId(*ContentSystem::Locate("Greeting")), "Greeting");
    seen.clear();
    // The catalog's CRC is the base bundle's, so the other file loads only unchecked.
    ContentSystem::RemoveAllCatalogs();
    WriteFile(folder_ / "second.json", CatalogJson({BundleLocation("b", "{ContentFolder}/aa/base.bundle"),
                                                    AssetLocation("G", "Greeting", "Text", "b")}));
    // A catalog other than the built-in one, loaded by path. Its key "G" leads to the asset id
    // "Greeting".
    OperationHandle catalog = ContentSystem::LoadCatalog(folder_ / "second.json");
    Wait(catalog);
    ASSERT_EQ(catalog.Status(), OperationStatus::Succeeded) << catalog.FailureMessage();
    catalog.Release();
    OperationHandle greeting = Loaded("G", AssetTypes::Text());
    ASSERT_TRUE(greeting.ResultAs<TextAsset>()) << greeting.FailureMessage();
    EXPECT_EQ(greeting.ResultAs<TextAsset>()->Content(), "from elsewhere");
    // The hook is called once for each location, for the bundle before the asset that needs it,
    // and it is given the path with the folder already filled in.
    EXPECT_EQ(seen, (std::vector<std::string>{folder_ / "aa/base.bundle", "Greeting"}));
    greeting.Release();
}

// Lookup goes through the catalogs in the order they were loaded, so a later one can add keys but
// not replace those of an earlier one.
TEST_F(ResourceManagerTest, CatalogsLoadInOrderAndAllCanBeRemoved) {
    Initialize();
    // "Greeting" clashes with the built-in catalog under a different id, "Shadowed", so the id
    // that is found tells which catalog answered; "Extra" is new.
    WriteFile(folder_ / "extra.json",
              CatalogJson({{"Greeting", "Shadowed", "BundleAssetProvider", "", {}, {}},
                           {"Extra", "Extra", "BundleAssetProvider", "", {}, {}}}));
    OperationHandle extra = ContentSystem::LoadCatalog(folder_ / "extra.json");
    Wait(extra);
    ASSERT_EQ(extra.Status(), OperationStatus::Succeeded);
    extra.Release();
    EXPECT_EQ(ContentSystem::CatalogCount(), 2u);
    EXPECT_EQ(ContentSystem::Locate("Greeting")->InternalId(), "Greeting") << "the first catalog that has it";
    EXPECT_TRUE(ContentSystem::Locate("Extra"));
    // Removes the built-in catalog as well, so "Greeting" is no longer found either.
    ContentSystem::RemoveAllCatalogs();
    EXPECT_EQ(ContentSystem::CatalogCount(), 0u);
    EXPECT_FALSE(ContentSystem::Locate("Greeting"));

    OperationHandle missing = ContentSystem::LoadCatalog(folder_ / "absent.json");
    Wait(missing);
    // A catalog that fails to load is not added, so the count stays at 0.
    EXPECT_EQ(missing.Status(), OperationStatus::Failed);
    EXPECT_EQ(ContentSystem::CatalogCount(), 0u);
    missing.Release();
}

}  // namespace
