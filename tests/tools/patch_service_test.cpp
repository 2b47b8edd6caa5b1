// The local patch service as a runner uses it: its executable started as a child process over a folder
// that the publisher filled, and the boot layer's real update check (real libcurl client trusting the
// service's CA file, with its connect-to entries) downloading, staging and opening the patch. The
// service's request log shows what each check fetched; faults are switched through its control file.
// Real time is held still by hand, so the download watchdog fires only when a test moves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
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
#include "platform/system/app_folders.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/frame_pump.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tools/patch_publisher.h"

// POSIX leaves this declaration to the program. posix_spawn takes the environment as an argument,
// so passing it on gives the child the same variables as the test process.
extern char** environ;

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// These texts are compared whole with the message a check reports: the first when the status
// request fails or is cut short, the second when a file does, the third when the watchdog ends a
// download. A wording change in the boot layer has to be repeated here.
const std::string StatusFailed =
    "Não conseguimos consultar a atualização. Confira sua conexão e tente novamente.";
const std::string DownloadFailed = "O download não terminou. Confira a conexão e tente novamente.";
const std::string Stalled = "O download parou de responder. Confira sua conexão e tente novamente.";
// The request log's form is method, URL and status, followed by " fault:" and the mode when a
// fault shaped the answer.
const std::string StatusLine = "POST " QUILLFEN_STATUS_URL " 200";
// Holds for patch 7 only; expectations about patch 9 spell out their own URLs.
const std::string FileBase = "https://" QUILLFEN_ALLOWED_HOST_2 "/patches/7/";

// The service's executable with `arguments`, its output going to files; stopped with SIGTERM.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::string& out, const std::string& err) {
        std::vector<std::string> line = {QUILLFEN_PATCH_SERVICE};
        line.insert(line.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // argv points into the strings of `line`, so `line` must stay unchanged and alive until
        // posix_spawn returns.
        for (std::string& argument : line) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns the error number itself. A pid_ of -1 marks that there is no
        // process, so Exited answers true and the destructor sends nothing.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_GT(pid_, 0) << "cannot start " << argv[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) Stop();
    }

    // Sends SIGTERM unless the process has ended already; its exit status.
    int Stop() {
        // Asking first keeps the status of a process that ended by itself. It also keeps kill from
        // ever getting a pid_ of -1, which would signal every process the user may signal.
        if (Exited()) return status_;
        ::kill(pid_, SIGTERM);
        return Wait();
    }
    // Waits for the process to end; one still running after `limit` fails the test and is killed.
    int Wait(std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Exited()) {
            if (std::chrono::steady_clock::now() > deadline) {
                // ADD_FAILURE records the failure without leaving the function, so the child is
                // still killed and reaped below it.
                ADD_FAILURE() << "the process did not end";
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                // The blocking waitpid has reaped the child, and its number may be used again by
                // the system; clearing pid_ keeps the destructor from signalling it.
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return status_;
    }
    // More than a query: the call that first sees the end reaps the child, stores its status and
    // clears pid_. Later calls answer true at once, and status_ keeps the value.
    bool Exited() {
        int status = 0;
        if (pid_ <= 0) return true;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // An exit with code 2 gives 2, while death by a signal gives -1. A service that does not
        // turn SIGTERM into a normal exit therefore cannot pass for one that returned 0.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return true;
    }

private:
    // Above zero only while there is a child that has not been reaped.
    pid_t pid_ = -1;
    int status_ = -1;
};

// A file that does not exist gives an empty list, because the stream fails on its first read.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream input(path);
    for (std::string line; std::getline(input, line);) lines.push_back(line);
    return lines;
}

// `result` stays empty when the routine ends without reporting, so comparing it with any
// PatchCheckResult fails instead of matching a default value.
struct Outcome {
    std::optional<PatchCheckResult> result;
    Text message;
    std::shared_ptr<PatchDownloader> downloader;
};

// Each test starts with patch 7 published. StartService has to come before Check, since it creates
// the engine that runs the routine, and PublishBase gives the runtime the base and store the check
// works on. Everything the tests and the service exchange, from port and log to control file, lies
// in `temp`.
class PatchServiceTest : public ::testing::Test {
protected:
    // An ASSERT inside Publish leaves only Publish, but googletest does not run the test body
    // after a fatal failure in the fixture's constructor.
    PatchServiceTest() {
        AppFolders::SetDataFolder(temp / "data");
        PatchRuntimeAccess::Reset();
        Publish(7, {{"code/Game.so", 4000}, {"aa/scene.bundle", 30000}, {"aa/art/logo.bundle", 20000}});
    }
    // A status other than 0 also reveals a service that crashed during the test, since Stop then
    // returns the status it ended with. Stop reaps the child, so the ChildProcess destructor has
    // nothing left to do.
    ~PatchServiceTest() override {
        engine.reset();
        if (service) {
            EXPECT_EQ(service->Stop(), 0) << ReadFile(temp / "service.err");
        }
        PatchRuntimeAccess::Reset();
    }

    void Publish(std::int32_t patchId, const std::vector<std::pair<std::string, std::size_t>>& files) {
        // Each patch gets its own content folder while all share the output folder. Patch 9
        // therefore does not pick up logo.bundle from patch 7, yet both lie side by side for the
        // service.
        const std::string content = temp / ("content" + std::to_string(patchId));
        for (const auto& [path, size] : files) WriteFile(content + "/" + path, Pattern(size, patchId));
        // The base content the patches are made for: the module, and a built-in catalog that checks
        // no bundle's CRC.
        PatchFixture base;
        base.patchId = 0;
        base.hotAssemblies = {"code/Game.so"};
        base.files = {{"code/Game.so", "base"}};
        const std::string baseManifest = base.WriteBaseContent(temp / "base");
        WriteFile(temp / "base/aa/catalog.json", R"({"format":1,"locations":[]})");
        std::ostringstream out, err;
        // Version code 1000 is the one PublishBase gives the client's manifest. For patch 7 the
        // base URL comes out as FileBase.
        ASSERT_EQ(Tools::PublishPatchCommand(
                      {"--content", content, "--patch-id", std::to_string(patchId), "--version-code", "1000",
                       "--channel", "internal-alpha", "--key", QUILLFEN_TEST_KEY_PATH, "--base-url",
                       "https://" QUILLFEN_ALLOWED_HOST_2 "/patches/" + std::to_string(patchId) + "/",
                       "--base-manifest", baseManifest, "--hot-assembly", "code/Game.so", "--out",
                       temp / "published"},
                      out, err),
                  0)
            << err.str();
    }

    // Starts the service and a client set up from what it reports: its CA file and the connect-to
    // lines it prints, once its port file is there.
    void StartService() {
        service.emplace(std::vector<std::string>{"--published", temp / "published", "--cert-dir",
                                                 temp / "certs", "--port-file", temp / "port", "--log",
                                                 temp / "requests.log", "--control", temp / "control"},
                        temp / "service.out", temp / "service.err");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // An early exit fails at once with the service's own error output instead of using up the
        // 20 seconds. The port file also tells that the connect-to lines can be read from the
        // output.
        while (!fs::exists(temp / "port")) {
            ASSERT_FALSE(service->Exited()) << ReadFile(temp / "service.err");
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service did not report its port";
            std::this_thread::sleep_for(10ms);
        }
        HttpClientSettings settings;
        settings.caFile = temp / "certs/ca.pem";
        // "connect-to " is 11 characters long, so substr(11) leaves just the entry for libcurl.
        for (const std::string& line : Lines(temp / "service.out"))
            if (line.starts_with("connect-to ")) settings.connectTo.push_back(line.substr(11));
        // Checked before the client is built: libcurl would look up the real host for any name
        // that has no entry.
        ASSERT_EQ(settings.connectTo.size(), 3u) << ReadFile(temp / "service.out");
        engine.emplace(settings);
        clock.emplace(engine->Engine(), 100);
    }

    // A fresh data folder with a base manifest for version 1000 and its store, published as the boot
    // driver publishes them.
    void PublishBase() {
        // The runtime lets go of the old state before its files are deleted. Without the empty
        // folder, a file finished in an earlier check would not be requested again, and the
        // expected requests would differ.
        PatchRuntimeAccess::Reset();
        fs::remove_all(temp / "data");
        auto manifest = std::make_shared<PatchManifest>();
        manifest->baseVersionCode = 1000;
        base = manifest;
        PatchRuntimeWriter::PublishBase(base, PatchStore::Open(1000));
    }

    // One update check run to its end. `during` is asked at every frame while the check runs, with the
    // downloader once there is one.
    Outcome Check(const std::function<void(PatchDownloader&)>& during = nullptr) {
        // The callbacks share ownership of the outcome, so what they write to stays alive as long
        // as the routine holds them.
        auto outcome = std::make_shared<Outcome>();
        Routine routine = PatchRuntime::CheckAndDownload(
            [outcome](std::shared_ptr<PatchDownloader> downloader) {
                outcome->downloader = std::move(downloader);
            },
            [outcome](PatchCheckResult result, Text message) {
                outcome->result = result;
                outcome->message = std::move(message);
            });
        RoutineHandle handle = engine->Start(std::move(routine));
        // `during` runs between frames, so it can move time or change faults while a download is
        // under way. It is no longer called once the routine has ended.
        engine->StepUntil([&] {
            if (during && outcome->downloader && handle.IsRunning()) during(*outcome->downloader);
            return !handle.IsRunning();
        });
        return *outcome;
    }

    // The request log's lines from `from` on.
    std::vector<std::string> Requests(std::size_t from = 0) const {
        // The log is read anew on each call. `from` is capped at its length, so a value past the
        // end gives an empty list rather than an invalid iterator.
        std::vector<std::string> lines = Lines(temp / "requests.log");
        return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())),
                                        lines.end());
    }

    // The control file, written whole and renamed into place as the service expects.
    void SetFaults(const std::string& text) {
        // The rename replaces any earlier control file, so the new text is the whole set of faults
        // and not an addition.
        WriteFile(temp / "control.tmp", text);
        fs::rename(temp / "control.tmp", temp / "control");
    }
    void ClearFaults() { fs::remove(temp / "control"); }

    // Declared first and so destroyed last: the folder outlives the service and the engine that
    // use it.
    TempFolder temp;
    std::optional<ChildProcess> service;
    std::optional<EngineFixture> engine;
    std::optional<ManualRealTime> clock;
    std::shared_ptr<const PatchManifest> base;
};

TEST_F(PatchServiceTest, APublishedPatchIsDownloadedStagedAndOpened) {
    StartService();
    PublishBase();
    Outcome outcome = Check();
    ASSERT_EQ(outcome.result, PatchCheckResult::Downloaded) << outcome.message.value_or("");
    // The patch is only pending after a download; the test opens it itself below.
    EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 7);

    Text error;
    auto set = PatchSet::OpenPatch(base, 7, error);
    ASSERT_TRUE(set) << error.value_or("");
    EXPECT_EQ(set->PatchId(), 7);
    EXPECT_EQ(set->Patch()->files->size(), 3u);
    EXPECT_EQ(ReadFile(set->LocalPath("aa/scene.bundle")), Pattern(30000, 7));

    // The order counts too: files are requested by path, not in the order they were given to
    // Publish.
    const std::vector<std::string> expected = {
        StatusLine,
        "GET " + FileBase + "aa/art/logo.bundle 200",
        "GET " + FileBase + "aa/scene.bundle 200",
        "GET " + FileBase + "code/Game.so 200",
    };
    EXPECT_EQ(Requests(), expected);
}

TEST_F(PatchServiceTest, TheNewestPatchForTheVersionIsOfferedAlsoWhenPublishedWhileServing) {
    StartService();
    PublishBase();
    // Published after the service started.
    Publish(9, {{"code/Game.so", 5000}, {"aa/scene.bundle", 30000}});
    ASSERT_EQ(Check().result, PatchCheckResult::Downloaded);
    EXPECT_EQ(PatchRuntime::Store()->State().pendingPatchId, 9);
    // No logo.bundle, since patch 9 was published with two files, and no request for patch 7,
    // although it is still in the folder.
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{
                  StatusLine, "GET https://" QUILLFEN_ALLOWED_HOST_2 "/patches/9/aa/scene.bundle 200",
                  "GET https://" QUILLFEN_ALLOWED_HOST_2 "/patches/9/code/Game.so 200"}));
}

TEST_F(PatchServiceTest, ASecondCheckFetchesOnlyWhatTheFirstDidNotFinish) {
    // Written before the service starts, so this also covers a control file that is already there,
    // with a comment line in it.
    SetFaults("# the second file of the manifest is cut short\naa/scene.bundle=truncate\n");
    StartService();
    PublishBase();
    Outcome first = Check();
    EXPECT_EQ(first.result, PatchCheckResult::Failed);
    EXPECT_EQ(first.message, DownloadFailed);
    // The check ends at the first file that fails, so code/Game.so is not requested.
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{StatusLine, "GET " + FileBase + "aa/art/logo.bundle 200",
                                        "GET " + FileBase + "aa/scene.bundle 200 fault:truncate"}));

    ClearFaults();
    // The log keeps growing, so its length here, three lines, marks where the second check begins.
    std::size_t seen = Requests().size();
    Outcome second = Check();
    EXPECT_EQ(second.result, PatchCheckResult::Downloaded) << second.message.value_or("");
    // PublishBase is not called in between, so the finished logo.bundle is kept. The cut file is
    // fetched again and the module for the first time.
    EXPECT_EQ(Requests(seen), (std::vector<std::string>{StatusLine, "GET " + FileBase + "aa/scene.bundle 200",
                                                        "GET " + FileBase + "code/Game.so 200"}));

    seen = Requests().size();
    // A patch that is downloaded and pending already counts as up to date, which costs one status
    // request and no file.
    EXPECT_EQ(Check().result, PatchCheckResult::UpToDate);
    EXPECT_EQ(Requests(seen), std::vector<std::string>{StatusLine});
}

TEST_F(PatchServiceTest, FaultsSwitchedWhileItRunsShapeTheAnswers) {
    enum class During { Nothing, MoveTimePastTheWatchdog, LiftTheFault };
    struct Case {
        std::string faults;
        During during;
        PatchCheckResult result;
        Text message;
        std::string lastRequest;
    };
    // An entry for one path wins over "files": with logo.bundle set to none, that file passes and
    // scene.bundle is the first one cut. When a stall is lifted, the same answer runs on to its
    // end, so the last log line still carries fault:stall.
    const std::vector<Case> cases = {
        {"status=error:503", During::Nothing, PatchCheckResult::Failed, StatusFailed,
         "POST " QUILLFEN_STATUS_URL " 503 fault:error"},
        {"status=truncate", During::Nothing, PatchCheckResult::Failed, StatusFailed,
         "POST " QUILLFEN_STATUS_URL " 200 fault:truncate"},
        {"files=error:404", During::Nothing, PatchCheckResult::Failed, DownloadFailed,
         "GET " + FileBase + "aa/art/logo.bundle 404 fault:error"},
        {"files=truncate\naa/art/logo.bundle=none", During::Nothing, PatchCheckResult::Failed, DownloadFailed,
         "GET " + FileBase + "aa/scene.bundle 200 fault:truncate"},
        {"code/Game.so=stall", During::MoveTimePastTheWatchdog, PatchCheckResult::Failed, Stalled,
         "GET " + FileBase + "code/Game.so 200 fault:stall"},
        {"code/Game.so=stall", During::LiftTheFault, PatchCheckResult::Downloaded, std::nullopt,
         "GET " + FileBase + "code/Game.so 200 fault:stall"},
    };
    StartService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        PublishBase();
        SetFaults(c.faults);
        // Many frames can see the download standing at 2000 bytes; the flag makes the action
        // happen once.
        bool acted = false;
        Outcome outcome = Check([&](PatchDownloader& downloader) {
            // A stalled answer holds after half of the 4000-byte module.
            if (c.during == During::Nothing || acted || downloader.CurrentBytes() != 2000) return;
            acted = true;
            if (c.during == During::MoveTimePastTheWatchdog) clock->Advance(46);
            if (c.during == During::LiftTheFault) ClearFaults();
        });
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.message, c.message);
        // Without this, a stall that never took hold would let the LiftTheFault case pass as an
        // ordinary download.
        EXPECT_EQ(acted, c.during != During::Nothing);
        // Lines of earlier cases are still in the log, so only the last one is compared.
        EXPECT_EQ(Requests().back(), c.lastRequest);
    }
}

TEST_F(PatchServiceTest, APortInUseIsRefused) {
    StartService();
    const std::string port = Lines(temp / "port").at(0);
    // The second process gets its own certificate folder and output files, so it leaves those of
    // the running service alone.
    ChildProcess second({"--published", temp / "published", "--cert-dir", temp / "certs2", "--port", port},
                        temp / "second.out", temp / "second.err");
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(ReadFile(temp / "second.err").find("cannot listen on 127.0.0.1:" + port), std::string::npos);
}

TEST(PatchServiceCommandLine, RefusesBadSettingsWithItsUsage) {
    TempFolder temp;
    fs::create_directories(temp / "published");
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string message;
    };
    // Code 2 is for arguments that are wrong in themselves, code 1 for well-formed ones that name
    // a folder that does not exist. Apart from the empty command line, each case is wrong in one
    // point, so the message belongs to that point.
    const std::vector<Case> cases = {
        {{}, 2, "--published is missing"},
        {{"--published", temp / "published"}, 2, "--cert-dir is missing"},
        {{"--published", temp / "published", "--cert-dir", temp / "c", "--fault", "files=explode"},
         2,
         "is not TARGET=MODE"},
        {{"--published", temp / "published", "--cert-dir", temp / "c", "--fault", "status=error:200"},
         2,
         "from 400 to 599"},
        {{"--published", temp / "absent", "--cert-dir", temp / "c"}, 1, "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Both output files are emptied at each start, so a message from the case before cannot
        // satisfy this one.
        ChildProcess process(c.arguments, temp / "out", temp / "err");
        EXPECT_EQ(process.Wait(), c.code);
        const std::string err = ReadFile(temp / "err");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // The usage text is expected only with code 2.
        if (c.code == 2) {
            EXPECT_NE(err.find("A development tool"), std::string::npos) << err;
        }
    }
}

}  // namespace
