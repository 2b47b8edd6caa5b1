// The sample patches as a runner meets them: the local patch service over each story's published
// folder, the boot layer's real update check (real libcurl client trusting the service's CA, with its
// connect-to entries) downloading and staging the patch, PatchSet::OpenPatch opening it, and the
// patch's game booted from the set: the update runs version 2 from the patch and confirms, the broken
// module cannot be loaded, and the unconfirmed game runs but leaves its boot unconfirmed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "build_settings.h"
#include "patch/patch_downloader.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/app_folders.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "tests/examples/sample_start.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/frame_pump.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;

namespace {

// The game's own lines and the boot confirmation, in the order they were logged.
std::vector<std::string> GameLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.Texts(LogLevel::Info))
        if (line.starts_with("[Game]") || line.starts_with("[Patch] Boot confirmed")) lines.push_back(line);
    return lines;
}

struct Booted {
    EngineFixture& engine;
    std::shared_ptr<const PatchSet> set;
    std::shared_ptr<PatchStore> store;
    LogCapture& log;
};

// Boots the game of the set up to its first frame in the entry scene.
std::optional<LoadedScene> BootGame(const Booted& boot) {
    if (auto error = Sample::LoadGame(boot.engine, boot.set)) {
        ADD_FAILURE() << *error;
        return std::nullopt;
    }
    HotCodeLoader::RunInitializers(InitializerPhase::Registration);
    if (Sample::ScenesInBundles()) {
        if (auto error = Sample::PrepareContent(boot.engine, boot.set)) {
            ADD_FAILURE() << *error;
            return std::nullopt;
        }
    }
    LoadedScene scene = Sample::BuildEntryScene(boot.engine.Engine());
    boot.engine.StepFrames(1);
    return scene;
}

struct Story {
    std::string folder;
    std::int32_t patchId;
    std::set<std::string> files;
    std::function<void(const Booted&)> boot;
};

const Story Stories[] = {
    {"update",
     1,
     {Sample::ModulePath, "aa/loading_art.bundle", "aa/catalog.json"},
     [](const Booted& boot) {
         EXPECT_EQ(boot.set->PatchBundleNames(), std::set<std::string>{"loading_art.bundle"});
         EXPECT_EQ(boot.set->PatchCatalogPath(), boot.set->LocalPath("aa/catalog.json"));
         std::optional<LoadedScene> scene = BootGame(boot);
         ASSERT_TRUE(scene);
         EXPECT_EQ(GameLines(boot.log), (std::vector<std::string>{"[Game] Sample game version 2 (patch 1)",
                                                                  "[Patch] Boot confirmed with patch 1"}));
         EXPECT_EQ(boot.store->State().activePatchId, 1);
         EXPECT_EQ(boot.store->State().pendingPatchId, 0);
         EXPECT_EQ(scene->Find<TextElement>("Version")->Text(), "Versão 2");
         if (Sample::ScenesInBundles()) {
             // The patch's banner is the orange one: the bundle came from the patch folder.
             const Texture* banner = scene->Find<RawImage>("Banner")->GetTexture().Get();
             ASSERT_TRUE(banner);
             EXPECT_GT(banner->At(10, 40).r, banner->At(10, 40).b);
         }
     }},
    {"broken-module",
     2,
     {Sample::ModulePath},
     [](const Booted& boot) {
         const std::optional<std::string> error = Sample::LoadGame(boot.engine, boot.set);
         ASSERT_TRUE(error) << "the module loaded";
         EXPECT_NE(error->find("PrepareNewerGame"), std::string::npos) << *error;
         EXPECT_TRUE(GameLines(boot.log).empty());
     }},
    {"unconfirmed",
     3,
     {Sample::ModulePath},
     [](const Booted& boot) {
         ASSERT_TRUE(BootGame(boot));
         EXPECT_EQ(GameLines(boot.log), std::vector<std::string>{"[Game] Sample game version 3 (patch 3)"});
         EXPECT_EQ(boot.store->State().pendingPatchId, 3);
         EXPECT_EQ(boot.store->State().activePatchId, 0);
         EXPECT_EQ(boot.store->State().bootAttempts, 1) << "the attempt stays counted";
     }},
};

class SamplePatchesTest : public ::testing::TestWithParam<Story> {};

TEST_P(SamplePatchesTest, IsDownloadedFromTheServiceOpensAndBootsItsGame) {
    if (!QUILLFEN_SAMPLE_PATCHES) GTEST_SKIP() << "this build trusts another signing key: no sample patches";
    const Story& story = GetParam();
    TempFolder temp;
    Sample::InChildProcess([&] {
        LogCapture log;
        ContentStateReset content;
        AppFolders::SetContentFolder(Sample::Content);
        AppFolders::SetDataFolder(temp / "data");
        Sample::PatchService service(Sample::Published + "/" + story.folder, temp.Path());
        std::optional<HttpClientSettings> settings = service.Settings();
        ASSERT_TRUE(settings);
        EngineFixture engine(*settings);
        engine.Engine().SetScreenSize(1080, 1920);
        ManualRealTime clock(engine.Engine(), 100);

        // The boot driver's first steps: the base manifest, the store, the base set.
        PatchSet::Manifest base;
        Text error;
        engine.RunToEnd(PatchSet::LoadBase([&](PatchSet::Manifest loaded, Text failure) {
            base = std::move(loaded);
            error = std::move(failure);
        }));
        ASSERT_TRUE(base) << error.value_or("");
        auto store = PatchStore::Open(base->baseVersionCode);
        PatchRuntimeWriter::PublishBase(base, store);
        PatchRuntimeWriter::PublishLoadedSet(PatchSet::BaseOnly(base));

        // The update check.
        auto result = std::make_shared<std::optional<PatchCheckResult>>();
        auto message = std::make_shared<Text>();
        engine.RunToEnd(
            PatchRuntime::CheckAndDownload(nullptr, [result, message](PatchCheckResult r, Text m) {
                *result = r;
                *message = std::move(m);
            }));
        ASSERT_EQ(*result, PatchCheckResult::Downloaded) << message->value_or("");
        EXPECT_EQ(store->State().pendingPatchId, story.patchId);
        const std::vector<std::string> requests = service.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front(), "POST " QUILLFEN_STATUS_URL " 200");
        std::set<std::string> fetched(requests.begin() + 1, requests.end()), expected;
        for (const std::string& path : story.files)
            expected.insert("GET https://" QUILLFEN_ALLOWED_HOST_1 "/patches/" +
                            std::to_string(story.patchId) + "/" + path + " 200");
        EXPECT_EQ(fetched, expected);

        // The second opening, the boot attempt, and the game.
        auto set = PatchSet::OpenPatch(base, story.patchId, error);
        ASSERT_TRUE(set) << error.value_or("");
        EXPECT_EQ(set->PatchId(), story.patchId);
        PatchRuntimeWriter::PublishLoadedSet(set);
        store->BeginBootAttempt();
        story.boot({engine, set, store, log});
    });
}

INSTANTIATE_TEST_SUITE_P(Stories, SamplePatchesTest, ::testing::ValuesIn(Stories), [](const auto& info) {
    std::string name;
    for (char c : info.param.folder) name += c == '-' ? '_' : c;
    return name;
});

}  // namespace
