// The sample patches as a runner meets them: a whole start of the sample app with the local patch
// service over each story's published folder. The boot layer's real update check (real libcurl client
// trusting the service's CA, with its connect-to entries) downloads and stages the patch, the driver's
// second opening boots it, and PatchSet::OpenPatch opens it again afterwards. The update runs the
// game's version 2 with the patch's art and confirms; the broken module ends on the failure screen;
// the unconfirmed game runs but leaves its boot attempt counted.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "build_settings.h"
#include "patch/patch_runtime.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui.h"
#include "tests/examples/sample_start.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;

namespace {

struct Story {
    std::string folder;
    std::int32_t patchId;
    std::set<std::string> files;
    BootStage end;
    std::function<void(const Sample::AppStart&)> expect;
};

const Story Stories[] = {
    {"update",
     1,
     {Sample::ModulePath, "aa/loading_art.bundle", "aa/catalog.json"},
     BootStage::HandedOver,
     [](const Sample::AppStart& start) {
         EXPECT_EQ(start.GameLines(), (std::vector<std::string>{"[Game] Sample game version 2 (patch 1)",
                                                                "[Patch] Boot confirmed with patch 1"}));
         EXPECT_EQ(PatchRuntime::Store()->State().activePatchId, 1);
         EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 0);
         EXPECT_EQ(start.Find("Version")->FindComponent<TextElement>()->Text(), "Versão 2");
         // The orange banner: the art bundle came from the patch, checked against the patch's catalog.
         const Texture* banner = start.Find("Banner")->FindComponent<RawImage>()->GetTexture().Get();
         ASSERT_TRUE(banner) << "the banner was not loaded";
         EXPECT_GT(banner->At(10, 40).r, banner->At(10, 40).b);
     }},
    {"broken-module",
     2,
     {Sample::ModulePath},
     BootStage::BootFailed,
     [](const Sample::AppStart& start) {
         const std::vector<std::string> lines = start.GameLines();
         ASSERT_EQ(lines.size(), 1u);
         EXPECT_TRUE(lines[0].starts_with("[Patch] Boot failed: ")) << lines[0];
         EXPECT_NE(lines[0].find("PrepareNewerGame"), std::string::npos) << lines[0];
         EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 2);
     }},
    {"unconfirmed",
     3,
     {Sample::ModulePath},
     BootStage::HandedOver,
     [](const Sample::AppStart& start) {
         EXPECT_EQ(start.GameLines(), std::vector<std::string>{"[Game] Sample game version 3 (patch 3)"});
         EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 3);
         EXPECT_EQ(PatchRuntime::Store()->State().activePatchId, 0);
         EXPECT_EQ(PatchRuntime::Store()->State().bootAttempts, 1) << "the attempt stays counted";
     }},
};

void PrintTo(const Story& story, std::ostream* out) {
    *out << story.folder << "/" << story.patchId;
}

class SamplePatchesTest : public ::testing::TestWithParam<Story> {};

TEST_P(SamplePatchesTest, IsDownloadedStagedOpenedAndBooted) {
    if (!QUILLFEN_SAMPLE_PATCHES) GTEST_SKIP() << "this build trusts another signing key: no sample patches";
    const Story& story = GetParam();
    TempFolder temp;
    Sample::InChildProcess([&] {
        Sample::AppStart start(temp, Sample::Published + "/" + story.folder);
        ASSERT_EQ(start.Run(), story.end);
        EXPECT_EQ(start.Faults(), std::vector<std::string>{});

        // One status request, then each of the patch's files once.
        const std::vector<std::string> requests = start.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front(), "POST " QUILLFEN_STATUS_URL " 200");
        std::multiset<std::string> fetched(requests.begin() + 1, requests.end()), expected;
        for (const std::string& path : story.files)
            expected.insert("GET https://" QUILLFEN_ALLOWED_HOST_1 "/patches/" +
                            std::to_string(story.patchId) + "/" + path + " 200");
        EXPECT_EQ(fetched, expected);

        EXPECT_EQ(PatchRuntime::LoadedPatchId(), story.patchId);
        Text error;
        auto set = PatchSet::OpenPatch(PatchRuntime::BaseManifest(), story.patchId, error);
        ASSERT_TRUE(set) << error.value_or("");
        std::set<std::string> carried;
        for (const auto& file : set->Patch()->files.value()) carried.insert(file->path.value_or(""));
        EXPECT_EQ(carried, story.files);
        story.expect(start);
    });
}

INSTANTIATE_TEST_SUITE_P(Stories, SamplePatchesTest, ::testing::ValuesIn(Stories), [](const auto& info) {
    std::string name;
    for (char c : info.param.folder) name += c == '-' ? '_' : c;
    return name;
});

}  // namespace
