// The process-wide patch state over a real patch store in a temporary data folder. Every case is a
// short script of what the boot driver, the update check and the hot-loaded game do to the state,
// with what each step answered, the log, and the saved store state at the end.
#include "patch/patch_runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "patch/patch_runtime_boot.h"
#include "patch/patch_runtime_testing.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/core/failure.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/faulty_files.h"
#include "tests/support/patch_set_factory.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using Platform::LogEntry;
using Platform::LogLevel;
using Testing::PatchRuntimeAccess;

namespace {

// Sets as the boot driver would have opened them, without patch folders on disk: the runtime reads
// only which patch a set holds.
std::shared_ptr<const PatchSet> SetOf(std::shared_ptr<const PatchManifest> base, std::int32_t patchId) {
    if (patchId <= 0) return Testing::PatchSetFactory::BaseOnly(base);
    auto patch = std::make_shared<PatchManifest>(*base);
    patch->patchId = patchId;
    return Testing::PatchSetFactory::WithPatch(base, std::move(patch), PatchStore::DirectoryFor(patchId));
}

constexpr std::int64_t Version = 4242;

enum class Op {
    Publish,  // the boot driver publishes the base manifest, the store and the loaded set (arg: its patch id)
    Load,     // the boot driver publishes a newly opened set (arg: its patch id)
    Stage,    // an update check stages patch `arg` as pending
    Attempt,  // the boot driver counts a boot attempt
    Confirm,  // the game confirms the boot (a raised failure is traced)
    Handoff,  // the boot driver marks the hand-over
    Consume,  // the game asks whether it was handed over (traced)
    Ready,    // the game asks whether an update is ready (traced)
    Restart,  // the game asks for a restart (traced)
};

struct Step {
    Op op;
    std::int32_t arg = 0;
};

struct Ids {
    std::int32_t active = 0;
    std::int32_t previous = 0;
    std::int32_t pending = 0;
    std::int32_t attempts = 0;
};

std::string StateText(const Ids& ids) {
    std::ostringstream out;
    out << "{\"schema\":1,\"baseVersionCode\":" << Version << ",\"activePatchId\":" << ids.active
        << ",\"previousPatchId\":" << ids.previous << ",\"pendingPatchId\":" << ids.pending
        << ",\"bootAttempts\":" << ids.attempts << ",\"rejectedPatchIds\":[]}";
    return out.str();
}

LogEntry Info(std::string text) {
    return {LogLevel::Info, std::move(text)};
}

const LogEntry RestartWarning{
    LogLevel::Warning,
    "[Patch] Restart failed: InvalidOperationFailure No Java VM has been handed to the bridge."};

struct Case {
    std::string name;
    Ids stored;  // the state file before the store is opened
    std::vector<Step> steps;
    std::vector<std::string> trace;
    std::vector<LogEntry> log;
    std::int32_t loadedPatchId;
    std::optional<Ids> saved;  // none: no store was ever opened
    bool failSaves = false;
};

class PatchRuntimeTest : public ::testing::Test {
protected:
    PatchRuntimeTest() {
        Platform::AppFolders::SetDataFolder(temp.Path());
        PatchRuntimeAccess::Reset();
    }
    ~PatchRuntimeTest() override { PatchRuntimeAccess::Reset(); }

    std::string StateFile() const { return temp / "patches/state.json"; }

    std::shared_ptr<const PatchManifest> Base() const {
        auto base = std::make_shared<PatchManifest>();
        base->schemaVersion = 1;
        base->channel = "internal-alpha";
        base->baseVersionCode = Version;
        return base;
    }

    // Runs the steps, giving what the traced ones answered.
    std::vector<std::string> Run(const Case& c) {
        std::vector<std::string> trace;
        std::optional<Testing::FaultyFiles> faults;
        std::shared_ptr<const PatchManifest> base = Base();
        for (const Step& step : c.steps) {
            switch (step.op) {
                case Op::Publish: {
                    auto store = PatchStore::Open(Version);
                    // The store is opened over the given state; only then may its saves fail.
                    if (c.failSaves) {
                        faults.emplace();
                        faults->Fail("Create", "state.json");
                    }
                    PatchRuntimeWriter::PublishBase(base, store);
                    PatchRuntimeWriter::PublishLoadedSet(SetOf(base, step.arg));
                    break;
                }
                case Op::Load:
                    PatchRuntimeWriter::PublishLoadedSet(SetOf(base, step.arg));
                    break;
                case Op::Stage:
                    PatchRuntime::Store()->StagePending(step.arg);
                    break;
                case Op::Attempt:
                    PatchRuntime::Store()->BeginBootAttempt();
                    break;
                case Op::Confirm:
                    try {
                        PatchRuntime::MarkBootSucceeded();
                    } catch (const Platform::Failure& failure) {
                        trace.push_back("confirm raised " + std::string(failure.KindText()));
                    }
                    break;
                case Op::Handoff:
                    PatchRuntimeWriter::MarkBootHandoff();
                    break;
                case Op::Consume:
                    trace.push_back(PatchRuntime::ConsumeBootHandoff() ? "handoff" : "no handoff");
                    break;
                case Op::Ready:
                    trace.push_back(PatchRuntime::IsUpdateReady() ? "ready" : "not ready");
                    break;
                case Op::Restart:
                    trace.push_back(PatchRuntime::RestartToApply() ? "restarting" : "no restart");
                    break;
            }
        }
        return trace;
    }

    Testing::TempFolder temp;
    Platform::LogCapture log;
};

TEST_F(PatchRuntimeTest, ScriptsOfTheBootDriverTheUpdateCheckAndTheGame) {
    using enum Op;
    const std::vector<Case> cases = {
        {.name = "nothing published: zeros, no handoff, confirmation does nothing",
         .stored = {.active = 3, .pending = 5, .attempts = 1},
         .steps = {{Ready}, {Consume}, {Confirm}, {Ready}},
         .trace = {"not ready", "no handoff", "not ready"},
         .log = {},
         .loadedPatchId = 0,
         .saved = std::nullopt},
        {.name = "confirmation before publishing is not used up; the one after takes effect",
         .stored = {.active = 3, .pending = 7, .attempts = 1},
         .steps = {{Confirm}, {Publish, 7}, {Confirm}},
         .trace = {},
         .log = {Info("[Patch] Boot confirmed with patch 7")},
         .loadedPatchId = 7,
         .saved = Ids{.active = 7, .previous = 3}},
        {.name = "two confirmations: the store is called and the line logged once",
         .stored = {.attempts = 1},
         .steps = {{Publish, 0}, {Confirm}, {Attempt}, {Confirm}},
         .trace = {},
         .log = {Info("[Patch] Boot confirmed with base")},
         .loadedPatchId = 0,
         .saved = Ids{.attempts = 1}},
        {.name = "a boot from patch 12",
         .stored = {.active = 12, .attempts = 2},
         .steps = {{Publish, 12}, {Confirm}},
         .trace = {},
         .log = {Info("[Patch] Boot confirmed with patch 12")},
         .loadedPatchId = 12,
         .saved = Ids{.active = 12}},
        {.name = "pending 7 loaded 7 is not ready; staged 9 is, until 9 is loaded",
         .stored = {.active = 3, .pending = 7, .attempts = 1},
         .steps = {{Publish, 7}, {Ready}, {Stage, 9}, {Ready}, {Load, 9}, {Ready}},
         .trace = {"not ready", "ready", "not ready"},
         .log = {},
         .loadedPatchId = 9,
         .saved = Ids{.active = 3, .pending = 9}},
        {.name = "the hand-over mark is consumed once per hand-over",
         .stored = {},
         .steps = {{Consume}, {Handoff}, {Consume}, {Consume}, {Handoff}, {Consume}},
         .trace = {"no handoff", "handoff", "no handoff", "handoff"},
         .log = {},
         .loadedPatchId = 0,
         .saved = std::nullopt},
        {.name = "restart without a Java VM answers false, also with no update waiting",
         .stored = {.active = 3},
         .steps = {{Publish, 3}, {Ready}, {Restart}},
         .trace = {"not ready", "no restart"},
         .log = {RestartWarning},
         .loadedPatchId = 3,
         .saved = Ids{.active = 3}},
        {.name = "a failed save reaches the caller, logs nothing and still uses up the confirmation",
         .stored = {.active = 3, .pending = 7, .attempts = 1},
         .steps = {{Publish, 7}, {Confirm}, {Confirm}},
         .trace = {"confirm raised InputOutputFailure"},
         .log = {},
         .loadedPatchId = 7,
         .saved = Ids{.active = 3, .pending = 7, .attempts = 1},
         .failSaves = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchRuntimeAccess::Reset();
        std::filesystem::remove_all(temp / "patches");
        Testing::WriteFile(StateFile(), StateText(c.stored));
        log.Clear();

        EXPECT_EQ(Run(c), c.trace);
        EXPECT_EQ(log.Entries(), c.log);
        EXPECT_EQ(PatchRuntime::LoadedPatchId(), c.loadedPatchId);
        if (c.saved) {
            EXPECT_EQ(PatchRuntime::BaseVersionCode(), Version);
            EXPECT_EQ(Testing::ReadFile(StateFile()), StateText(*c.saved));
        } else {
            EXPECT_EQ(PatchRuntime::BaseVersionCode(), 0);
            EXPECT_EQ(PatchRuntime::Store(), nullptr);
            EXPECT_EQ(PatchRuntime::LoadedSet(), nullptr);
            EXPECT_EQ(Testing::ReadFile(StateFile()), StateText(c.stored)) << "nobody touched the store";
        }
        // Nothing in these scripts checks for updates.
        EXPECT_FALSE(PatchRuntime::IsChecking());
        EXPECT_EQ(PatchRuntime::LastStatusBody(), std::nullopt);
        EXPECT_EQ(PatchRuntime::LastStatusAt(), -1.0f);
    }
}

}  // namespace
