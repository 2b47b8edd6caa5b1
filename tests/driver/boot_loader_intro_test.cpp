// The boot driver with a whole intro, frame by frame: the intro is released while a download shows,
// the code loads only once its pose is still, a failed check's panel waits until it has finished,
// and the hand-over follows its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot/boot_loader.h"
#include "intro/boot_intro.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "tests/driver/boot_fixture.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Testing;

namespace {

// The code and content steps, from the module load to the last phase before the intro's end.
Strings Loading(const std::string& source) {
    return {"I: [Patch] Loaded Test.Game from " + source,
            "I: [Game] Registration",
            "I: [Game] ModulesLoaded",
            "I: [Game] BeforeContent",
            "I: [Patch] Sync-capable content providers installed: 2",
            "I: [Game] BeforeEntryScene"};
}

class BootIntroRoadTest : public BootFixture {};

TEST_F(BootIntroRoadTest, ADownloadReleasesTheIntroAndTheCodeWaitsForItsStillPose) {
    WriteBase();
    ServeOffer(Patch(7));
    OpenBootScene(true, true);
    // The intro stands at its start until the download has ended, however long the request and the
    // transfer take in real time: the order below is then the driver's, not the machine's speed.
    frameDelta = 0;
    ASSERT_TRUE(RunUntil([this] {
        return std::ranges::any_of(Trace(), [](const std::string& line) {
            return line.starts_with("I: [Patch] Patch 7 downloaded");
        });
    }));
    // The same while the code is read and checked on a worker, from the still pose on: the intro
    // stands still until the module is there.
    frameDelta = FrameDelta;
    const auto traced = [this](const std::string& start) {
        return [this, start] {
            return std::ranges::any_of(Trace(),
                                       [&start](const std::string& line) { return line.starts_with(start); });
        };
    };
    ASSERT_TRUE(RunUntil(traced("intro still")));
    frameDelta = 0;
    ASSERT_TRUE(RunUntil(traced("I: [Patch] Loaded Test.Game")));
    frameDelta = FrameDelta;
    ASSERT_TRUE(RunUntilStage(BootStage::HandedOver));
    EXPECT_EQ(Trace(), Join({Preparing0, Checking, "download", "intro released",
                             "I: [Patch] Patch 7 downloaded (" + std::to_string(GameModuleSize()) + " bytes)",
                             "status: Preparando o jogo... @ 1", "intro still"},
                            Join(Loading("patch 7"),
                                 {"intro finished", "boot scene gone", "I: [Game] EntrySceneLoaded"})));
}

TEST_F(BootIntroRoadTest, ACheckRefusedInItsFirstStepShowsThePanelOnlyOnceTheIntroHasFinished) {
    WriteBase();
    PatchRuntimeWriter::SetChecking(true);  // another check holds the guard: the driver's is refused
    OpenBootScene(true, true);
    // Refused within the step that started it, the check lets the intro finish first: the panel
    // opens in the frame the intro has finished, not before.
    ASSERT_TRUE(RunUntil([&] {
        if (!bootScene.Find("panel")->ActiveSetting()) return false;
        EXPECT_TRUE(Intro()->IsFinished());
        return true;
    }));
    PatchRuntimeWriter::SetChecking(false);
    ServeUpToDate();
    Tap();
    ASSERT_TRUE(RunUntilStage(BootStage::HandedOver));
    // The still-pose wait of a finished intro ends at once.
    EXPECT_EQ(Trace(), Join({Preparing0, Checking, "intro released", "intro still",
                             "panel: Não foi possível atualizar | A check is already running.", UpdateFailed,
                             "intro finished", "panel closed", Checking, Preparing0},
                            Join(Loading("base"), {"boot scene gone", "I: [Game] EntrySceneLoaded"})));
}

}  // namespace
