// Starts of the app killed at random moments, seeded, and what the start after each kill finds: the
// kill story (tests/e2e/kill_test.cpp) runs a few during one download, the kill loop of bench/ runs
// hundreds across whole boots with downloads.
//
// The patch is the sample's update (its game, art bundle and catalog) with extra files of random
// bytes, so that a download has many files and a kill can land between any two. A kill during the
// download holds one file that is not in place yet with the service's stall (it sends half the file,
// then nothing), so the download cannot end before the kill; the kill comes at a random moment after
// the download's first request or once the held file is reached. A kill anywhere comes at a random
// moment of a whole start with no fault: during the check, the download, the boot of the staged
// patch or the game.
//
// After each start, killed or not:
// - "state.json" reads (after a kill it is parsed here; every start's log must not say it was
//   unreadable);
// - no staged patch failed verification ("unusable (" in the log);
// - no file of the patch that lay in place and intact before the start was fetched by it.
#pragma once

#include <random>

#include "tests/e2e/story_harness.h"

namespace Quillfen::Boot::Testing::Stories {

class KillLoop {
public:
    static constexpr std::int32_t PatchId = 1;

    struct Figures {
        int kills = 0;
        int statesRead = 0;                // states parsed whole after a kill
        int killedBeforeTheFirstSave = 0;  // kills of a fresh install before its state existed
        int unreadableStates = 0;          // starts that logged "State unreadable"
        int patchesOpened = 0;             // starts whose game ran from the patch
        int unusablePatches = 0;           // starts that logged a staged patch as unusable
        int discardedAfterFailedBoots = 0;
        int fetched = 0;       // file requests of the patch
        int fetchedAgain = 0;  // of those, files that lay in place and intact before the start
        int boots = 0;         // starts that ran to the game's confirmation
    };

    KillLoop(Story& story, std::uint32_t seed, int extraFiles) : story_(story), random_(seed) {
        const std::string files = story.Temp("kill-patch");
        std::filesystem::copy(SamplePublished + "/update/1/files", files,
                              std::filesystem::copy_options::recursive);
        std::uniform_int_distribution<int> size(32 * 1024, 256 * 1024);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < extraFiles; ++i) {
            std::string bytes(static_cast<std::size_t>(size(random_)), '\0');
            for (char& c : bytes) c = static_cast<char>(byte(random_));
            char name[32];
            std::snprintf(name, sizeof name, "data/extra_%02d.bin", i);
            WriteFile(files + "/" + name, bytes);
        }
        Publish(files, PatchId, story.Published(), true);
        files_ = PublishedFiles(story.Published(), PatchId);
        story.StartService();
    }

    const Figures& Totals() const { return figures_; }

    // Whether the next start fetches a file of the patch: it is neither staged, booted nor rejected
    // yet, and a file of it is not in place.
    bool DownloadAhead() const {
        const auto state = ReadState(story_.Data());
        if (state) {
            const auto rejected = Rejected(*state);
            if ((*state)["pendingPatchId"] != 0 || (*state)["activePatchId"] != 0 ||
                std::find(rejected.begin(), rejected.end(), PatchId) != rejected.end())
                return false;
        }
        return IntactInPlace(story_.Data(), PatchId, files_).size() < files_.size();
    }
    // A fresh install on a new data folder.
    void NewInstall() {
        story_.UseData(story_.Temp("data-" + std::to_string(++installs_)));
        stateSaved_ = false;
    }

    // One start killed while its download runs, held at a file not yet in place.
    void KillDuringDownload() {
        const std::set<std::string> intact = IntactInPlace(story_.Data(), PatchId, files_);
        std::vector<std::string> missing;
        for (const PublishedFile& file : files_)
            if (!intact.contains(file.path)) missing.push_back(file.path);
        ASSERT_FALSE(missing.empty());
        const std::string held = missing[Pick(missing.size())];
        story_.TheService().SetFaults({held + "=stall"});

        const std::size_t first = story_.TheService().Requests().size();
        auto runner = story_.Launch();
        const bool atHeldFile = Pick(2) == 0;
        const std::string prefix = "GET https://" QUILLFEN_ALLOWED_HOST_1 "/patches/1/";
        const bool reached = WaitForRequest(*runner, first, [&](const std::string& line) {
            return line.starts_with(atHeldFile ? prefix + held + " " : prefix);
        });
        ASSERT_TRUE(reached) << runner->Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(Pick(atHeldFile ? 100 : 250)));
        ASSERT_FALSE(runner->Exited()) << "the start ended while a file was held:\n" << runner->Output();
        const std::string output = runner->Output();
        runner.reset();  // SIGKILL
        AfterStart(output, intact, true);
    }

    // One start with no fault, killed at a random moment of its first `seconds`; true when it booted
    // the game before the kill came.
    bool KillAnywhere(double seconds) {
        story_.TheService().SetFaults({});
        const std::set<std::string> intact = IntactInPlace(story_.Data(), PatchId, files_);
        auto runner = story_.Launch();
        const auto at = std::chrono::steady_clock::now() +
                        std::chrono::microseconds(static_cast<std::int64_t>(Pick(1000000) * seconds));
        while (std::chrono::steady_clock::now() < at && !runner->Exited())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (runner->Exited()) {
            StartResult result = story_.Finish(*runner);
            AfterStart(result.output, intact, false);
            EXPECT_EQ(result.exit, Booted) << Describe(result);
            return result.exit == Booted;
        }
        const std::string output = runner->Output();
        runner.reset();
        AfterStart(output, intact, true);
        return false;
    }

    // A start with no fault, run to its end.
    StartResult FinalStart() {
        story_.TheService().SetFaults({});
        const std::set<std::string> intact = IntactInPlace(story_.Data(), PatchId, files_);
        StartResult result = story_.Boot();
        AfterStart(result.output, intact, false);
        return result;
    }

private:
    std::size_t Pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }

    template <class Predicate>
    bool WaitForRequest(RunnerProcess& runner, std::size_t first, Predicate matches) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && !runner.Exited()) {
            const std::vector<std::string> requests = story_.TheService().Requests();
            for (std::size_t i = first; i < requests.size(); ++i)
                if (matches(requests[i])) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    void AfterStart(const std::string& output, const std::set<std::string>& intactBefore, bool killed) {
        const std::string statePath = story_.Data() + "/patches/state.json";
        if (killed) {
            ++figures_.kills;
            // A fresh install killed before its store first saved has no state yet, which is no loss;
            // once a state has been saved, every kill must leave one that reads.
            if (!stateSaved_ && !std::filesystem::exists(statePath)) {
                ++figures_.killedBeforeTheFirstSave;
            } else {
                const auto state = ReadState(story_.Data());
                EXPECT_TRUE(state) << "after kill " << figures_.kills << ", \"state.json\" "
                                   << (std::filesystem::exists(statePath) ? "holds: " + ReadWhole(statePath)
                                                                          : std::string("is gone"));
                if (state) ++figures_.statesRead;
            }
        }
        stateSaved_ = stateSaved_ || std::filesystem::exists(statePath);
        if (output.find("[Patch] State unreadable") != std::string::npos) {
            ++figures_.unreadableStates;
            ADD_FAILURE() << "a start found no state that reads:\n" << output;
        }
        if (output.find(" unusable (") != std::string::npos) {
            ++figures_.unusablePatches;
            ADD_FAILURE() << "a start opened a staged patch that failed verification:\n" << output;
        }
        if (output.find("[Game] Sample game version 2 (patch 1)") != std::string::npos)
            ++figures_.patchesOpened;
        if (output.find("[Patch] Boot confirmed with") != std::string::npos) ++figures_.boots;
        if (output.find("discarded after failed boots") != std::string::npos)
            ++figures_.discardedAfterFailedBoots;
        for (const std::string& path : story_.FetchedByLastStart(PatchId)) {
            ++figures_.fetched;
            if (intactBefore.contains(path)) {
                ++figures_.fetchedAgain;
                ADD_FAILURE() << path << " lay in place and intact, and was fetched again";
            }
        }
    }

    Story& story_;
    std::mt19937 random_;
    std::vector<PublishedFile> files_;
    Figures figures_;
    int installs_ = 0;
    bool stateSaved_ = false;  // this install's store has saved its state
};

}  // namespace Quillfen::Boot::Testing::Stories
