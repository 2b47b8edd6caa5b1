// The boot driver's road, frame by frame, from the base manifest through the update check and its
// retries to the entry scene: real base content, real stores and signed patches in temporary
// folders, the real client against the loopback HTTPS server, the real game module and the real
// content system. Each test asserts the whole trace of what the player saw and what was logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/boot_loader.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "tests/driver/boot_fixture.h"
#include "tests/support/faulty_files.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Testing;
using Strings = std::vector<std::string>;

namespace {

const std::string Preparing0 = "status: Preparando o jogo... @ 0";
const std::string Preparing1 = "status: Preparando o jogo... @ 1";
const std::string Checking = "status: Verificando atualização... @ 0";
const std::string UpdateFailed = "status: Não foi possível atualizar @ 0";
const std::string PrepareFailed = "Não foi possível preparar o armazenamento da atualização.";

// What every boot that reaches the hand-over logs and shows from the module load on.
Strings HandOver(const std::string& source) {
    return {"I: [Patch] Loaded Test.Game from " + source,
            "I: [Game] Registration",
            "I: [Game] ModulesLoaded",
            "I: [Game] BeforeContent",
            "I: [Patch] Sync-capable content providers installed: 2",
            "I: [Game] BeforeEntryScene",
            "boot scene gone",
            "I: [Game] EntrySceneLoaded"};
}

Strings Join(Strings head, const Strings& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class BootRoadTest : public BootFixture {
protected:
    // Opens the boot scene and runs it to the end of the hand-over.
    void BootToHandOver() {
        OpenBootScene();
        ASSERT_TRUE(RunUntilStage(BootStage::HandedOver));
    }
    PatchState State() const { return PatchRuntime::Store()->State(); }
};

TEST_F(BootRoadTest, TheBaseAloneAndUpToDateHandsOver) {
    WriteBase();
    ServeUpToDate();
    BootToHandOver();
    EXPECT_EQ(Trace(), Join({Preparing0, Checking, Preparing0}, HandOver("base")));
    EXPECT_EQ(PatchRuntime::LoadedPatchId(), 0);
    EXPECT_EQ(State().bootAttempts, 1);
    EXPECT_TRUE(PatchRuntime::ConsumeBootHandoff());
    EXPECT_FALSE(BootSceneExists());
}

}  // namespace
