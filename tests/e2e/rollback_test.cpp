// Patches that cannot boot, over several starts of the app: a module that cannot be loaded, and a
// game that stops confirming its boot. The store's limits on unconfirmed boots bring the game back
// to what booted before, and the patch that failed is never taken again.
#include <gtest/gtest.h>

#include "tests/e2e/story_harness.h"

using namespace Quillfen::Boot::Testing;
using namespace Quillfen::Boot::Testing::Stories;

namespace {

// The boot-failure screen and its restart, twice; the start after the second discards the pending
// patch and boots the base. The patch, still offered, is never downloaded again.
TEST(Rollback, APatchWhoseModuleCannotLoadIsDiscardedAfterTwoFailedBootsAndNeverTakenAgain) {
    if (!QUILLFEN_SAMPLE_PATCHES) GTEST_SKIP() << "this build trusts another signing key: no sample patches";
    Story story;
    story.PublishSample("broken-module", 2);
    Service& service = story.StartService();

    // One run of the app with its restarts: the runner taps the failure panel at once and accepts
    // the restart, which starts the app afresh in a new process image on the same data folder.
    const StartResult run = story.Boot({"--tap-after", "0", "--restarts", "5"});
    ASSERT_EQ(run.exit, Booted) << Describe(run);
    const std::vector<std::string> lines = LinesOf(run.output);
    int failures = 0, panels = 0, restarts = 0;
    for (const std::string& line : lines) {
        failures += line.find("error    [Patch] Boot failed: ") != std::string::npos;
        panels += line.find("retry    Não foi possível abrir o jogo") != std::string::npos;
        restarts += line.find("restart  the app restarts once this frame has ended") != std::string::npos;
    }
    EXPECT_EQ(failures, 2) << run.output;
    EXPECT_EQ(panels, 2) << run.output;
    EXPECT_EQ(restarts, 2) << run.output;
    EXPECT_TRUE(run.Printed("quillfen-boot-run: start 3 of the app, after its restart")) << run.output;
    EXPECT_TRUE(run.HasLine("warning", "[Patch] Patch 2 discarded after failed boots")) << run.output;
    EXPECT_TRUE(run.HasLine("log", "[Game] Sample game version 1 (base)")) << run.output;
    EXPECT_EQ(Service::Fetched(service.Requests(), 2), std::vector<std::string>{ModulePath})
        << "the second boot of the pending patch is no new download, nor is the rejected offer";

    // A later start: the offer is still there and still refused; the base boots at once.
    const StartResult later = story.Boot();
    ASSERT_EQ(later.exit, Booted) << Describe(later);
    EXPECT_TRUE(later.HasLine("log", "[Game] Sample game version 1 (base)")) << later.output;
    EXPECT_FALSE(later.Printed("Boot failed")) << later.output;
    EXPECT_FALSE(later.Printed("Baixando")) << later.output;
    EXPECT_EQ(story.FetchedByLastStart(2), std::vector<std::string>{});
    const auto state = ReadState(story.Data());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["pendingPatchId"], 0);
    EXPECT_EQ((*state)["activePatchId"], 0);
    EXPECT_EQ(Rejected(*state), std::vector<std::int32_t>{2});
    EXPECT_FALSE(fs::exists(story.Data() + "/patches/2"));
}

// Patch 1 boots and confirms; patch 4 confirms its first boot and becomes active with 1 as its
// previous patch, then never confirms again. After its third unconfirmed boot the next start
// abandons it for patch 1, or, on a device whose folder of patch 1 is gone, for the base.
TEST(Rollback, AnActivePatchThatNeverConfirmsAgainIsAbandonedForThePreviousPatchOrTheBase) {
    if (!QUILLFEN_SAMPLE_PATCHES) GTEST_SKIP() << "this build trusts another signing key: no sample patches";
    Story story;
    story.PublishSample("update", 1);
    Service& service = story.StartService();
    const StartResult first = story.Boot();
    ASSERT_EQ(first.exit, Booted) << Describe(first);
    ASSERT_TRUE(first.HasLine("log", "[Patch] Boot confirmed with patch 1")) << first.output;

    // Patch 4: the update's content with the fickle build of the game.
    const std::string files = story.Temp("patch-4");
    fs::copy(SamplePublished + "/update/1/files", files, fs::copy_options::recursive);
    fs::copy_file(QUILLFEN_FICKLE_GAME, files + "/" + ModulePath, fs::copy_options::overwrite_existing);
    Publish(files, 4, story.Published(), true);
    const StartResult adopted = story.Boot();
    ASSERT_EQ(adopted.exit, Booted) << Describe(adopted);
    EXPECT_TRUE(adopted.HasLine("log", "[Game] Fickle game (patch 4, first boot)")) << adopted.output;
    auto state = ReadState(story.Data());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["activePatchId"], 4);
    EXPECT_EQ((*state)["previousPatchId"], 1);

    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("unconfirmed boot " + std::to_string(attempt));
        const StartResult start = story.Boot({"--confirm-within", "0.5"});
        EXPECT_EQ(start.exit, TimeLimit) << Describe(start);
        EXPECT_TRUE(start.HasLine("log", "[Game] Fickle game (patch 4, a later boot)")) << start.output;
        EXPECT_TRUE(start.HasLine("runner", "the game has not confirmed its boot")) << start.output;
        EXPECT_FALSE(start.Printed("abandoned")) << start.output;
        state = ReadState(story.Data());
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)["bootAttempts"], attempt);
        EXPECT_EQ((*state)["activePatchId"], 4);
    }

    // The same device state twice: as it is, and with the folder of patch 1 gone.
    const std::string bare = story.Temp("data-without-previous");
    fs::copy(story.Data(), bare, fs::copy_options::recursive);
    fs::remove_all(bare + "/patches/1");
    const std::size_t before = service.Requests().size();
    auto withPrevious = story.Launch();
    RunnerProcess withoutPrevious(
        QUILLFEN_BOOT_RUN,
        [&] {
            std::vector<std::string> arguments = story.RunnerArguments({});
            for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
                if (arguments[i] == "--data") arguments[i + 1] = bare;
            return arguments;
        }(),
        story.Temp("bare.out"), story.Temp("bare.err"));

    const StartResult back = story.Finish(*withPrevious);
    ASSERT_EQ(back.exit, Booted) << Describe(back);
    EXPECT_TRUE(back.HasLine("warning", "[Patch] Active patch 4 abandoned; falling back to 1"))
        << back.output;
    EXPECT_TRUE(back.HasLine("log", "[Game] Sample game version 2 (patch 1)")) << back.output;
    EXPECT_TRUE(back.HasLine("log", "[Patch] Boot confirmed with patch 1")) << back.output;

    ASSERT_EQ(withoutPrevious.Wait(std::chrono::seconds(150)), Booted) << withoutPrevious.Output();
    const std::string base = withoutPrevious.Output();
    EXPECT_NE(base.find("[Patch] Active patch 4 abandoned; falling back to 0"), std::string::npos) << base;
    EXPECT_NE(base.find("[Game] Sample game version 1 (base)"), std::string::npos) << base;

    // Patch 4 is still offered to both and taken by neither.
    EXPECT_EQ(Service::Fetched(service.Requests(), 4, before), std::vector<std::string>{});
    for (const std::string& data : {story.Data(), bare}) {
        SCOPED_TRACE(data);
        state = ReadState(data);
        ASSERT_TRUE(state);
        EXPECT_EQ(Rejected(*state), std::vector<std::int32_t>{4});
        EXPECT_EQ((*state)["bootAttempts"], 0);
        EXPECT_FALSE(fs::exists(data + "/patches/4"));
    }
    EXPECT_EQ((*ReadState(story.Data()))["activePatchId"], 1);
    EXPECT_EQ((*ReadState(bare))["activePatchId"], 0);
}

}  // namespace
