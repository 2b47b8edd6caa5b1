// The boot driver's road, frame by frame, from the base manifest through the update check and its
// retries to the entry scene: real base content, real stores and signed patches in temporary
// folders, the real client against the loopback HTTPS server, the real game module and the real
// content system. Each test asserts the whole trace of what the player saw and what was logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boot/boot_loader.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/engine/culture.h"
#include "tests/driver/boot_fixture.h"
#include "tests/support/faulty_files.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Testing;

namespace {

const std::string PrepareFailed = "Não foi possível preparar o armazenamento da atualização.";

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

TEST_F(BootRoadTest, AnUpdateIsDownloadedAndBootedByTheSecondOpening) {
    WriteBase();
    const PatchFixture patch = Patch(7, {{"aa/level.bundle", Pattern(300000, 7)}});
    ServeOffer(patch);
    BootToHandOver();
    const std::string bytes = std::to_string(patch.files[0].bytes.size() + 300000);
    EXPECT_EQ(Trace(), Join({Preparing0, Checking, "download",
                             "I: [Patch] Patch 7 downloaded (" + bytes + " bytes)", Preparing1},
                            HandOver("patch 7")));
    ExpectDownloadLines(patch.files[0].bytes.size() + 300000);
    EXPECT_EQ(PatchRuntime::LoadedPatchId(), 7);
    EXPECT_EQ(State().pendingPatchId, 7);
    EXPECT_EQ(State().bootAttempts, 1);  // counted against the patch just staged
}

// The download fails in the very step that hands out its downloader, so no poll ever sees it run;
// it still counts as a download of this run.
TEST_F(BootRoadTest, ADownloadThatBeginsAndEndsBetweenTwoPollsStillCounts) {
    WriteBase();
    ServeOffer(Patch(7));
    FaultyFiles files;
    files.Fail("CreateDirectories", "patches/7");
    OpenBootScene();
    ASSERT_TRUE(RunUntil([&] { return Trace().back() == UpdateFailed; }));
    files.Clear();
    ServeUpToDate();
    Tap();
    ASSERT_TRUE(RunUntilStage(BootStage::HandedOver));
    EXPECT_EQ(Trace(), Join({Preparing0, Checking, "panel: Não foi possível atualizar | " + PrepareFailed,
                             UpdateFailed, "panel closed", Checking, Preparing1},
                            HandOver("base")));
    EXPECT_TRUE(Downloads().empty());
}

TEST_F(BootRoadTest, APatchOfZeroBytesShowsNothingOfNothingAtOne) {
    WriteBase();
    PatchFixture patch = Patch(7);
    patch.files = {};  // it names the module, which the base carries
    ServeOffer(patch);
    BootToHandOver();
    EXPECT_EQ(Trace(),
              Join({Preparing0, Checking, "download", "I: [Patch] Patch 7 downloaded (0 bytes)", Preparing1},
                   HandOver("patch 7")));
    EXPECT_EQ(Downloads(), Strings(Downloads().size(), "Baixando atualização... 0,0 / 0,0 MB"));
    ExpectDownloadLines(0);
}

struct BaseCase {
    std::string name;
    std::optional<std::string> manifest;  // none: no "base.json" at all
    Strings log;                          // the lines that say why, and the refusal
};

class UnusableBaseTest : public BootFixture, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(UnusableBaseTest, EndsOnInstallIncompleteWithoutAStoreOrACheck) {
    WriteBase(GetParam().manifest);
    if (!GetParam().manifest) std::filesystem::remove(temp / "content/boot/base.json");
    ServeUpToDate();
    OpenBootScene();
    ASSERT_TRUE(RunUntilStage(BootStage::InstallIncomplete));
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(Trace(), Join(Join({Preparing0}, GetParam().log),
                            {"status: Instalação incompleta. Reinstale o jogo. @ 0"}));
    EXPECT_EQ(PatchRuntime::Store(), nullptr);
    EXPECT_EQ(PatchRuntime::BaseManifest(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(temp / "data/patches/state.json"));
    EXPECT_TRUE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, UnusableBaseTest,
    ::testing::Values(
        BaseCase{
            "Malformed",
            "{not json",
            {"W: [Patch] base.json: The text cannot be read: malformed JSON: "
             "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing "
             "object key - invalid literal; last read: '{no'; expected string literal",
             "E: [Patch] Base content description is invalid."}},
        BaseCase{
            "Empty",
            "",
            {"W: [Patch] base.json: The file is empty.", "E: [Patch] Base content description is invalid."}},
        BaseCase{"APatchManifest",
                 R"({"schemaVersion":1,"patchId":3,"hotAssemblies":[],"aotMetadata":[]})",
                 {"W: [Patch] base.json: \"patchId\" is 3; the base's must be 0.",
                  "E: [Patch] Base content description is invalid."}},
        BaseCase{"Missing",
                 std::nullopt,
                 {"E: [Patch] Cannot read base file base.json: Couldn't open file "
                  "<temp>/content/boot/base.json"}}),
    [](const ::testing::TestParamInfo<BaseCase>& info) { return info.param.name; });

// The first opening finds the active patch's folder gone; the check downloads and stages patch 7,
// whose folder is broken before the driver's next poll: both are warned about and discarded, and
// the boot goes on with the base although the check reported Downloaded.
TEST_F(BootRoadTest, PatchesThatCannotBeOpenedAreDiscardedAtEitherOpening) {
    WriteBase();
    WriteState(5, 0);
    const PatchFixture patch = Patch(7);
    ServeOffer(patch);
    OpenBootScene();
    ASSERT_TRUE(
        RunUntil([] { return PatchRuntime::Store() && PatchRuntime::Store()->State().pendingPatchId == 7; }));
    ASSERT_EQ(Stage(), BootStage::Booting);
    WriteFile(PatchStore::DirectoryFor(7) + "/" + ModulePath, "changed since it was verified");
    ASSERT_TRUE(RunUntilStage(BootStage::HandedOver));
    EXPECT_EQ(
        Trace(),
        Join({Preparing0, "W: [Patch] Patch 5 unusable (InputOutputFailure); discarding.", Checking,
              "download", "I: [Patch] Patch 7 downloaded (" + std::to_string(GameModuleSize()) + " bytes)",
              "W: [Patch] Patch 7 unusable (missing " + ModulePath + "); discarding.", Preparing1},
             HandOver("base")));
    EXPECT_EQ(State().pendingPatchId, 0);
    EXPECT_EQ(State().activePatchId, 0);
    EXPECT_EQ(State().rejectedPatchIds, (std::vector<std::int32_t>{5, 7}));
    EXPECT_EQ(State().bootAttempts, 1);
}

// What the status service answers to each check of one boot, in turn: Refuse (an error status, no
// download), Missing (an offer whose file is not there: a download that fails), Offer (an offer
// served in full), Nothing (nothing offered).
enum class Answer { Refuse, Missing, Offer, Nothing };

struct RetryCase {
    std::string name;
    std::vector<Answer> answers;
    Strings trace;
};

const std::string FailedPanel = "panel: Não foi possível atualizar | ";
const std::string Unfinished = "O download não terminou. Confira a conexão e tente novamente.";
const std::string Unreachable =
    "Não conseguimos consultar a atualização. Confira sua conexão e tente novamente.";
const std::string Missing404 = "W: [Patch] Download failed: code/Game.so 404";

class RetryTest : public BootFixture, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, DownloadsOfFailedChecksCountAndEachRetryStartsAfresh) {
    WriteBase();
    const PatchFixture patch = Patch(7);
    const std::vector<Answer>& answers = GetParam().answers;
    OpenBootScene();
    for (std::size_t i = 0; i < answers.size(); ++i) {
        switch (answers[i]) {
            case Answer::Refuse:
                server.Serve(StatusPath(), "busy", "text/plain", 503);
                break;
            case Answer::Missing:
                ServeOffer(patch, false);
                server.Serve("/patches/7/" + ModulePath, "", "text/plain", 404);
                break;
            case Answer::Offer:
                ServeOffer(patch);
                break;
            case Answer::Nothing:
                ServeUpToDate();
                break;
        }
        if (i > 0) Tap();
        if (i + 1 < answers.size()) {
            ASSERT_TRUE(RunUntil([&] { return std::ranges::count(Trace(), UpdateFailed) == int(i + 1); }));
        }
    }
    ASSERT_TRUE(RunUntilStage(BootStage::HandedOver));
    EXPECT_EQ(Trace(), GetParam().trace);
    if (!Downloads().empty()) ExpectDownloadLines(patch.files[0].bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RetryTest,
    ::testing::Values(
        RetryCase{"TwoFailedDownloadsThenUpToDate",
                  {Answer::Missing, Answer::Missing, Answer::Nothing},
                  Join({Preparing0, Checking, "download", Missing404, FailedPanel + Unfinished, UpdateFailed,
                        "panel closed", Checking, "download", Missing404, FailedPanel + Unfinished,
                        UpdateFailed, "panel closed", Checking, Preparing1},
                       HandOver("base"))},
        RetryCase{"AFailedCheckWithoutADownloadThenADownload",
                  {Answer::Refuse, Answer::Offer},
                  Join({Preparing0, Checking, "W: [Patch] Status request failed: 503 HTTP status 503",
                        FailedPanel + Unreachable, UpdateFailed, "panel closed", Checking, "download",
                        "I: [Patch] Patch 7 downloaded (" + std::to_string(GameModuleSize()) + " bytes)",
                        Preparing1},
                       HandOver("patch 7"))}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

}  // namespace
