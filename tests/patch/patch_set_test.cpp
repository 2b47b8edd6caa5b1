// Patch sets over real folders: base content read through the real HTTP client as "file://"
// locations, patch folders signed at test time with the development key, and file-system failures
// injected through the file seam.
#include "patch/patch_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "patch/patch_store.h"
#include "platform/core/failure.h"
#include "platform/system/app_folders.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/faulty_files.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/signing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_maker.h"

using namespace Quillfen::Boot;
using Platform::FailureKind;
using Testing::EngineFixture;
using Testing::FaultyFiles;
using Testing::FixtureFile;
using Testing::PatchFixture;
using Testing::TempFolder;
using Testing::WriteFile;

namespace {

// The refusal cases compare the whole error text with these sentences, so a change of wording in
// the patch code has to be repeated here.
const std::string Invalid = "A atualização recebida é inválida.";
const std::string OtherVersion = "A atualização foi feita para outra versão do aplicativo.";
const std::string InvalidBase = "Base content description is invalid.";
constexpr std::int64_t Version = 1000;
// The patch folder's name comes from this id, and the manifest inside must carry the same one. The
// case that writes Id + 1 into folder 7 is refused for that reason.
constexpr std::int32_t Id = 7;

// `fields` goes in behind a comma and before the closing brace, so it must hold at least one field
// and no comma at either end. An empty text would leave a trailing comma and malformed JSON.
std::string BaseJson(const std::string& fields) {
    return "{\"schemaVersion\":1,\"channel\":\"internal-alpha\",\"baseVersionCode\":1000,\"patchId\":0," +
           fields + "}";
}
// Its metadata list holds one entry while the fixture's patch lists none. That difference lets a
// test tell whose list a set gave.
const std::string UsableBase =
    BaseJson("\"hotAssemblies\":[\"code/Game.dll\"],\"aotMetadata\":[\"meta/System.dll\"]");

// An ASSERT would need a void function, so a manifest that does not parse is only recorded as a
// failure here and the caller goes on with what was read.
PatchSet::Manifest BaseManifest() {
    auto manifest = ReadRecord<PatchManifest>(UsableBase);
    EXPECT_TRUE(manifest);
    return manifest;
}

// What one ReadBytes or LoadBase call reported.
struct Outcome {
    // Both callbacks raise this one counter, so a read that reported twice, or reported bytes and
    // an error, shows up as 2.
    int calls = 0;
    std::optional<std::string> bytes;
    std::optional<std::string> error;
};

// Each test gets a new fixture with its own temporary folder. The sound patch exists only in
// memory until a test calls WriteFolder, so tests may change `patch` first.
class PatchSetTest : public ::testing::Test {
protected:
    PatchSetTest() {
        // Patch folders lie under the data folder and base files under the content folder. Keeping
        // the two apart means that a read from the wrong place cannot find the file by accident.
        Platform::AppFolders::SetDataFolder(temp / "data");
        UseContentFolder(temp / "content");
        patch.patchId = Id;
        patch.baseVersionCode = Version;
        patch.hotAssemblies = {"code/Game.dll"};
        patch.aotMetadata = {};
        // Tests reach the data file as files[1], so the order of this list matters. The sizes and
        // digests that opening and reading check belong to these bytes.
        patch.files = {{"code/Game.dll", "patched module"}, {"data/a.bin", "patched data file"}};
    }

    // Points the app's content folder at `folder` (a plain path), where base files are written.
    void UseContentFolder(const std::string& folder) {
        // Remembered apart from the app's own setting, because WriteBase needs a plain path even
        // when a test afterwards gives the app a location with a scheme.
        contentFolder = folder;
        Platform::AppFolders::SetContentFolder(folder);
    }
    void WriteBase(const std::string& relative, const std::string& bytes) const {
        // Base files sit one level down, in "boot", while the names handed to ReadBytes leave that
        // folder out.
        WriteFile(contentFolder + "/boot/" + relative, bytes);
    }
    std::string PatchFolder() const { return PatchStore::DirectoryFor(Id); }
    std::string PatchPath(const std::string& relative) const { return PatchFolder() + "/" + relative; }

    std::shared_ptr<const PatchSet> Open(std::int32_t id, Text& error) const {
        // A leftover text from an earlier call must not survive. With this preset, a successful
        // open passes the tests only if it clears the error itself.
        error = "stale";
        return PatchSet::OpenPatch(BaseManifest(), id, error);
    }
    // Writes the fixture's folder and opens it; the test fails when it does not open.
    std::shared_ptr<const PatchSet> WriteAndOpen() const {
        // Only adds or overwrites files. A test that opens several variants removes the folder
        // first, or files of the previous variant would remain.
        patch.WriteFolder(PatchFolder());
        Text error;
        auto set = Open(Id, error);
        EXPECT_TRUE(set) << error.value_or("");
        EXPECT_EQ(error, std::nullopt);
        return set;
    }

    // Runs ReadBytes to its end and gives what it reported.
    Outcome Read(const std::shared_ptr<const PatchSet>& set, const std::string& relative) {
        Outcome outcome;
        // The callbacks write to a local by reference. That holds because RunToEnd drives the
        // routine to its end before this function returns.
        engine.RunToEnd(set->ReadBytes(
            relative,
            [&outcome](std::string bytes) {
                ++outcome.calls;
                outcome.bytes = std::move(bytes);
            },
            [&outcome](std::string error) {
                ++outcome.calls;
                outcome.error = std::move(error);
            }));
        // Exactly one report per read: neither silence nor a second callback is accepted,
        // whichever test is running.
        EXPECT_EQ(outcome.calls, 1);
        return outcome;
    }

    struct BaseResult {
        int calls = 0;
        PatchSet::Manifest manifest;
        Text error;
    };
    BaseResult LoadBase() {
        BaseResult result;
        engine.RunToEnd(PatchSet::LoadBase([&result](PatchSet::Manifest manifest, Text error) {
            ++result.calls;
            result.manifest = std::move(manifest);
            result.error = std::move(error);
        }));
        EXPECT_EQ(result.calls, 1);
        // Exactly one of manifest and error must be given. A null manifest without an error makes
        // both sides true, and a manifest with an error makes both false, so either mix fails
        // here.
        EXPECT_NE(result.manifest == nullptr, result.error == std::nullopt);
        return result;
    }

    // The error text the client gives for a "file://" read of `path` (a plain path).
    std::string ClientErrorFor(const std::string& path) {
        // Asking the client for its own words keeps the expected texts right when its wording
        // changes. The path is not encoded here, so it must hold no character that has a meaning
        // in a URL.
        Platform::HttpRequestOptions options;
        options.url = "file://" + path;
        auto request = Platform::Http().Send(std::move(options));
        engine.StepUntil([&] { return request->IsDone(); });
        // Guards the comparison: if the file did exist, there would be no error text worth
        // comparing with.
        EXPECT_NE(request->Result(), Platform::HttpResult::Success);
        return request->ErrorText();
    }

    // Declared first and therefore destroyed last, so the folder is still there while the engine
    // and the fixture are torn down.
    TempFolder temp;
    std::string contentFolder;
    EngineFixture engine;
    PatchFixture patch;
};

// ---- Opening a patch ----

TEST_F(PatchSetTest, OpenedPatchNamesItsFolderAndFiles) {
    auto set = WriteAndOpen();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->PatchId(), Id);
    ASSERT_TRUE(set->Patch());
    EXPECT_EQ(set->Patch()->patchId, Id);
    // The set gives the same folder that the store derives from the id, and LocalPath appends the
    // relative name to it.
    EXPECT_EQ(set->PatchDirectory(), PatchFolder());
    EXPECT_EQ(set->Base()->baseVersionCode, Version);
    EXPECT_EQ(set->LocalPath("data/a.bin"), PatchPath("data/a.bin"));
}

TEST_F(PatchSetTest, OpenGivesTheReasonOfEachRefusal) {
    // Signs exactly the text it writes, so the signature check passes and the refusal has to come
    // from a later step, such as parsing.
    auto signedAs = [this](const std::string& manifest) {
        WriteFile(PatchPath("manifest.json"), manifest);
        WriteFile(PatchPath("manifest.sig"), Testing::SignBase64(manifest));
    };
    // Gives a step to run later. It copies `change` because the parameter is gone by then, and it
    // copies `patch` only when run, so one case's change never reaches the next. The new folder is
    // signed as a whole, which leaves the changed field as the only thing wrong.
    auto withFixture = [this](std::function<void(PatchFixture&)> change) {
        return [this, change] {
            PatchFixture other = patch;
            change(other);
            std::filesystem::remove_all(PatchFolder());
            other.WriteFolder(PatchFolder());
        };
    };
    struct Case {
        std::string name;
        std::function<void()> spoil;  // run after the sound folder has been written
        std::string reason;
    };
    // The rows follow the checks: reading the two manifest files, the signature, parsing, the
    // policy, the version, the id, and last the listed files. A missing folder gives the failure
    // kind's name, while a refused check gives its own text.
    const std::vector<Case> cases = {
        {"no folder", [this] { std::filesystem::remove_all(PatchFolder()); }, "InputOutputFailure"},
        {"no manifest.json", [this] { std::filesystem::remove(PatchPath("manifest.json")); },
         "InputOutputFailure"},
        {"no manifest.sig", [this] { std::filesystem::remove(PatchPath("manifest.sig")); },
         "InputOutputFailure"},
        {"folder as manifest.json",
         [this] {
             std::filesystem::remove(PatchPath("manifest.json"));
             std::filesystem::create_directory(PatchPath("manifest.json"));
         },
         "InputOutputFailure"},
        {"empty manifest.json", [this] { WriteFile(PatchPath("manifest.json"), ""); }, "signature"},
        {"empty manifest.sig", [this] { WriteFile(PatchPath("manifest.sig"), ""); }, "signature"},
        {"signature not Base64", [this] { WriteFile(PatchPath("manifest.sig"), "not*base64!"); },
         "signature"},
        {"signature of another text",
         [this] { WriteFile(PatchPath("manifest.sig"), Testing::SignBase64(patch.ManifestJson() + " ")); },
         "signature"},
        {"malformed manifest behind a valid signature", [signedAs] { signedAs("{\"schemaVersion\":1,"); },
         "InvalidArgumentFailure"},
        {"policy refuses the channel", withFixture([](PatchFixture& p) { p.channel = "other"; }), Invalid},
        {"policy refuses a digest",
         withFixture([](PatchFixture& p) { p.files[1].sha256 = std::string(64, 'A'); }), Invalid},
        {"made for another version", withFixture([](PatchFixture& p) { p.baseVersionCode = Version + 1; }),
         OtherVersion},
        {"manifest of another patch id", withFixture([](PatchFixture& p) { p.patchId = Id + 1; }),
         "patch id"},
        {"listed file missing", [this] { std::filesystem::remove(PatchPath("data/a.bin")); },
         "missing data/a.bin"},
        {"listed file one byte short",
         [this] { WriteFile(PatchPath("data/a.bin"), patch.files[1].bytes.substr(1)); },
         "missing data/a.bin"},
        {"listed file one byte long",
         [this] { WriteFile(PatchPath("data/a.bin"), patch.files[1].bytes + "x"); }, "missing data/a.bin"},
        {"folder in place of a listed file",
         [this] {
             // Something does exist at the path afterwards, so a check for mere existence would
             // let this case through.
             std::filesystem::remove(PatchPath("code/Game.dll"));
             std::filesystem::create_directory(PatchPath("code/Game.dll"));
         },
         "missing code/Game.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is rebuilt for each case, since the one before may have removed files or put
        // folders in their place.
        std::filesystem::remove_all(PatchFolder());
        patch.WriteFolder(PatchFolder());
        c.spoil();
        Text error;
        // Null alone would not say which check refused. The text compared next shows that the
        // intended one did, and that "stale" was replaced.
        EXPECT_EQ(Open(Id, error), nullptr);
        EXPECT_EQ(error, c.reason);
    }
}

TEST_F(PatchSetTest, InjectedReadFailuresGiveTheirKindsName) {
    patch.WriteFolder(PatchFolder());
    struct Case {
        std::string operation, pathPart;
        FailureKind kind;
        std::string reason;
    };
    // The two manifest files are read whole, but a listed file is only asked for its length while
    // opening. That is why the third fault sits on "Length".
    for (const Case& c : {Case{"ReadAll", "manifest.sig", FailureKind::AccessDenied, "AccessDeniedFailure"},
                          Case{"ReadAll", "manifest.json", FailureKind::InputOutput, "InputOutputFailure"},
                          Case{"Length", "data/a.bin", FailureKind::AccessDenied, "AccessDeniedFailure"}}) {
        SCOPED_TRACE(c.operation + " " + c.pathPart);
        // Lives for one round only, so the fault of one case is gone before the next opens the
        // same folder.
        FaultyFiles files;
        files.Fail(c.operation, c.pathPart, c.kind);
        Text error;
        EXPECT_EQ(Open(Id, error), nullptr);
        EXPECT_EQ(error, c.reason);
    }
}

TEST_F(PatchSetTest, SignatureWithSurroundingWhiteSpaceOpens) {
    for (const std::string& around : {std::string("\n"), std::string("\r\n"), std::string(" \t")}) {
        SCOPED_TRACE(testing::PrintToString(around));
        patch.WriteFolder(PatchFolder());
        // White space is put on both sides of the signature. The manifest keeps its exact bytes,
        // because those are what was signed.
        WriteFile(PatchPath("manifest.sig"), around + patch.Signature() + around);
        Text error;
        EXPECT_TRUE(Open(Id, error));
        EXPECT_EQ(error, std::nullopt);
    }
}

TEST_F(PatchSetTest, ContentIsNotCheckedWhenOpening) {
    // The right length with other bytes opens; only the read finds it out.
    patch.WriteFolder(PatchFolder());
    // "patched data file" has 17 bytes and so does this run of z, so the length check at opening
    // has nothing to object to.
    WriteFile(PatchPath("data/a.bin"), std::string(patch.files[1].bytes.size(), 'z'));
    Text error;
    auto set = Open(Id, error);
    ASSERT_TRUE(set) << error.value_or("");
    EXPECT_EQ(Read(set, "data/a.bin").error, "Integrity check failed for data/a.bin");
}

// ---- Which lists a set gives ----

TEST_F(PatchSetTest, PatchListsWinEvenWhenEmptyAndTheBaseAloneGivesItsOwn) {
    auto patched = WriteAndOpen();
    // A null set would crash the lines below, so the test stops here instead of going on.
    ASSERT_TRUE(patched);
    EXPECT_EQ(patched->HotAssemblies(), std::vector<Text>{"code/Game.dll"});
    EXPECT_EQ(patched->AotMetadata(), std::vector<Text>{});  // not the base's "meta/System.dll"

    // Without a patch the folder, bundle and catalog answers are empty optionals, not empty texts,
    // and callers have to tell the two apart.
    auto base = PatchSet::BaseOnly(BaseManifest());
    EXPECT_EQ(base->PatchId(), 0);
    EXPECT_EQ(base->Patch(), nullptr);
    EXPECT_EQ(base->PatchDirectory(), std::nullopt);
    EXPECT_EQ(base->HotAssemblies(), std::vector<Text>{"code/Game.dll"});
    EXPECT_EQ(base->AotMetadata(), std::vector<Text>{"meta/System.dll"});
    EXPECT_TRUE(base->PatchBundleNames().empty());
    EXPECT_EQ(base->PatchBundleDirectory(), std::nullopt);
    EXPECT_EQ(base->PatchCatalogPath(), std::nullopt);
}

// ---- The base manifest ----

TEST_F(PatchSetTest, BaseManifestIsUsableOrInvalidWithItsReason) {
    // `reason`: what follows the invalid-description sentence; empty for a usable manifest.
    struct Case {
        // A reason ending in ": " is only the beginning of the warning, because the reader's own
        // words follow. The other reasons must match to the last character.
        std::string name, text, reason;
    };
    const std::vector<Case> cases = {
        {"both lists", UsableBase, ""},
        {"both lists empty", BaseJson("\"hotAssemblies\":[],\"aotMetadata\":[]"), ""},
        {"any version code",
         "{\"schemaVersion\":1,\"baseVersionCode\":-4,\"patchId\":0,\"hotAssemblies\":[],\"aotMetadata\":[]}",
         ""},
        {"empty", "", "The file is empty."},
        {"malformed", "{\"schemaVersion\":1,", "The text cannot be read: malformed JSON: "},
        {"a list", "[]", "The text cannot be read: JSON text is not an object"},
        {"a text version", "{\"schemaVersion\":\"1\",\"patchId\":0,\"hotAssemblies\":[],\"aotMetadata\":[]}",
         "The text cannot be read: JSON field \"schemaVersion\": "},
        {"no schema", "{\"baseVersionCode\":1000,\"patchId\":0,\"hotAssemblies\":[],\"aotMetadata\":[]}",
         "\"schemaVersion\" is 0; it must be 1."},
        {"schema 2",
         "{\"schemaVersion\":2,\"baseVersionCode\":1000,\"patchId\":0,\"hotAssemblies\":[],\"aotMetadata\":[]"
         "}",
         "\"schemaVersion\" is 2; it must be 1."},
        {"patch id 3",
         "{\"schemaVersion\":1,\"baseVersionCode\":1000,\"patchId\":3,\"hotAssemblies\":[],\"aotMetadata\":[]"
         "}",
         "\"patchId\" is 3; the base's must be 0."},
        {"no aotMetadata", BaseJson("\"hotAssemblies\":[]"),
         "\"aotMetadata\" is missing or null; a base without metadata gives an empty list []."},
        {"null hotAssemblies", BaseJson("\"hotAssemblies\":null,\"aotMetadata\":[]"),
         "\"hotAssemblies\" is missing or null; a base without modules gives an empty list []."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBase("base.json", c.text);
        // A new capture in each round keeps the warnings of earlier cases out of the count.
        Platform::LogCapture log;
        BaseResult result = LoadBase();
        if (c.reason.empty()) {
            ASSERT_TRUE(result.manifest) << result.error.value_or("");
            EXPECT_EQ(result.manifest->schemaVersion, 1);
            EXPECT_EQ(result.manifest->patchId, 0);
        } else {
            EXPECT_EQ(result.manifest, nullptr);
            // The error is the one sentence; the warning before it names the reason (the reader's
            // own words end it where the text cannot be read at all).
            EXPECT_EQ(result.error, InvalidBase);
            const std::vector<std::string> warnings = log.Texts(Platform::LogLevel::Warning);
            // Has to stop the test when it fails, since the next lines read warnings[0].
            ASSERT_EQ(warnings.size(), 1u);
            const std::string said = "[Patch] base.json: " + c.reason;
            EXPECT_TRUE(warnings[0].starts_with(said)) << warnings[0];
            if (!c.reason.ends_with(": ")) {
                EXPECT_EQ(warnings[0], said);
            }
        }
        // Counts entries of every level, so a usable manifest must be read without logging a line,
        // and an unusable one must add nothing to its single warning.
        EXPECT_EQ(log.Entries().size(), c.reason.empty() ? 0u : 1u);
    }
    // The loop left its last unusable text in base.json, so the usable one has to be written again
    // before the fields are checked.
    WriteBase("base.json", UsableBase);
    BaseResult full = LoadBase();
    ASSERT_TRUE(full.manifest);
    EXPECT_EQ(full.manifest->baseVersionCode, Version);
    EXPECT_EQ(full.manifest->aotMetadata, std::vector<Text>{"meta/System.dll"});
}

TEST_F(PatchSetTest, MissingBaseManifestGivesTheClientsError) {
    // The folder exists and only the file is missing, so the error is about base.json itself.
    std::filesystem::create_directories(contentFolder + "/boot");
    BaseResult result = LoadBase();
    std::string clientError = ClientErrorFor(contentFolder + "/boot/base.json");
    ASSERT_FALSE(clientError.empty());
    EXPECT_EQ(result.manifest, nullptr);
    EXPECT_EQ(result.error, "Cannot read base file base.json: " + clientError);
}

TEST_F(PatchSetTest, ContentFolderWithBlankHashAndPercentIsRead) {
    // "%41" must reach the file system as it stands, not as "A".
    const std::string odd = temp / "base content #1 %41";
    // A decoy at the place that "%41" would lead to if it were decoded. Its "{}" has schema
    // version 0, so reading it by mistake gives an error and no manifest.
    std::filesystem::create_directories(temp / "base content #1 A/boot");
    WriteFile(temp / "base content #1 A/boot/base.json", "{}");
    UseContentFolder(odd);
    WriteBase("base.json", UsableBase);
    WriteBase("code/a b#c%20.dll", "module bytes");
    // The path is given as plain text. Encoding belongs to the request, not to StreamingPath.
    EXPECT_EQ(PatchSet::StreamingPath("base.json"), odd + "/boot/base.json");

    BaseResult result = LoadBase();
    EXPECT_TRUE(result.manifest) << result.error.value_or("");
    // The same rule holds for the file's own name, which carries a blank, a hash and a percent
    // sign too.
    EXPECT_EQ(Read(PatchSet::BaseOnly(BaseManifest()), "code/a b#c%20.dll").bytes, "module bytes");
}

TEST_F(PatchSetTest, ContentLocationWithASchemeIsRequestedUnchanged) {
    // Already encoded by whoever gave the location: encoding it again, or putting "file://" in
    // front once more, would miss the folder.
    std::filesystem::create_directories(temp / "with blank");
    // Sets the plain folder so that WriteBase can put the file on disk. The app's setting alone is
    // then replaced by the encoded location below.
    UseContentFolder(temp / "with blank");
    WriteBase("base.json", UsableBase);
    Platform::AppFolders::SetContentFolder("file://" + temp.Path() + "/with%20blank");
    EXPECT_EQ(PatchSet::StreamingPath("base.json"), "file://" + temp.Path() + "/with%20blank/boot/base.json");
    BaseResult result = LoadBase();
    EXPECT_TRUE(result.manifest) << result.error.value_or("");
}

TEST_F(PatchSetTest, BaseContentInsideTheAppArchiveIsReadFromIt) {
    const std::string apk = temp / "app/base.apk";
    Testing::WriteZip(
        apk, {{"assets/boot/base.json", UsableBase}, {"assets/boot/code/Game.dll", "base module", true}});
    // The part before "!" names the archive on disk and the part after it a folder inside.
    // "boot/base.json" is appended as usual and becomes the entry "assets/boot/base.json".
    Platform::AppFolders::SetContentFolder("jar:file://" + apk + "!/assets");
    BaseResult result = LoadBase();
    ASSERT_TRUE(result.manifest) << result.error.value_or("");
    EXPECT_EQ(result.manifest->baseVersionCode, Version);
    EXPECT_EQ(Read(PatchSet::BaseOnly(result.manifest), "code/Game.dll").bytes, "base module");

    // Writes the archive again without base.json. The archive itself still opens, so the error has
    // to name the missing entry, and the second load must not answer from the first.
    Testing::WriteZip(apk, {{"assets/boot/code/Game.dll", "base module"}});
    EXPECT_EQ(LoadBase().error,
              "Cannot read base file base.json: Couldn't open file " + apk + "!/assets/boot/base.json");
}

TEST_F(PatchSetTest, ARelativeContentFolderWithoutAWorkingFolderIsReportedThroughDone) {
    WriteBase("base.json", UsableBase);
    // Comes after WriteBase, so base.json was written under the absolute folder and only the app
    // sees the relative one.
    UseContentFolder("content");
    // A working folder that is gone cannot anchor a relative path.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::create_directories(temp / "gone");
    std::filesystem::current_path(temp / "gone");
    std::filesystem::remove(temp / "gone");
    BaseResult result = LoadBase();
    // Restored before any expectation runs. An ASSERT leaves the test early and would otherwise
    // leave the whole process, and the tests after it, without a working folder.
    std::filesystem::current_path(before);
    EXPECT_EQ(result.manifest, nullptr);
    ASSERT_TRUE(result.error.has_value());
    // Only the beginning is compared, because the rest is the platform's own wording.
    EXPECT_EQ(result.error->rfind("Cannot read base file base.json: ", 0), 0u) << *result.error;
}

TEST_F(PatchSetTest, FaultOfTheCallbackReachesTheCaller) {
    WriteBase("base.json", UsableBase);
    bool caught = false;
    // The lambda is a coroutine, so it takes `caught` as a parameter and captures nothing:
    // captures live in the closure object, not in the coroutine's frame. The reference stays valid
    // because RunToEnd returns before the local goes away.
    auto caller = [](bool& caught) -> Platform::Routine {
        try {
            co_await PatchSet::LoadBase(
                [](PatchSet::Manifest, Text) { throw std::runtime_error("callback"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    };
    engine.RunToEnd(caller(caught));
    EXPECT_TRUE(caught);
}

// ---- Reading files of a set ----

TEST_F(PatchSetTest, ReadsComeFromThePatchOrTheBase) {
    // Two base files differ only in case, so this test needs a case-sensitive file system.
    // Elsewhere the second write would replace the first.
    WriteBase("code/Game.dll", "base module");
    WriteBase("code/game.dll", "base module, lower case");
    WriteBase("data/other.bin", "base only");
    auto set = WriteAndOpen();
    ASSERT_TRUE(set);
    struct Case {
        std::string relative, bytes;
    };
    // Names are matched with their case. The patch lists "code/Game.dll", so "code/game.dll" is
    // not its file and falls back to the base.
    for (const Case& c :
         {Case{"code/Game.dll", "patched module"}, Case{"data/a.bin", "patched data file"},
          Case{"code/game.dll", "base module, lower case"}, Case{"data/other.bin", "base only"}}) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(Read(set, c.relative).bytes, c.bytes);
    }
    // Base files are not checked: the base alone reads whatever is there.
    EXPECT_EQ(Read(PatchSet::BaseOnly(BaseManifest()), "code/Game.dll").bytes, "base module");
}

TEST_F(PatchSetTest, PatchFileIsReadWithinTheFirstStep) {
    auto set = WriteAndOpen();
    ASSERT_TRUE(set);
    std::optional<std::string> bytes;
    auto handle = engine.Start(set->ReadBytes(
        "data/a.bin", [&](std::string b) { bytes = std::move(b); }, [](std::string) { ADD_FAILURE(); }));
    // Start runs the routine up to its first wait. A patch file is read without waiting, so the
    // routine has already ended and no frame has passed.
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(bytes, "patched data file");
    EXPECT_EQ(engine.Engine().FrameCount(), 0u);
}

TEST_F(PatchSetTest, MissingBaseFileFailsWithTheClientsError) {
    std::filesystem::create_directories(contentFolder + "/boot");
    Outcome outcome = Read(PatchSet::BaseOnly(BaseManifest()), "code/Missing.dll");
    EXPECT_EQ(outcome.error, "Cannot read base file code/Missing.dll: " +
                                 ClientErrorFor(contentFolder + "/boot/code/Missing.dll"));
}

TEST_F(PatchSetTest, PatchFileChangedAfterOpeningFailsItsNextRead) {
    struct Case {
        std::string name, bytes;
    };
    const std::string sound = patch.files[1].bytes;
    std::string changed = sound;
    // Flips the lowest bit of the sixth byte, turning "patched" into "patchdd". The length stays
    // 17, so only the digest can find the change.
    changed[5] ^= 1;
    for (const Case& c :
         {Case{"cut short", sound.substr(0, sound.size() - 1)}, Case{"grown", sound + "x"},
          Case{"grown a lot", sound + std::string(1 << 20, 'x')}, Case{"one byte changed", changed}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(PatchFolder());
        auto set = WriteAndOpen();
        ASSERT_TRUE(set);
        // Nothing is kept from one read to the next.
        EXPECT_EQ(Read(set, "data/a.bin").bytes, sound);
        WriteFile(PatchPath("data/a.bin"), c.bytes);
        EXPECT_EQ(Read(set, "data/a.bin").error, "Integrity check failed for data/a.bin");
    }
}

TEST_F(PatchSetTest, GrownPatchFileIsNotReadWhole) {
    auto set = WriteAndOpen();
    ASSERT_TRUE(set);
    WriteFile(PatchPath("data/a.bin"), patch.files[1].bytes + std::string(1 << 20, 'x'));
    FaultyFiles files;
    files.Fail("ReadAll", "data/a.bin");  // a whole read would not be bounded by the listed size
    // A whole read would hit the injected fault and report that. The integrity text therefore
    // shows that the read was bounded and the extra megabyte was noticed.
    EXPECT_EQ(Read(set, "data/a.bin").error, "Integrity check failed for data/a.bin");
}

TEST_F(PatchSetTest, EveryReadReadsAndHashesAgain) {
    auto set = WriteAndOpen();
    ASSERT_TRUE(set);
    // No fault is set here. The object only counts calls, and it is created after opening so that
    // the count covers just the two reads.
    FaultyFiles files;
    EXPECT_EQ(Read(set, "data/a.bin").bytes, "patched data file");
    EXPECT_EQ(Read(set, "data/a.bin").bytes, "patched data file");
    EXPECT_EQ(files.Calls("ReadPrefix"), 2);
}

TEST_F(PatchSetTest, InjectedPatchReadFailureNamesItsKind) {
    auto set = WriteAndOpen();
    ASSERT_TRUE(set);
    for (auto [kind, name] : {std::pair{FailureKind::InputOutput, "InputOutputFailure"},
                              std::pair{FailureKind::AccessDenied, "AccessDeniedFailure"}}) {
        SCOPED_TRACE(name);
        FaultyFiles files;
        files.Fail("ReadPrefix", "data/a.bin", kind);
        // A file that cannot be read and a file with wrong bytes give different texts. Only the
        // first names a failure kind.
        EXPECT_EQ(Read(set, "data/a.bin").error, std::string("Cannot read data/a.bin: ") + name);
    }
    // A failed read changes nothing: the next one starts again and succeeds.
    EXPECT_EQ(Read(set, "data/a.bin").bytes, "patched data file");
}

TEST_F(PatchSetTest, StoppedBaseReadCallsNothing) {
    WriteBase("code/Game.dll", "base module");
    int calls = 0;
    auto handle =
        engine.Start(PatchSet::BaseOnly(BaseManifest())
                         ->ReadBytes(
                             "code/Game.dll", [&](std::string) { ++calls; }, [&](std::string) { ++calls; }));
    // Unlike a patch file, a base file goes through the HTTP client and takes more than one step.
    // Had the read ended already, stopping it would prove nothing.
    ASSERT_TRUE(handle.IsRunning());
    handle.Stop();
    // A second read of the same file, sent later, has ended by the time this one has: had the
    // stopped read kept its request, it would have completed by then too.
    Platform::HttpRequestOptions options;
    options.url = "file://" + contentFolder + "/boot/code/Game.dll";
    auto probe = Platform::Http().Send(std::move(options));
    engine.StepUntil([&] { return probe->IsDone(); });
    // Two more frames give a routine that was still alive the chance to resume and call back.
    engine.StepFrames(2);
    EXPECT_EQ(calls, 0);
}

TEST_F(PatchSetTest, ReadKeepsItsSetAlive) {
    WriteBase("data/other.bin", "base only");
    auto set = WriteAndOpen();
    ASSERT_TRUE(set);
    Outcome patched, base;
    // The routine is only created here, not started. It must therefore hold the set from its
    // creation, because the set is released before the first step.
    auto patchRead = set->ReadBytes(
        "data/a.bin", [&](std::string b) { patched.bytes = b; }, [&](std::string e) { patched.error = e; });
    auto baseRead = set->ReadBytes(
        "data/other.bin", [&](std::string b) { base.bytes = b; }, [&](std::string e) { base.error = e; });
    set.reset();  // the routines are the set's last holders now
    engine.RunToEnd(std::move(patchRead));
    engine.RunToEnd(std::move(baseRead));
    EXPECT_EQ(patched.bytes, "patched data file");
    EXPECT_EQ(base.bytes, "base only");
}

// ---- Bundles, catalog and hashing ----

TEST_F(PatchSetTest, BundleNamesAreTheBundlesUnderTheBundleFolder) {
    // Each rejected file misses on one point: the ending, the folder, the case of the folder or
    // the case of the ending.
    patch.files = {{"code/Game.dll", "m"},  {"aa/first.bundle", "1"},    {"aa/sub/second.bundle", "2"},
                   {"aa/notes.txt", "3"},   {"other/third.bundle", "4"}, {"AA/fourth.bundle", "5"},
                   {"aa/fifth.BUNDLE", "6"}};
    auto set = WriteAndOpen();
    ASSERT_TRUE(set);
    // The names lose the leading "aa/" but keep deeper folders, so "aa/sub/second.bundle" becomes
    // "sub/second.bundle".
    EXPECT_EQ(set->PatchBundleNames(), (std::set<std::string>{"first.bundle", "sub/second.bundle"}));
    EXPECT_EQ(set->PatchBundleDirectory(), PatchFolder() + "/aa");
}

TEST_F(PatchSetTest, CatalogPathOnlyForACatalogThePatchCarries) {
    struct Case {
        std::string catalog;
        std::optional<std::string> path;
    };
    for (const Case& c : {Case{"aa/catalog.json", PatchPath("aa/catalog.json")},
                          Case{"aa/elsewhere.json", {}}, Case{"", {}}}) {
        SCOPED_TRACE(c.catalog);
        PatchFixture withCatalog = patch;
        withCatalog.catalog = c.catalog;
        // The patch carries aa/catalog.json in all three rows, so the last two show that the
        // file's presence is not enough: the manifest must name a file that the patch lists.
        withCatalog.files.push_back({"aa/catalog.json", "{}"});
        std::filesystem::remove_all(PatchFolder());
        withCatalog.WriteFolder(PatchFolder());
        WriteBase("aa/elsewhere.json", "{}");  // a base file of that name does not count
        Text error;
        auto set = Open(Id, error);
        ASSERT_TRUE(set) << error.value_or("");
        EXPECT_EQ(set->PatchCatalogPath(), c.path);
    }
}

TEST_F(PatchSetTest, HashesAreLowerCaseSha256Texts) {
    EXPECT_EQ(PatchSet::HashHex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(PatchSet::HashHex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Longer than one read piece of the streamed hash.
    std::string bytes(3 * 1024 * 1024 + 5, '\0');
    // The first term alone repeats every 256 bytes. The second shifts the pattern every 4099
    // bytes, so a piece that was skipped, doubled or read out of order changes the digest.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4099);
    WriteFile(temp / "big.bin", bytes);
    EXPECT_EQ(PatchSet::HashFileHex(temp / "big.bin"), PatchSet::HashHex(bytes));
    // Here failures are thrown to the caller, unlike in OpenPatch and ReadBytes, which turn them
    // into texts.
    EXPECT_THROW(PatchSet::HashFileHex(temp / "missing.bin"), Platform::InputOutputFailure);
    FaultyFiles files;
    files.Fail("OpenRead", "big.bin", FailureKind::AccessDenied);
    EXPECT_THROW(PatchSet::HashFileHex(temp / "big.bin"), Platform::AccessDeniedFailure);
}

}  // namespace
