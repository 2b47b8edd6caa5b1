// The app killed in the middle of downloading a patch, again and again, as a player who swipes it
// away or a phone that runs out of battery does. Each kill is a SIGKILL of the runner's process at a
// moment drawn from a seeded generator; the start after each kill must find a state that reads,
// fetch no file that already lies in place whole, and in the end boot the patch.
#include <gtest/gtest.h>

#include "tests/e2e/kill_loop.h"

using namespace Quillfen::Boot::Testing;
using namespace Quillfen::Boot::Testing::Stories;

namespace {

TEST(Kills, DuringADownloadNeverCostAStateAVerifiedPatchOrAFileAlreadyInPlace) {
    if (!QUILLFEN_SAMPLE_PATCHES) GTEST_SKIP() << "this build trusts another signing key: no sample patches";
    Story story;
    KillLoop loop(story, /*seed=*/17, /*extraFiles=*/8);
    for (int kill = 0; kill < 10; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill + 1) + ", seed 17");
        loop.KillDuringDownload();
        if (HasFatalFailure()) return;
    }
    const StartResult last = loop.FinalStart();
    ASSERT_EQ(last.exit, Booted) << Describe(last);
    EXPECT_TRUE(last.HasLine("log", "[Game] Sample game version 2 (patch 1)")) << last.output;

    const KillLoop::Figures& figures = loop.Totals();
    std::cout << "kills " << figures.kills << ", states read " << figures.statesRead
              << ", files fetched again " << figures.fetchedAgain << ", files fetched " << figures.fetched
              << "\n";
    EXPECT_EQ(figures.kills, 10);
    EXPECT_EQ(figures.statesRead, figures.kills) << "each kill came after the first start's first save";
    EXPECT_EQ(figures.fetchedAgain, 0);
    EXPECT_EQ(figures.unreadableStates, 0);
    EXPECT_EQ(figures.unusablePatches, 0);
}

}  // namespace
