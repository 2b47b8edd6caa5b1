// The boot driver with a patch already active: the second opening falls back along the store's own
// order when the staged patch turns unusable; and the download line of an update large enough that
// MiB and millions of bytes read differently.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boot/boot_loader.h"
#include "patch/patch_runtime.h"
#include "patch/patch_store.h"
#include "tests/driver/boot_fixture.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Testing;

namespace {

class BootUpdateTest : public BootFixture {
protected:
    PatchState State() const { return PatchRuntime::Store()->State(); }
};

// Patch 5 is active and intact; the check stages patch 7, whose module changes before the second
// opening. Discarding 7 leaves 5 as the store's loading patch, and the boot goes on with it, not
// with the base.
TEST_F(BootUpdateTest, AStagedPatchThatTurnsUnusableFallsBackToTheActivePatch) {
    WriteBase();
    WriteState(5, 0);
    Patch(5).WriteFolder(PatchStore::DirectoryFor(5));
    ServeOffer(Patch(7));
    OpenBootScene();
    ASSERT_TRUE(
        RunUntil([] { return PatchRuntime::Store() && PatchRuntime::Store()->State().pendingPatchId == 7; }));
    ASSERT_EQ(Stage(), BootStage::Booting);
    WriteFile(PatchStore::DirectoryFor(7) + "/" + ModulePath, "changed since it was verified");
    ASSERT_TRUE(RunUntilStage(BootStage::HandedOver));
    EXPECT_EQ(PatchRuntime::LoadedPatchId(), 5);
    EXPECT_EQ(Trace(),
              Join({Preparing0, Checking, "download",
                    "I: [Patch] Patch 7 downloaded (" + std::to_string(GameModuleSize()) + " bytes)",
                    "W: [Patch] Patch 7 unusable (missing " + ModulePath + "); discarding.", Preparing1},
                   HandOver("patch 5")));
    EXPECT_EQ(State().activePatchId, 5);
    EXPECT_EQ(State().pendingPatchId, 0);
    EXPECT_EQ(State().rejectedPatchIds, (std::vector<std::int32_t>{7}));
    EXPECT_EQ(State().bootAttempts, 1);
}

// 3,100,000 bytes are 2.96 MiB: "3,0 MB" on the line, where millions of bytes would read "3,1".
TEST_F(BootUpdateTest, TheDownloadLineCountsMiB) {
    constexpr std::int64_t Total = 3100000;
    WriteBase();
    const PatchFixture patch =
        Patch(7, {{"aa/level.bundle", Pattern(static_cast<std::size_t>(Total - GameModuleSize()), 7)}});
    ServeOffer(patch);
    OpenBootScene();
    ASSERT_TRUE(RunUntilStage(BootStage::HandedOver));
    EXPECT_EQ(PatchRuntime::LoadedPatchId(), 7);
    ASSERT_FALSE(Downloads().empty());
    for (const std::string& line : Downloads()) EXPECT_TRUE(line.ends_with(" / 3,0 MB")) << line;
    ExpectDownloadLines(Total);
}

}  // namespace
