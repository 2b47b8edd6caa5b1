// The update check from the status answer to a staged patch: the real client against the loopback
// HTTPS server (status service and file hosts), real files in a temporary data folder, offers signed
// at test time with the development key. Real time is held still by hand, so no watchdog fires.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "patch/patch_downloader.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_runtime_testing.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/system/app_folders.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "tests/support/faulty_files.h"
#include "tests/support/frame_pump.h"
#include "tests/support/loopback_server.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;
using namespace std::chrono_literals;

namespace {

const std::string Host1 = QUILLFEN_ALLOWED_HOST_1;
const std::string NotInitialized = "Patch runtime not initialized.";
const std::string AlreadyRunning = "A check is already running.";
const std::string InvalidAnswer = "A resposta de atualização é inválida.";
const std::string OtherVersion = "A atualização foi feita para outra versão do aplicativo.";
const std::string CheckFault = "Não foi possível concluir a verificação de atualização. Tente novamente.";
// An answer with an empty result means that no patch is on offer, which counts as up to date. It
// differs from "{}", where the result itself is absent and the answer is judged invalid.
const std::string NothingOffered = "{\"result\":{}}";

// The sizes depend on the position of a file and the contents on the patch id as well, so
// Fixture(4) and Fixture(5) share paths and lengths but not bytes. With the default three files
// the sizes are 4000, 21000 and 22000 bytes, 47000 in total.
PatchFixture Fixture(std::int32_t patchId, int files = 3) {
    PatchFixture fixture;
    fixture.patchId = patchId;
    fixture.files.push_back({"code/Game.dll", Pattern(4000, patchId)});
    // Counting starts at 1 because "code/Game.dll" is already in the list: `files` is the total,
    // and Fixture(7, 1) holds that one file alone.
    for (int i = 1; i < files; ++i)
        fixture.files.push_back(
            {"aa/part" + std::to_string(i) + ".bundle", Pattern(20000 + i * 1000, patchId + i)});
    return fixture;
}

// Used both to serve a file and to count its requests, so it has to give the path the client asks
// for under the patch id in the offer.
std::string UrlPath(const PatchFixture& fixture, const std::string& path) {
    return "/patches/" + std::to_string(fixture.patchId) + "/" + path;
}

// Everything one check reported through its callbacks.
struct Outcome {
    // A count and not a flag, so that a second report from the same check shows up as 2.
    int calls = 0;
    std::optional<PatchCheckResult> result;
    Text message;
    // Whether the guard was still held when the result was reported. The tests expect it to be:
    // the guard is released after `done` has returned.
    bool checkingDuringDone = false;
    int starts = 0;
    std::shared_ptr<PatchDownloader> downloader;
    // File requests the server had received when the downloader was handed out.
    int fileRequestsAtStart = -1;
};

// The two ways into a check: one asks the status service for the answer, the other is given the
// answer's text and goes straight to judging it.
enum class Entry { CheckAndDownload, HandleStatusResponse };

class UpdateCheckTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the server and the client already exist here.
    // The data folder must be set before a test opens a store, and the reset drops process-wide
    // patch state left by an earlier test in this binary.
    UpdateCheckTest() {
        AppFolders::SetDataFolder(temp / "data");
        PatchRuntimeAccess::Reset();
    }
    // Runs before the members are destroyed, so the process-wide state is cleared while the
    // store's temporary folder and the engine still exist.
    ~UpdateCheckTest() override { PatchRuntimeAccess::Reset(); }

    // Returns the path so that it can initialise `caFile`: the certificate has to be on disk
    // before the client, declared after it, is built with that path.
    std::string WriteAuthority() {
        authority.WriteCertificate(temp / "ca.pem");
        return temp / "ca.pem";
    }

    // Publishes a base manifest for `version` and a store over the given state.
    void Publish(std::int32_t active = 0, std::int32_t pending = 0, const std::string& rejected = "[]",
                 std::int64_t version = 1000) {
        // The state must be written before the store is opened below, since the store reads it
        // then. `rejected` is pasted in as JSON text, so it has to be a whole array such as
        // "[4,9]". Patch folders already on disk stay as they are.
        WriteFile(temp / "data/patches/state.json",
                  "{\"schema\":1,\"baseVersionCode\":" + std::to_string(version) +
                      ",\"activePatchId\":" + std::to_string(active) +
                      ",\"previousPatchId\":0,\"pendingPatchId\":" + std::to_string(pending) +
                      ",\"bootAttempts\":0,\"rejectedPatchIds\":" + rejected + "}");
        auto manifest = std::make_shared<PatchManifest>();
        manifest->baseVersionCode = version;
        // Kept for OpenStaged, and for tests that publish again without rewriting the state file.
        base = manifest;
        PatchRuntimeWriter::PublishBase(base, PatchStore::Open(version));
    }

    void ServeStatus(const std::string& body) { server.Serve(StatusPath(), body, "application/json"); }
    void ServeFiles(const PatchFixture& fixture) {
        for (const auto& file : fixture.files) server.Serve(UrlPath(fixture, file.path), file.bytes);
    }
    // Requests to the status service do not count, so the figure stays at 3 when a second check
    // asks for the status and finds nothing new.
    int FileRequests() const {
        int count = 0;
        for (const auto& request : server.Requests())
            if (request.path.starts_with("/patches/")) ++count;
        return count;
    }

    // A check whose callbacks record into `outcome`; `onDone` runs inside `done`.
    Routine Check(Entry entry, const std::shared_ptr<Outcome>& outcome, Text body = std::nullopt,
                  bool handOut = true, std::function<void()> onDone = nullptr) {
        PatchRuntime::DownloadStarted started;
        // With `handOut` false the callback stays empty, which covers a caller that does not want
        // the downloader. The lambda shares ownership of `outcome`, so the record lives as long as
        // the routine can still write to it.
        if (handOut)
            started = [this, outcome](std::shared_ptr<PatchDownloader> downloader) {
                ++outcome->starts;
                outcome->downloader = std::move(downloader);
                outcome->fileRequestsAtStart = FileRequests();
            };
        PatchRuntime::CheckDone done = [outcome, onDone](PatchCheckResult result, Text message) {
            ++outcome->calls;
            outcome->result = result;
            outcome->message = std::move(message);
            outcome->checkingDuringDone = PatchRuntime::IsChecking();
            // Comes last, so the outcome is fully recorded before `onDone` starts another check or
            // does anything else.
            if (onDone) onDone();
        };
        // `body` has no effect on this path: the answer comes from the server.
        if (entry == Entry::CheckAndDownload) return PatchRuntime::CheckAndDownload(started, done);
        return PatchRuntime::HandleStatusResponse(std::move(body), started, done);
    }

    // The check moves on as frames are stepped, so waiting has to pump the engine; the short sleep
    // gives the server and worker threads time between frames. On a timeout the failure is already
    // recorded, and the false result lets a caller stop with ASSERT_TRUE.
    bool RunUntil(const std::function<bool()>& ready) {
        // Measured on the steady clock because the engine's real time is held still in these tests
        // and would never reach a deadline.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "timed out";
                return false;
            }
            engine.StepFrame(FrameDelta);
            std::this_thread::sleep_for(200us);
        }
        return true;
    }

    // Runs a whole check; later frames must report nothing more.
    Outcome Run(Entry entry, Text body = std::nullopt, bool handOut = true) {
        auto outcome = std::make_shared<Outcome>();
        Routine routine = Check(entry, outcome, std::move(body), handOut);
        RoutineHandle handle = engine.StartRoutine(routine);
        RunUntil([&] { return !handle.IsRunning(); });
        StepFrames(engine, 3);
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_FALSE(PatchRuntime::IsChecking());
        // A copy of the record; its shared pointer keeps the downloader alive, so tests can read
        // its error and progress after the routine is gone.
        return *outcome;
    }
    Outcome RunCheck(bool handOut = true) { return Run(Entry::CheckAndDownload, std::nullopt, handOut); }
    Outcome Respond(const std::string& body) { return Run(Entry::HandleStatusResponse, body); }

    // Opens the folder of the given id whatever the state says, so it also serves for a patch that
    // is loaded but no longer pending. Publish must have run first to set `base`. A patch that
    // does not open is recorded as a failure and comes back as null.
    std::shared_ptr<const PatchSet> OpenStaged(std::int32_t patchId) {
        Text error;
        auto set = PatchSet::OpenPatch(base, patchId, error);
        EXPECT_TRUE(set) << error.value_or("");
        return set;
    }

    std::vector<std::string> Warnings() const { return log.Texts(LogLevel::Warning); }

    // The declaration order matters: the server needs the authority, `caFile` needs the folder and
    // the authority, and the client needs both `caFile` and the server's address. Destruction runs
    // backwards, so the engine goes before the client and the client before the server.
    TempFolder temp;
    TestAuthority authority;
    LoopbackServer server{authority, {StatusHost(), Host1}};
    std::string caFile = WriteAuthority();
    HttpClient client{HttpClientSettings{caFile, server.ConnectTo()}};
    ScopedHttpClient useClient{client};
    Engine engine;
    ManualRealTime clock{engine, 100};
    LogCapture log;
    std::shared_ptr<const PatchManifest> base;
};

TEST_F(UpdateCheckTest, RefusalsReportInTheFirstStepAndLeaveTheGuardAlone) {
    struct Case {
        std::string name;
        bool publish;
        bool checking;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nothing published", false, false, NotInitialized},
        {"a check holds the guard", true, true, AlreadyRunning},
    };
    for (const Case& c : cases) {
        for (Entry entry : {Entry::CheckAndDownload, Entry::HandleStatusResponse}) {
            SCOPED_TRACE(c.name + (entry == Entry::CheckAndDownload ? " / fetch" : " / answer"));
            // Clears the guard that the previous case may have set by hand, and the published
            // store with it.
            PatchRuntimeAccess::Reset();
            if (c.publish) Publish();
            // Sets the guard with no check behind it, so nothing but the refused check itself
            // could change it before the test looks again.
            PatchRuntimeWriter::SetChecking(c.checking);
            auto outcome = std::make_shared<Outcome>();
            Routine routine = Check(entry, outcome, NothingOffered);
            RoutineHandle handle = engine.StartRoutine(routine);
            // No frame has been stepped yet: StartRoutine runs the routine's first step, and a
            // refusal is reported and finished within it.
            EXPECT_EQ(outcome->calls, 1);
            EXPECT_EQ(outcome->result, PatchCheckResult::Failed);
            EXPECT_EQ(outcome->message, c.message);
            EXPECT_FALSE(handle.IsRunning());
            // A refused check never took the guard, so it must not release it. In the second case
            // it is still true here; clearing it would let a third check run beside the first.
            EXPECT_EQ(PatchRuntime::IsChecking(), c.checking);
        }
    }
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(UpdateCheckTest, ACheckWithoutDoneIsAFaultAndTakesNoGuard) {
    Publish();
    engine.StartRoutine(PatchRuntime::HandleStatusResponse(NothingOffered, nullptr, nullptr));
    // An assertion and not an expectation, because the next statement reads the first entry and an
    // empty list would have none.
    ASSERT_EQ(log.Texts(LogLevel::Exception).size(), 1u);
    EXPECT_NE(log.Texts(LogLevel::Exception)[0].find("An update check needs a done callback."),
              std::string::npos);
    EXPECT_FALSE(PatchRuntime::IsChecking());
}

TEST_F(UpdateCheckTest, ChecksStartedWhileOneRunsOrInsideItsDoneAreRefused) {
    Publish();
    // Holding the answer back keeps the first check in flight for as long as the test needs.
    server.Hold(StatusPath(), NothingOffered, "application/json");
    auto first = std::make_shared<Outcome>();
    auto during = std::make_shared<Outcome>();
    auto inside = std::make_shared<Outcome>();
    // Declared out here so that the routine started inside `done` outlives that callback; a local
    // in the lambda would be destroyed as the callback returned.
    std::optional<Routine> insideRoutine;
    Routine firstRoutine = Check(Entry::CheckAndDownload, first, std::nullopt, true, [&] {
        insideRoutine.emplace(Check(Entry::HandleStatusResponse, inside, NothingOffered));
        engine.StartRoutine(*insideRoutine);
    });
    RoutineHandle handle = engine.StartRoutine(firstRoutine);
    // The guard is taken in the first step, before any frame, so there is no gap in which a second
    // check could slip in.
    EXPECT_TRUE(PatchRuntime::IsChecking());
    ASSERT_TRUE(RunUntil([&] { return server.RequestCount(StatusPath()) == 1; }));

    Routine duringRoutine = Check(Entry::HandleStatusResponse, during, NothingOffered);
    engine.StartRoutine(duringRoutine);
    EXPECT_EQ(during->calls, 1);
    EXPECT_EQ(during->message, AlreadyRunning);
    // The refusal of the second check must leave the first one's guard in place.
    EXPECT_TRUE(PatchRuntime::IsChecking());

    server.Release(StatusPath());
    ASSERT_TRUE(RunUntil([&] { return !handle.IsRunning(); }));
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(first->result, PatchCheckResult::UpToDate);
    EXPECT_EQ(first->message, std::nullopt);
    // Explains the refusal below: the first check still counts as running inside its own `done`,
    // so a follow-up check has to wait until that callback has returned.
    EXPECT_TRUE(first->checkingDuringDone);
    EXPECT_EQ(inside->calls, 1);
    EXPECT_EQ(inside->message, AlreadyRunning);
    EXPECT_FALSE(PatchRuntime::IsChecking());
    EXPECT_EQ(PatchRuntime::LastStatusBody(), NothingOffered);
}

TEST_F(UpdateCheckTest, OffersAreJudgedInOrderWithoutDownloading) {
    // Made for base version 999 while Publish sets 1000, so the policy refuses it. The version is
    // changed before the answer is built from the fixture, so the offer carries 999.
    const PatchFixture refused = [] {
        PatchFixture fixture = Fixture(12);
        fixture.baseVersionCode = 999;
        return fixture;
    }();
    struct Case {
        std::string name;
        std::int32_t active, pending;
        std::string rejected;
        std::string body;
        PatchCheckResult result;
        Text message;
        // Whether the answer replaces the last remembered status body. Judged offers do, even
        // refused ones; answers that cannot be read do not when they come through
        // HandleStatusResponse.
        bool remembered;
        std::vector<std::string> warnings;
    };
    const std::string refusal = "[Patch] Offer 12 rejected: " + OtherVersion;
    // An offer has to be newer than both the active and the pending id. Offer 6 is above active 3
    // but below pending 7, so it is up to date; offer 5 against active 5 is not newer either.
    const std::vector<Case> cases = {
        {"malformed answer", 0, 0, "[]", "{not json", PatchCheckResult::Failed, InvalidAnswer, false, {}},
        {"answer without result", 0, 0, "[]", "{}", PatchCheckResult::Failed, InvalidAnswer, false, {}},
        {"nothing offered", 0, 0, "[]", NothingOffered, PatchCheckResult::UpToDate, std::nullopt, true, {}},
        {"offer equal to the active id",
         5,
         0,
         "[]",
         Fixture(5).StatusResponseJson(),
         PatchCheckResult::UpToDate,
         std::nullopt,
         true,
         {}},
        {"offer below the pending id",
         3,
         7,
         "[]",
         Fixture(6).StatusResponseJson(),
         PatchCheckResult::UpToDate,
         std::nullopt,
         true,
         {}},
        {"rejected offer",
         0,
         0,
         "[4,9]",
         Fixture(9).StatusResponseJson(),
         PatchCheckResult::UpToDate,
         std::nullopt,
         true,
         {}},
        // Judged first: a rejected id is not checked against the policy at all.
        {"rejected offer the policy would refuse",
         0,
         0,
         "[12]",
         refused.StatusResponseJson(),
         PatchCheckResult::UpToDate,
         std::nullopt,
         true,
         {}},
        {"offer the policy refuses",
         0,
         0,
         "[]",
         refused.StatusResponseJson(),
         PatchCheckResult::Failed,
         OtherVersion,
         true,
         {refusal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchRuntimeAccess::Reset();
        log.Clear();
        Publish(c.active, c.pending, c.rejected);
        // A known earlier body makes it visible whether the new answer was remembered: without it,
        // an untouched value could not be told from a cleared one.
        PatchRuntimeAccess::RememberStatus("earlier answer");
        // Compared as text after both rounds, so a rewrite that changed even one field, such as
        // adding the refused id to the rejected list, would show.
        const std::string stateBefore = ReadFile(temp / "data/patches/state.json");
        // Judged twice: a refusal is not remembered, so the next check refuses it again.
        for (int round = 0; round < 2; ++round) {
            Outcome outcome = Respond(c.body);
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_EQ(outcome.message, c.message);
            EXPECT_EQ(outcome.starts, 0);
            EXPECT_TRUE(outcome.checkingDuringDone);
        }
        EXPECT_EQ(PatchRuntime::LastStatusBody(), c.remembered ? c.body : "earlier answer");
        std::vector<std::string> expectedWarnings = c.warnings;
        // The list is doubled to match the two rounds: one refusal warning becomes two, and an
        // empty list stays empty.
        expectedWarnings.insert(expectedWarnings.end(), c.warnings.begin(), c.warnings.end());
        EXPECT_EQ(Warnings(), expectedWarnings);
        EXPECT_EQ(ReadFile(temp / "data/patches/state.json"), stateBefore);
    }
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(UpdateCheckTest, AnInvalidAnswerToTheRequestIsStillRemembered) {
    Publish();
    ServeStatus("<html>maintenance</html>");
    Outcome outcome = RunCheck();
    EXPECT_EQ(outcome.result, PatchCheckResult::Failed);
    EXPECT_EQ(outcome.message, InvalidAnswer);
    // Unlike an unreadable body handed to HandleStatusResponse, one fetched from the service is
    // remembered before it is judged.
    EXPECT_EQ(PatchRuntime::LastStatusBody(), "<html>maintenance</html>");
}

TEST_F(UpdateCheckTest, AnAcceptedOfferIsDownloadedStagedAndThenUpToDate) {
    Publish();
    const PatchFixture fixture = Fixture(4);
    ServeStatus(fixture.StatusResponseJson());
    ServeFiles(fixture);

    Outcome outcome = RunCheck();
    EXPECT_EQ(outcome.result, PatchCheckResult::Downloaded);
    EXPECT_EQ(outcome.message, std::nullopt);
    EXPECT_TRUE(outcome.checkingDuringDone);
    EXPECT_EQ(outcome.starts, 1);
    // The downloader is handed out before the first file is requested, so a caller can show
    // progress from the very start.
    EXPECT_EQ(outcome.fileRequestsAtStart, 0);
    ASSERT_TRUE(outcome.downloader);
    EXPECT_EQ(outcome.downloader->Error(), std::nullopt);
    EXPECT_EQ(outcome.downloader->Progress(), 1.0f);

    // For this fixture 4000 + 21000 + 22000 gives 47000, the figure the log line must carry.
    std::int64_t total = 0;
    for (const auto& file : fixture.files) total += static_cast<std::int64_t>(file.bytes.size());
    EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 4);
    EXPECT_TRUE(PatchRuntime::IsUpdateReady());
    EXPECT_EQ(log.Texts(LogLevel::Info),
              std::vector<std::string>{"[Patch] Patch 4 downloaded (" + std::to_string(total) + " bytes)"});
    EXPECT_TRUE(OpenStaged(4));
    EXPECT_EQ(FileRequests(), 3);

    // The offer's id 4 now equals the pending id 4, so the second check asks for the status again
    // but hands out no downloader and fetches no file.
    Outcome again = RunCheck();
    EXPECT_EQ(again.result, PatchCheckResult::UpToDate);
    EXPECT_EQ(again.starts, 0);
    EXPECT_EQ(FileRequests(), 3);
    EXPECT_EQ(server.RequestCount(StatusPath()), 2);
}

TEST_F(UpdateCheckTest, AFailedDownloadStagesNothingAndALaterCheckResumes) {
    Publish();
    const PatchFixture fixture = Fixture(5);
    ServeStatus(fixture.StatusResponseJson());
    // The files are served one by one here so that the middle one can be left out; the download
    // then fails with at least the first file already in place.
    server.Serve(UrlPath(fixture, fixture.files[0].path), fixture.files[0].bytes);
    // The second file is missing on the host for now.
    server.Serve(UrlPath(fixture, fixture.files[2].path), fixture.files[2].bytes);

    Outcome failed = RunCheck();
    EXPECT_EQ(failed.result, PatchCheckResult::Failed);
    ASSERT_TRUE(failed.downloader);
    ASSERT_TRUE(failed.downloader->Error());
    // The check passes on the downloader's own error text and not the general fault message.
    EXPECT_EQ(failed.message, failed.downloader->Error());
    EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 0);
    EXPECT_FALSE(PatchRuntime::IsUpdateReady());
    EXPECT_TRUE(log.Texts(LogLevel::Info).empty());

    ServeFiles(fixture);
    Outcome resumed = RunCheck(/*handOut=*/false);
    EXPECT_EQ(resumed.result, PatchCheckResult::Downloaded);
    EXPECT_EQ(resumed.starts, 0);
    EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 5);
    // One request over both checks: the first file was kept from the failed download and found
    // intact by the second.
    EXPECT_EQ(server.RequestCount(UrlPath(fixture, fixture.files[0].path)), 1);
    EXPECT_TRUE(OpenStaged(5));
}

TEST_F(UpdateCheckTest, AFaultWhileStagingReportsOnceAndFreesTheGuard) {
    Publish();
    const PatchFixture fixture = Fixture(6);
    ServeStatus(fixture.StatusResponseJson());
    ServeFiles(fixture);
    {
        // Put in place after Publish and gone at the end of the block, so the fault hits the
        // staging write but neither the setup nor the retry.
        FaultyFiles files;
        files.Fail("Create", "state.json");
        Outcome outcome = RunCheck();
        EXPECT_EQ(outcome.result, PatchCheckResult::Failed);
        // The user sees the general message; the file that caused the fault is named in the log
        // alone.
        EXPECT_EQ(outcome.message, CheckFault);
        ASSERT_EQ(log.Texts(LogLevel::Exception).size(), 1u);
        EXPECT_NE(log.Texts(LogLevel::Exception)[0].find("state.json"), std::string::npos);
    }
    // The store keeps the change in memory and the old "state.json" on disk, so a later start offers
    // the patch again; its files stayed in place and are not fetched again.
    EXPECT_EQ(PatchStore::Open(1000)->State().pendingPatchId, 0);
    // The published store still has patch 6 pending in memory, and a check against it would find
    // nothing new. Opening a store again reads the old state from disk, as a new process would.
    // Publish would not do here, because it rewrites the state file.
    PatchRuntimeAccess::Reset();
    PatchRuntimeWriter::PublishBase(base, PatchStore::Open(1000));
    Outcome retried = RunCheck();
    EXPECT_EQ(retried.result, PatchCheckResult::Downloaded);
    // All three requests belong to the first check; the retry found the files in place and added
    // none.
    EXPECT_EQ(FileRequests(), 3);
    EXPECT_EQ(PatchStore::Open(1000)->State().pendingPatchId, 6);
}

TEST_F(UpdateCheckTest, ADoneThatRaisesIsLoggedCalledOnceAndFreesTheGuard) {
    Publish();
    int calls = 0;
    Routine routine =
        PatchRuntime::HandleStatusResponse(NothingOffered, nullptr, [&](PatchCheckResult, Text) {
            ++calls;
            throw InvalidOperationFailure("the caller's own fault");
        });
    RoutineHandle handle = engine.StartRoutine(routine);
    ASSERT_TRUE(RunUntil([&] { return !handle.IsRunning(); }));
    StepFrames(engine, 3);
    // A fault raised by `done` must not be treated as a fault of the check and reported through
    // `done` a second time.
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(log.Texts(LogLevel::Exception).size(), 1u);
    EXPECT_NE(log.Texts(LogLevel::Exception)[0].find("the caller's own fault"), std::string::npos);
    EXPECT_FALSE(PatchRuntime::IsChecking());
    // A new check that is accepted and runs to its end confirms that the guard is really free.
    EXPECT_EQ(Respond(NothingOffered).result, PatchCheckResult::UpToDate);
}

TEST_F(UpdateCheckTest, DisposingACheckInTheMiddleOfAFileReportsNothing) {
    Publish();
    const PatchFixture fixture = Fixture(7, 1);
    ServeStatus(fixture.StatusResponseJson());
    const std::string& file = fixture.files[0].bytes;
    server.Trickle(UrlPath(fixture, fixture.files[0].path), file, 1000);
    auto outcome = std::make_shared<Outcome>();
    Routine routine = Check(Entry::CheckAndDownload, outcome);
    RoutineHandle handle = engine.StartRoutine(routine);
    const std::string part = PatchStore::DirectoryFor(7) + "/code/Game.dll.part";
    server.Step(UrlPath(fixture, fixture.files[0].path));
    // Waiting for received bytes makes sure the stop lands inside the file and not before its
    // request.
    ASSERT_TRUE(RunUntil([&] { return outcome->downloader && outcome->downloader->CurrentBytes() > 0; }));

    handle.Stop();
    EXPECT_FALSE(PatchRuntime::IsChecking());
    // Stopping frees the guard at once, but the partial file may go a little later, so its removal
    // is waited for with frames running.
    ASSERT_TRUE(RunUntil([&] { return !std::filesystem::exists(part); }));
    StepFrames(engine, 3);
    EXPECT_EQ(outcome->calls, 0);
    EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 0);
}

// The process booted from pending patch 3 and reads its files; a check stages patch 4 and the boot is
// then confirmed. Folder 3 stays for the rest of the process; a later start prunes it.
TEST_F(UpdateCheckTest, TheLoadedPatchFolderOutlivesStagingAndBootConfirmation) {
    const PatchFixture loaded = Fixture(3);
    // The folder has to be complete before OpenStaged below opens it to publish the loaded set.
    loaded.WriteFolder(PatchStore::DirectoryFor(3));
    Publish(0, 3);
    PatchRuntimeWriter::PublishLoadedSet(OpenStaged(3));
    const PatchFixture next = Fixture(4);
    ServeStatus(next.StatusResponseJson());
    ServeFiles(next);

    EXPECT_EQ(RunCheck().result, PatchCheckResult::Downloaded);
    // From here on the state names patch 4 and no longer patch 3, so folder 3 is spared by the
    // published loaded set and not by the state.
    EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 4);
    PatchRuntime::MarkBootSucceeded();
    EXPECT_TRUE(OpenStaged(3)) << "the running patch's folder was deleted";
    EXPECT_TRUE(OpenStaged(4));

    // Stands for the end of the process: the loaded set is dropped, so the store opened next has
    // no reason to keep folder 3 when patch 4 is confirmed.
    PatchRuntimeAccess::Reset();
    PatchStore::Open(1000)->MarkBootSucceeded(4);
    EXPECT_FALSE(std::filesystem::exists(PatchStore::DirectoryFor(3)));
    EXPECT_TRUE(std::filesystem::exists(PatchStore::DirectoryFor(4)));
}

TEST_F(UpdateCheckTest, ABootConfirmationDuringADownloadSparesItsFolder) {
    Publish();
    const PatchFixture fixture = Fixture(8);
    ServeStatus(fixture.StatusResponseJson());
    ServeFiles(fixture);
    const std::string last = UrlPath(fixture, fixture.files[2].path);
    // Replaces the answer just served for this path, so the download stops at its last file with
    // the folder partly filled.
    server.Hold(last, fixture.files[2].bytes);
    auto outcome = std::make_shared<Outcome>();
    Routine routine = Check(Entry::CheckAndDownload, outcome);
    RoutineHandle handle = engine.StartRoutine(routine);
    ASSERT_TRUE(RunUntil([&] { return server.RequestCount(last) == 1; }));

    // Patch 8 is not in the state yet, because staging follows the last file. Confirming the boot
    // prunes folders the state does not name, so the download's claim on folder 8 is what saves
    // it.
    PatchRuntime::MarkBootSucceeded();
    server.Release(last);
    ASSERT_TRUE(RunUntil([&] { return !handle.IsRunning(); }));
    EXPECT_EQ(outcome->result, PatchCheckResult::Downloaded);
    EXPECT_TRUE(OpenStaged(8));
    // The claim ends with the check; by then patch 8 is pending and the state itself protects the
    // folder.
    EXPECT_FALSE(PatchRuntime::Store()->IsFolderInUse(8));
}

// The booted patch 5 has the file that patch 6 needs: the check copies it on a worker thread. The
// check is disposed while the copy runs, and the boot is confirmed: the copy still writes into
// folder 6, which must stay until the copy has ended.
TEST_F(UpdateCheckTest, ACopyThatOutlivesItsDisposedCheckKeepsItsFolderClaimedUntilItEnds) {
    const PatchFixture booted = Fixture(5, 1);
    booted.WriteFolder(PatchStore::DirectoryFor(5));
    Publish(5);
    PatchRuntimeWriter::PublishLoadedSet(OpenStaged(5));
    PatchFixture next = Fixture(6, 1);
    // Fixtures of different ids have different bytes, so the content is made equal by hand. This
    // must come before the status answer is built, as the offer has to describe the new bytes.
    next.files[0].bytes = booted.files[0].bytes;
    ServeStatus(next.StatusResponseJson());
    // The file is served although it should not be needed: a fetch would succeed, so the request
    // count at the end can tell a copy from a download.
    ServeFiles(next);

    FaultyFiles files;
    files.Hold("Copy", "/patches/6/");
    auto outcome = std::make_shared<Outcome>();
    Routine routine = Check(Entry::CheckAndDownload, outcome);
    RoutineHandle handle = engine.StartRoutine(routine);
    // Frames are stepped until the copy has been called; the next line then waits until the worker
    // is really held in it, so that the stop cannot come too early.
    ASSERT_TRUE(RunUntil([&] { return files.Calls("Copy") == 1; }));
    ASSERT_TRUE(files.WaitUntilHeld());

    handle.Stop();
    PatchRuntime::MarkBootSucceeded();
    EXPECT_TRUE(std::filesystem::is_directory(PatchStore::DirectoryFor(6)))
        << "the folder was pruned under a running copy";
    // The claim belongs to the running copy and not to the check, so it survives the stop. Without
    // it the folder could be deleted while the worker writes into it.
    EXPECT_TRUE(PatchRuntime::Store()->IsFolderInUse(6));

    files.LetGo();
    // The claim is given up some time after the copy ends, so it is polled with frames running and
    // not read at once.
    ASSERT_TRUE(RunUntil([&] { return !PatchRuntime::Store()->IsFolderInUse(6); }));
    EXPECT_EQ(outcome->calls, 0);
    EXPECT_EQ(server.RequestCount(UrlPath(next, next.files[0].path)), 0) << "the file came by copy";
}

}  // namespace
