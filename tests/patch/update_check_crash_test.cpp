// The update check killed at random moments. A child process runs full update checks of a signed
// five-file patch over and over against the loopback HTTPS server (the real client, real files,
// real signatures), unstaging the patch and dropping or damaging some of its files between checks
// so that every check downloads again with files in place; it is killed with SIGKILL at a random
// moment. After every kill the data folder must give a fresh start a state it can read, a pending
// patch in it must open whole, and a later check must finish the download fetching exactly the files
// that were not already in place and intact.
//
// The child is this test binary started anew (spawned, with the same test selected and its settings
// in the environment): a plain fork of a process whose server threads may hold locks in the TLS
// library or the allocator could leave the child stuck on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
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
#include "platform/system/files.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/frame_pump.h"
#include "tests/support/loopback_server.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace std::chrono_literals;
using Testing::PatchRuntimeAccess;
using Testing::Pattern;
using Testing::StatusHost;
using Testing::StatusPath;

namespace {

constexpr std::int64_t Version = 1000;
constexpr std::int32_t PatchId = 7;
constexpr int Runs = 24;
// Random kills land this long at most after the child's first check began: several checks.
constexpr int MaxKillDelayMillis = 1500;
// A file counts as big when the child reports a kill moment in the middle of its fetch.
constexpr std::int64_t BigFile = 1 << 20;
// How long the child runs on with the patch staged (as the game does while an update waits), and
// how soon after it said so a kill meant for that time lands.
constexpr auto StagedFor = 25ms;
constexpr int MaxStagedKillDelayMicros = 15000;

// What the child tells the parent through its pipe, one byte each.
constexpr char CheckBegins = 'r';
constexpr char BigFileHalfFetched = 'f';
constexpr char CheckDownloaded = 'd';

const char* const ChildData = "QUILLFEN_CRASH_CHILD_DATA";
const char* const ChildCa = "QUILLFEN_CRASH_CHILD_CA";
const char* const ChildConnectTo = "QUILLFEN_CRASH_CHILD_CONNECT_TO";
const char* const ChildPipe = "QUILLFEN_CRASH_CHILD_PIPE";
const char* const ChildRun = "QUILLFEN_CRASH_CHILD_RUN";

// The same in the parent and in every child: the signature is deterministic.
Testing::PatchFixture Fixture() {
    Testing::PatchFixture fixture;
    fixture.patchId = PatchId;
    fixture.baseVersionCode = Version;
    fixture.files = {{"code/Game.dll", Pattern(256 << 10, 1)},
                     {"aa/scenes/forest.bundle", Pattern(3 << 20, 2)},
                     {"aa/scenes/river.bundle", Pattern(3 << 19, 3)},
                     {"data/tables.bin", Pattern(640 << 10, 4)},
                     {"aa/ui.bundle", Pattern(2 << 20, 5)}};
    return fixture;
}

std::int64_t TotalBytes(const Testing::PatchFixture& fixture) {
    std::int64_t total = 0;
    for (const auto& file : fixture.files) total += static_cast<std::int64_t>(file.bytes.size());
    return total;
}

std::string StateText(std::int32_t pending) {
    return "{\"schema\":1,\"baseVersionCode\":" + std::to_string(Version) +
           ",\"activePatchId\":0,\"previousPatchId\":0,\"pendingPatchId\":" + std::to_string(pending) +
           ",\"bootAttempts\":0,\"rejectedPatchIds\":[]}";
}

std::string StateFile() {
    return PatchStore::Root() + "/state.json";
}

std::string FilePath(const Testing::FixtureFile& file) {
    return PatchStore::DirectoryFor(PatchId) + "/" + file.path;
}

bool InPlaceAndIntact(const Testing::FixtureFile& file) {
    const std::string path = FilePath(file);
    return std::filesystem::is_regular_file(path) && Testing::ReadFile(path) == file.bytes;
}

// The ".part" files in the patch folder, each with the time it was last written.
std::set<std::pair<std::string, std::filesystem::file_time_type>> PartialFiles() {
    std::set<std::pair<std::string, std::filesystem::file_time_type>> found;
    const std::string dir = PatchStore::DirectoryFor(PatchId);
    if (!std::filesystem::exists(dir)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".part")
            found.emplace(entry.path().string(), entry.last_write_time());
    return found;
}

std::shared_ptr<const PatchManifest> Base() {
    auto base = std::make_shared<PatchManifest>();
    base->schemaVersion = 1;
    base->channel = "internal-alpha";
    base->baseVersionCode = Version;
    return base;
}

// Takes the staged patch back out of the state, with the same atomic replacement the store uses, so
// that the next check of the same offer downloads it again.
void Unstage() {
    Platform::WriteFileAtomically(Platform::Files(), StateFile(), StateText(0));
}

// ---- The child ----

Platform::LogCapture* childLog = nullptr;

[[noreturn]] void ChildFails(const std::string& why) {
    std::cerr << "crash test child: " << why << std::endl;
    if (childLog)
        for (const auto& entry : childLog->Entries())
            std::cerr << "  " << Platform::LogLevelName(entry.level) << ": " << entry.text << std::endl;
    ::_exit(3);
}

void Tell(int pipe, char what) {
    if (::write(pipe, &what, 1) != 1) ::_exit(5);
}

// Checks until killed: each check downloads the patch (or finds it staged), then the patch is taken
// out of the state and a rotating share of its files is deleted or damaged.
[[noreturn]] void RunChild() {
    const int pipe = std::atoi(std::getenv(ChildPipe));
    const int run = std::atoi(std::getenv(ChildRun));
    std::vector<std::string> connectTo;
    std::stringstream entries(std::getenv(ChildConnectTo));
    for (std::string entry; std::getline(entries, entry, ';');) connectTo.push_back(entry);
    Platform::AppFolders::SetDataFolder(std::getenv(ChildData));
    const Testing::PatchFixture fixture = Fixture();
    Testing::EngineFixture engine(Platform::HttpClientSettings{std::getenv(ChildCa), connectTo});
    bool toldHalfFetched = false;
    Platform::LogCapture log;
    childLog = &log;
    const auto giveUpAt = std::chrono::steady_clock::now() + 120s;

    for (int round = 0; round < 1000; ++round) {
        log.Clear();
        PatchRuntimeAccess::Reset();
        PatchRuntimeWriter::PublishBase(Base(), PatchStore::Open(Version));
        std::shared_ptr<PatchDownloader> downloader;
        std::optional<PatchCheckResult> result;
        Text message;
        Platform::RoutineHandle check = engine.Start(PatchRuntime::CheckAndDownload(
            [&downloader](std::shared_ptr<PatchDownloader> started) { downloader = std::move(started); },
            [&result, &message](PatchCheckResult reported, Text text) {
                result = reported;
                message = std::move(text);
            }));
        Tell(pipe, CheckBegins);
        while (check.IsRunning()) {
            if (std::chrono::steady_clock::now() > giveUpAt) ChildFails("never killed");
            engine.Engine().StepFrame(Testing::FrameDelta);
            if (!toldHalfFetched && downloader && downloader->CurrentBytes() > 0) {
                // The file in hand is the one whose predecessors add up to the completed bytes.
                std::int64_t before = 0;
                for (const auto& file : fixture.files) {
                    const auto size = static_cast<std::int64_t>(file.bytes.size());
                    if (before == downloader->CompletedBytes()) {
                        if (size >= BigFile && downloader->CurrentBytes() < size / 2) {
                            Tell(pipe, BigFileHalfFetched);
                            toldHalfFetched = true;
                        }
                        break;
                    }
                    before += size;
                }
            }
            std::this_thread::sleep_for(200us);
        }
        // A check that begins on a staged patch finds nothing new; every other one downloads.
        const bool staged = PatchRuntime::Store()->State().pendingPatchId == PatchId;
        if (result != PatchCheckResult::Downloaded && !(round == 0 && result == PatchCheckResult::UpToDate))
            ChildFails("check ended with " + std::to_string(result ? static_cast<int>(*result) : -1) + " " +
                       message.value_or(""));
        if (!staged) ChildFails("the check did not stage the patch");
        Tell(pipe, CheckDownloaded);
        const auto stagedUntil = std::chrono::steady_clock::now() + StagedFor;
        while (std::chrono::steady_clock::now() < stagedUntil) {
            engine.Engine().StepFrame(Testing::FrameDelta);
            std::this_thread::sleep_for(1ms);
        }

        // The state first: the folder of a staged patch is never touched.
        Unstage();
        const int turn = round + run;
        for (std::size_t i = 0; i < fixture.files.size(); ++i) {
            const std::string path = FilePath(fixture.files[i]);
            if ((i + turn) % 2 == 0) {
                std::filesystem::remove(path);
            } else if (i == static_cast<std::size_t>(turn) % fixture.files.size()) {
                // Same length, one byte changed: only the hash tells.
                std::fstream damaged(path, std::ios::in | std::ios::out | std::ios::binary);
                damaged.seekp(static_cast<std::streamoff>(fixture.files[i].bytes.size() / 2));
                damaged.put(
                    static_cast<char>(fixture.files[i].bytes[fixture.files[i].bytes.size() / 2] ^ 0x5A));
            }
        }
    }
    ChildFails("ran out of rounds");
}

// ---- The parent ----

// The program (with its arguments) that runs this build's binaries: none on a native build; on a
// cross build the emulator, given as a CMake list by tests/patch/tests.cmake.
std::vector<std::string> EmulatorCommand() {
    std::vector<std::string> command;
#ifdef QUILLFEN_TEST_EMULATOR
    std::string_view rest = QUILLFEN_TEST_EMULATOR;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        command.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
#endif
    return command;
}

class Child {
public:
    Child(const std::string& dataFolder, const std::string& caFile, const std::vector<std::string>& connectTo,
          int run) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        readEnd_ = fds[0];
        // Only the write end reaches the child.
        ::fcntl(fds[1], F_SETFD, 0);

        std::string joined;
        for (const auto& entry : connectTo) joined += (joined.empty() ? "" : ";") + entry;
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
        environment.push_back(std::string(ChildData) + "=" + dataFolder);
        environment.push_back(std::string(ChildCa) + "=" + caFile);
        environment.push_back(std::string(ChildConnectTo) + "=" + joined);
        environment.push_back(std::string(ChildPipe) + "=" + std::to_string(fds[1]));
        environment.push_back(std::string(ChildRun) + "=" + std::to_string(run));
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // A cross build's binary cannot be started directly on the build machine: the child goes
        // through the same emulator that runs this test.
        std::vector<std::string> arguments = EmulatorCommand();
        arguments.push_back(self);
        arguments.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());

        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        // The child's test banner is noise; its standard error stays for sanitizer reports.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) throw std::runtime_error("posix_spawn failed");
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(readEnd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads what the child tells until `wanted` comes; false when it does not within `limit`.
    bool WaitFor(char wanted, std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            pollfd readable{readEnd_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
            char byte = 0;
            if (::read(readEnd_, &byte, 1) != 1) return false;  // the child is gone
            Count(byte);
            if (byte == wanted) return true;
        }
    }

    // Kills the child and gives its wait status.
    int Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        char byte = 0;
        while (::read(readEnd_, &byte, 1) == 1) Count(byte);
        return status;
    }

    int ChecksFinished() const { return checksFinished_; }

private:
    void Count(char byte) { checksFinished_ += byte == CheckDownloaded; }

    pid_t pid_ = -1;
    int readEnd_ = -1;
    int checksFinished_ = 0;
};

// The process-wide patch state is put back however the test ends.
struct RuntimeReset {
    RuntimeReset() { PatchRuntimeAccess::Reset(); }
    ~RuntimeReset() { PatchRuntimeAccess::Reset(); }
};

TEST(UpdateCheckCrashTest, KilledChecksLeaveAReadableStateAWholePendingPatchAndResumeWithoutRefetching) {
    if (std::getenv(ChildData)) RunChild();

    const unsigned seed = std::random_device{}();
    std::cout << "[ seed     ] " << seed << std::endl;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killDelayMillis(0, MaxKillDelayMillis);
    std::uniform_int_distribution<int> halfFetchedDelayMicros(0, 500);
    std::uniform_int_distribution<int> stagedDelayMicros(0, MaxStagedKillDelayMicros);

    const Testing::PatchFixture fixture = Fixture();
    Testing::TempFolder temp;
    const std::string data = temp / "data";
    RuntimeReset reset;
    Testing::TestAuthority authority;
    authority.WriteCertificate(temp / "ca.pem");
    // The children's server, and one for the parent's checks alone, whose log no late request of a
    // killed child can reach.
    Testing::LoopbackServer server(authority, {StatusHost(), QUILLFEN_ALLOWED_HOST_1});
    Testing::LoopbackServer resumeServer(authority, {StatusHost(), QUILLFEN_ALLOWED_HOST_1});
    for (Testing::LoopbackServer* each : {&server, &resumeServer}) {
        each->Serve(StatusPath(), fixture.StatusResponseJson(), "application/json");
        for (const auto& file : fixture.files)
            each->Serve("/patches/" + std::to_string(PatchId) + "/" + file.path, file.bytes);
    }
    Testing::EngineFixture engine(Platform::HttpClientSettings{temp / "ca.pem", resumeServer.ConnectTo()});
    const std::shared_ptr<const PatchManifest> base = Base();
    Platform::LogCapture log;

    // The first start of the app version, before any check.
    Platform::AppFolders::SetDataFolder(data);
    PatchStore::Open(Version);

    int killedStaged = 0;
    int killedMidFile = 0;
    int childChecks = 0;
    int refetched = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int run = 0; run < Runs; ++run) {
        SCOPED_TRACE(::testing::Message() << "run " << run);
        Platform::AppFolders::SetDataFolder(data);
        const auto partialBefore = PartialFiles();
        {
            Child child(data, temp / "ca.pem", server.ConnectTo(), run);
            // Of every four kills, two land anywhere, one in the middle of a big file's fetch and one
            // while the patch is staged.
            if (run % 4 == 2) {
                ASSERT_TRUE(child.WaitFor(BigFileHalfFetched)) << "the child never fetched a big file";
                std::this_thread::sleep_for(std::chrono::microseconds(halfFetchedDelayMicros(random)));
            } else if (run % 4 == 3) {
                ASSERT_TRUE(child.WaitFor(CheckDownloaded)) << "the child never finished a check";
                std::this_thread::sleep_for(std::chrono::microseconds(stagedDelayMicros(random)));
            } else {
                ASSERT_TRUE(child.WaitFor(CheckBegins)) << "the child never began a check";
                std::this_thread::sleep_for(std::chrono::milliseconds(killDelayMillis(random)));
            }
            const int status = child.Kill();
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the child ended by itself with " << status;
            childChecks += child.ChecksFinished();
        }
        // A ".part" file that this child wrote: the kill cut a fetch short.
        for (const auto& partial : PartialFiles())
            if (!partialBefore.contains(partial)) {
                ++killedMidFile;
                break;
            }

        // A fresh start reads the state as it stands: nothing reset, nothing logged.
        ASSERT_TRUE(std::filesystem::is_regular_file(StateFile())) << "state.json went missing";
        const std::string text = Testing::ReadFile(StateFile());
        const bool staged = text == StateText(PatchId);
        ASSERT_TRUE(staged || text == StateText(0)) << "not a state the check or the child writes: " << text;
        killedStaged += staged;
        {
            Platform::LogCapture startLog;
            auto store = PatchStore::Open(Version);
            EXPECT_EQ(store->State().pendingPatchId, staged ? PatchId : 0);
            EXPECT_TRUE(startLog.Entries().empty()) << startLog.Entries().front().text;
            EXPECT_EQ(Testing::ReadFile(StateFile()), text);
        }
        if (staged) {
            Text error;
            auto set = PatchSet::OpenPatch(base, PatchId, error);
            EXPECT_TRUE(set) << "the staged patch does not open: " << error.value_or("");
            EXPECT_EQ(error, std::nullopt);
            for (const auto& file : fixture.files) EXPECT_TRUE(InPlaceAndIntact(file)) << file.path;
        }

        // A later check, on a copy so that the next child goes on from the crash itself. A staged
        // patch is taken out of the state first, as the child does, so that the check downloads.
        Testing::TempFolder later;
        std::filesystem::copy(data + "/patches", later / "patches", std::filesystem::copy_options::recursive);
        Platform::AppFolders::SetDataFolder(later.Path());
        if (staged) Unstage();
        std::vector<std::string> expected = {"POST " + StatusPath()};
        for (const auto& file : fixture.files)
            if (!InPlaceAndIntact(file))
                expected.push_back("GET /patches/" + std::to_string(PatchId) + "/" + file.path);
        refetched += static_cast<int>(expected.size()) - 1;

        PatchRuntimeAccess::Reset();
        log.Clear();
        PatchRuntimeWriter::PublishBase(base, PatchStore::Open(Version));
        const std::size_t before = resumeServer.Requests().size();
        std::optional<PatchCheckResult> result;
        Text message;
        ASSERT_TRUE(engine.RunToEnd(PatchRuntime::CheckAndDownload(nullptr, [&](PatchCheckResult r, Text m) {
            result = r;
            message = std::move(m);
        })));
        PatchRuntimeAccess::Reset();
        EXPECT_EQ(result, PatchCheckResult::Downloaded) << message.value_or("");
        const std::vector<Platform::LogEntry> downloaded = {
            {Platform::LogLevel::Info, "[Patch] Patch " + std::to_string(PatchId) + " downloaded (" +
                                           std::to_string(TotalBytes(fixture)) + " bytes)"}};
        EXPECT_EQ(log.Entries(), downloaded);
        std::vector<std::string> requested;
        const auto requests = resumeServer.Requests();
        for (std::size_t i = before; i < requests.size(); ++i)
            requested.push_back(requests[i].method + " " + requests[i].path);
        EXPECT_EQ(requested, expected) << "only the files not already in place and intact are fetched";
        EXPECT_EQ(Testing::ReadFile(StateFile()), StateText(PatchId));
        for (const auto& file : fixture.files) EXPECT_TRUE(InPlaceAndIntact(file)) << file.path;
        EXPECT_TRUE(PartialFiles().empty());
        Text error;
        EXPECT_TRUE(PatchSet::OpenPatch(base, PatchId, error)) << error.value_or("");
        Platform::AppFolders::SetDataFolder(data);
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << "[ crashes  ] " << Runs << " kills in " << seconds << " s: " << killedStaged
              << " with the patch staged, " << killedMidFile << " in the middle of a file; " << childChecks
              << " checks finished by the children, " << refetched
              << " files fetched again by the later checks" << std::endl;
    EXPECT_GT(killedMidFile, 0) << "no kill landed in the middle of a file";
    EXPECT_GT(killedStaged, 0) << "no kill landed while the patch was staged";
}

}  // namespace
