// The kill loop: hundreds of starts of the runner killed at random moments (seeded), across whole boots
// with downloads, each start a child process on the data folder of one install; an install whose
// start boots the game is done, and the next begins on a fresh data folder. Too long for CI: run by
// hand (bench/run_kill_loop.sh). Half the kills come while the download is held at a file not yet in
// place (when a download lies ahead), half at any moment of a start: during the check, the download,
// the boot of the staged patch or the game. What each start finds is checked as in the kill story
// (tests/e2e/kill_loop.h), and the figures are printed at the end.
//
//   QUILLFEN_KILLS=500 QUILLFEN_KILL_SEED=1 QUILLFEN_KILL_WINDOW=5 quillfen-kill-loop
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "tests/e2e/kill_loop.h"

using namespace Quillfen::Boot::Testing::Stories;

namespace {

int Setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : fallback;
}

TEST(KillLoop, HundredsOfKillsAcrossWholeBootsWithDownloads) {
    const int kills = Setting("QUILLFEN_KILLS", 500);
    const auto seed = static_cast<std::uint32_t>(Setting("QUILLFEN_KILL_SEED", 1));
    const double window = Setting("QUILLFEN_KILL_WINDOW", 5);  // seconds: about one whole boot
    Story story;
    KillLoop loop(story, seed, 16);
    std::mt19937 coin(seed);
    int installs = 1;
    const auto started = std::chrono::steady_clock::now();
    while (loop.Totals().kills < kills) {
        bool booted = false;
        if (loop.DownloadAhead() && coin() % 2 == 0)
            loop.KillDuringDownload();
        else
            booted = loop.KillAnywhere(window);
        if (HasFatalFailure()) break;
        if (booted) {
            loop.NewInstall();
            ++installs;
        }
        if (loop.Totals().kills % 50 == 0 && !booted)
            std::cout << "  " << loop.Totals().kills << " kills so far" << std::endl;
    }
    const KillLoop::Figures& f = loop.Totals();
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
    std::cout << "kill loop, seed " << seed << ": " << f.kills << " kills over " << installs
              << " installs in " << minutes << " min\n"
              << "  states read after a kill " << f.statesRead << " of "
              << f.kills - f.killedBeforeTheFirstSave << " (" << f.killedBeforeTheFirstSave
              << " kills came before a fresh install's first save)"
              << ", starts that found none " << f.unreadableStates << "\n"
              << "  starts whose game ran from the patch " << f.patchesOpened << ", staged patches unusable "
              << f.unusablePatches << ", pending patches discarded after failed boots "
              << f.discardedAfterFailedBoots << "\n"
              << "  patch files fetched " << f.fetched << ", fetched again though in place and intact "
              << f.fetchedAgain << "\n"
              << "  boots confirmed " << f.boots << "\n";
    EXPECT_EQ(f.statesRead, f.kills - f.killedBeforeTheFirstSave);
    EXPECT_EQ(f.fetchedAgain, 0);
}

}  // namespace
