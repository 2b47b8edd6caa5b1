// The boot driver's other ends, frame by frame: the boot-failure screen with its restart request
// (for a module that cannot load, and for a fault that escapes a step, as a full disk at the boot
// attempt), a failed entry-scene load, and a scene that gives the driver no view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/boot_loader.h"
#include "boot/hot_code_loader.h"
#include "patch/patch_runtime.h"
#include "patch/patch_store.h"
#include "tests/driver/boot_fixture.h"
#include "tests/support/faulty_files.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Testing;

namespace {

const std::string RestartRefused =
    "W: [Patch] Restart failed: InvalidOperationFailure No Java VM has been handed to the bridge.";

// From the failure line on: the panel after the intro (none here), the tap that closes it, the
// restart that the desktop refuses, and the line that stays.
Strings FailureScreen(const std::string& error) {
    return {"E: [Patch] Boot failed: " + error,
            "panel: Não foi possível abrir o jogo | Toque para tentar novamente.",
            "status: Não foi possível abrir o jogo @ 0",
            "panel closed",
            RestartRefused,
            "status: Feche e abra o jogo novamente. @ 0"};
}

class BootFailureTest : public BootFixture {
protected:
    // Runs to the failure panel, taps it, runs to the refused restart, and taps twice more.
    void TapThroughFailure() {
        ASSERT_TRUE(RunUntilStage(BootStage::BootFailed));
        ASSERT_TRUE(RunUntil([&] { return Trace().back() == "status: Não foi possível abrir o jogo @ 0"; }));
        Tap();
        ASSERT_TRUE(RunUntilStage(BootStage::RestartFailed));
        const Strings ended = Trace();
        for (int i = 0; i < 2; ++i) {
            Tap();
            for (int frame = 0; frame < 3; ++frame) Step();
        }
        EXPECT_EQ(Trace(), ended);  // later taps do nothing
        EXPECT_EQ(Stage(), BootStage::RestartFailed);
    }
};

TEST_F(BootFailureTest, AModuleThatCannotLoadEndsOnTheFailureScreenAndItsRefusedRestart) {
    WriteBase();
    WriteFile(temp / ("content/boot/" + ModulePath), "not a module");
    ServeUpToDate();
    OpenBootScene();
    TapThroughFailure();
    EXPECT_EQ(Trace(),
              Join({Preparing0, Checking, Preparing0},
                   FailureScreen("Cannot load code/Game.so: BadModuleFailure not a shared library")));
    EXPECT_EQ(PatchRuntime::Store()->State().bootAttempts, 1);  // the next start's recovery sees it
    EXPECT_TRUE(HotCodeLoader::Loaded().empty());
    EXPECT_FALSE(PatchRuntime::ConsumeBootHandoff());
}

TEST_F(BootFailureTest, AFullDiskAtTheBootAttemptEndsOnTheFailureScreen) {
    WriteBase();
    WriteState(0, 0);
    ServeUpToDate();
    FaultyFiles files;
    files.Fail("Create", "patches/state.json");
    OpenBootScene();
    TapThroughFailure();
    const std::string fault =
        "InputOutputFailure: injected Create failure: <temp>/data/patches/state.json.tmp";
    EXPECT_EQ(Trace(), Join({Preparing0, Checking, "X: " + fault}, FailureScreen(fault)));
    EXPECT_TRUE(HotCodeLoader::Loaded().empty());
}

TEST_F(BootFailureTest, AFailedEntrySceneLoadLogsOneLineAndNothingElse) {
    WriteBase(std::nullopt, false);
    ServeUpToDate();
    OpenBootScene();
    ASSERT_TRUE(RunUntilStage(BootStage::EntrySceneFailed));
    for (int frame = 0; frame < 5; ++frame) Step();
    EXPECT_EQ(Trace(),
              (Strings{Preparing0, Checking, Preparing0, "I: [Patch] Loaded Test.Game from base",
                       "I: [Game] Registration", "I: [Game] ModulesLoaded", "I: [Game] BeforeContent",
                       "I: [Patch] Sync-capable content providers installed: 2", "I: [Game] BeforeEntryScene",
                       "E: [Patch] Entry scene failed to load: ContentFailure: No catalog holds the key "
                       "LoadingScene."}));
    EXPECT_TRUE(BootSceneExists());
    EXPECT_TRUE(PatchRuntime::ConsumeBootHandoff());  // marked before the load was asked for
}

TEST_F(BootFailureTest, WithoutAViewTheBootLogsAndDoesNotStart) {
    WriteBase();
    ServeUpToDate();
    OpenBootScene(false);
    ASSERT_TRUE(RunUntilStage(BootStage::ViewMissing));
    for (int frame = 0; frame < 5; ++frame) Step();
    EXPECT_EQ(Trace(), (Strings{Preparing0,
                                "E: [Patch] Boot view missing; the boot cannot show its progress and does "
                                "not start."}));
    EXPECT_EQ(PatchRuntime::Store(), nullptr);
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
