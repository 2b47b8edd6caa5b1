// Update benchmark: whole update checks through PatchRuntime::CheckAndDownload, with the engine's
// real-time frame loop at 60 frames per second polling the HTTP client, against the loopback HTTPS
// server in a process of its own (it serves the patch files and answers the status request with a
// fixed body). The patches are signed at start with the development key.
//
//   quillfen-update-bench [--file-mib N] [--files N] [--small-files N] [--small-kib N]
//                         [--copy-mib N] [--memory-mib N] [--runs N] [--only LIST]
//                         [--server PATH] [--work DIR]
//
// Five measurements (--only takes a comma-separated list of their names):
//   bulk    a patch of --files files of --file-mib MiB (default 4 x 128) against the curl command
//           line doing `curl -o FILE`, `openssl dgst -sha256 FILE` and `sync FILE` for each file,
//           alternating (and swapping which side goes first) over the runs; throughput ratio
//           client / command line (target >= 0.85).
//   small   a patch of --small-files files of --small-kib KiB (default 1024 x 4): frames per file.
//   copy    a check whose offered patch holds one file of --copy-mib MiB (default 512) that the
//           booted patch holds intact, so it is copied, not fetched.
//   memory  peak resident memory of a fresh client process while one file of --memory-mib MiB
//           (default 512) downloads (VmHWM; target < 64 MiB), one process per run.
//   status  the status answer alone, a fresh client process per run: a plain answer (no update),
//           one announced at four times the 64 MiB limit and one of 1.25 times it sent in chunks
//           without a length: the step of the frame that reports the check (the refusal's: target
//           <= 1 ms), the longest step, and the peak resident memory.
// bulk, small and copy report the longest main-thread step (target <= 2 ms): the longest frame
// step of the engine, or the check's first step when that took longer, with the main thread's CPU
// time in it and how often it lost its core meanwhile, and how many steps before the report frame
// took over 4 ms.
//
// Medians over --runs runs (default 5). Each measurement deletes its folder in the work folder when
// done; the default work folder, a new one under the system's temporary folder, goes at the end. It never
// fails on a target: it exits non-zero only when a check or a transfer fails, a file comes out wrong, or the
// disk lacks room.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "build_settings.h"
#include "patch/patch_records.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/core/sha256.h"
#include "platform/engine/engine.h"
#include "platform/system/app_folders.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Bench;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using Milliseconds = std::chrono::duration<double, std::milli>;
using Testing::FixtureFile;
using Testing::PatchFixture;
using Testing::StatusHost;
using Testing::StatusPath;

constexpr int FramesPerSecond = 60;
constexpr std::int64_t BaseVersion = 1000;
const std::string StorageHost = QUILLFEN_ALLOWED_HOST_1;

// Warnings and worse go to standard error; the per-check info lines would drown the figures.
class QuietLog : public Platform::LogSink {
public:
    QuietLog() : previous_(Platform::Log::SetSink(this)) {}
    ~QuietLog() override { Platform::Log::SetSink(previous_); }
    void Write(Platform::LogLevel level, std::string_view text) override {
        if (level == Platform::LogLevel::Info) return;
        std::fprintf(stderr, "%s: %.*s\n", std::string(Platform::LogLevelName(level)).c_str(),
                     static_cast<int>(text.size()), text.data());
    }

private:
    Platform::LogSink* previous_;
};

// Pseudo-random bytes (no compression or zero-page shortcut helps either side), seeded per file.
class RandomBytes {
public:
    explicit RandomBytes(std::uint64_t seed)
        : state_(0x9E3779B97F4A7C15ull ^ (seed * 0xD1B54A32D192ED03ull)) {
        if (state_ == 0) state_ = 1;
    }
    void Fill(char* out, std::size_t size) {
        for (std::size_t i = 0; i < size; i += 8) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 7;
            state_ ^= state_ << 17;
            std::memcpy(out + i, &state_, std::min<std::size_t>(8, size - i));
        }
    }

private:
    std::uint64_t state_;
};

// Writes `size` pseudo-random bytes to `path` (creating its folder) and gives their SHA-256 text.
std::string MakeRandomFile(const std::string& path, std::uint64_t size, std::uint64_t seed) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create " + path);
    RandomBytes random(seed);
    Platform::Sha256Hasher hasher;
    std::vector<char> block(1 << 20);
    for (std::uint64_t written = 0; written < size;) {
        std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - written, block.size()));
        random.Fill(block.data(), chunk);
        hasher.Update(std::string_view(block.data(), chunk));
        if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) Fail("cannot write " + path);
        written += chunk;
    }
    ::close(fd);
    return Platform::LowerHex(hasher.Final());
}

std::uint64_t FreeBytes(const std::string& path) {
    struct statvfs stats {};
    if (::statvfs(path.c_str(), &stats) != 0) Fail("cannot read the free space of " + path);
    return static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
}

// Runs a program found on the path and waits for it; its standard output goes to `output` when
// given. Gives whether it exited with 0.
bool RunProgram(std::vector<std::string> args, std::string* output = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    pid_t pid;
    int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) ::close(pipeFds[1]);
    if (spawned != 0) {
        if (output) ::close(pipeFds[0]);
        Fail("cannot run " + args[0]);
    }
    if (output) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, static_cast<std::size_t>(got));
        ::close(pipeFds[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The loopback server in a process of its own: serves `folder` and answers the status path with
// the bytes of `statusFile`, with a certificate for the status host and the storage host.
std::vector<std::string> ServerArguments(const std::string& folder, const std::string& caFile,
                                         const std::string& statusFile) {
    return {"--answer", StatusPath(), statusFile, folder, caFile, StatusHost(), StorageHost};
}

Platform::HttpClientSettings ClientSettings(const std::string& caFile, int port) {
    const std::string to = ":443:127.0.0.1:" + std::to_string(port);
    return Platform::HttpClientSettings{caFile, {StatusHost() + to, StorageHost + to}};
}

std::shared_ptr<const PatchManifest> BaseManifest() {
    auto base = std::make_shared<PatchManifest>();
    base->baseVersionCode = BaseVersion;
    return base;
}

// A fresh store with no patch, booted from the base alone (the data folder's patches are deleted).
void PublishFreshStore() {
    std::filesystem::remove_all(PatchStore::Root());
    auto base = BaseManifest();
    PatchRuntimeWriter::PublishBase(base, PatchStore::Open(BaseVersion));
    PatchRuntimeWriter::PublishLoadedSet(PatchSet::BaseOnly(base));
}

// A store whose active patch is `bootedId`, already in its folder, and the set booted from it.
void PublishBootedPatch(std::int32_t bootedId, std::int32_t offeredId) {
    Testing::WriteFile(PatchStore::Root() + "/state.json",
                       "{\"schema\":1,\"baseVersionCode\":" + std::to_string(BaseVersion) +
                           ",\"activePatchId\":" + std::to_string(bootedId) +
                           ",\"previousPatchId\":0,\"pendingPatchId\":0,\"bootAttempts\":0,"
                           "\"rejectedPatchIds\":[]}");
    std::filesystem::remove_all(PatchStore::DirectoryFor(offeredId));
    auto base = BaseManifest();
    PatchRuntimeWriter::PublishBase(base, PatchStore::Open(BaseVersion));
    Text error;
    std::shared_ptr<const PatchSet> set = PatchSet::OpenPatch(base, bootedId, error);
    if (!set) Fail("cannot open the booted patch: " + error.value_or(""));
    PatchRuntimeWriter::PublishLoadedSet(set);
}

struct CheckRun {
    double seconds = 0;              // from the check's start to its report
    double longestStepMs = 0;        // the longest frame step, or the first step when longer
    double firstStepMs = 0;          // the check's first step (run when it is started, outside a frame)
    std::uint64_t frames = 0;        // frames until the report
    std::uint64_t longestFrame = 0;  // the frame of the longest step, counted from 1 (0: the first step)
    // The main thread's CPU time in the longest step, and how often the system took its core from it
    // meanwhile: a step much longer than its CPU time waited for a core, not for its own work.
    double longestStepCpuMs = 0;
    long longestStepPreempted = 0;
    // Steps over 4 ms but the last (the frame that stages the patch, which saves the store's state
    // with a flush to the device): how many, and how many of them lost the core at least once.
    int slowSteps = 0;
    int slowStepsPreempted = 0;
    double reportStepMs = 0;  // the step of the frame in which the check reported
};

// The main thread's CPU time (milliseconds) and involuntary context switches so far.
std::pair<double, long> ThreadUsage() {
    timespec cpu{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return {static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6, usage.ru_nivcsw};
}

std::string StepText(const CheckRun& run) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "longest step %.3f ms (frame %llu, %.3f ms on CPU, %ld times off it); %d steps over 4 ms before "
        "the last, %d of them off the CPU",
        run.longestStepMs, static_cast<unsigned long long>(run.longestFrame), run.longestStepCpuMs,
        run.longestStepPreempted, run.slowSteps, run.slowStepsPreempted);
    return text;
}

// One update check with the engine's real-time loop; fails unless it reports `expected`.
CheckRun RunCheck(Platform::Engine& engine, PatchCheckResult expected = PatchCheckResult::Downloaded) {
    engine.ResetStepTimes();
    bool reported = false;
    PatchCheckResult result = PatchCheckResult::Failed;
    Text message;
    CheckRun run;
    Clock::time_point reportedAt;
    const std::uint64_t framesBefore = engine.FrameCount();
    const auto started = Clock::now();
    Platform::RoutineHandle handle = engine.StartRoutine(
        PatchRuntime::CheckAndDownload(nullptr, [&](PatchCheckResult checkResult, Text checkMessage) {
            reported = true;
            result = checkResult;
            message = std::move(checkMessage);
            reportedAt = Clock::now();
        }));
    run.firstStepMs = Milliseconds(Clock::now() - started).count();
    // Sampled before each frame: which frame took longest (0 for the first step), and what the main
    // thread's usage did since the last sample (the frame's step; the sleep after it takes no CPU
    // and gives the core up of its own accord).
    auto usage = ThreadUsage();
    auto sample = [&] {
        const std::uint64_t frame = engine.FrameCount() - framesBefore;
        const double last = Milliseconds(engine.StepTimes().last).count();
        const auto now = ThreadUsage();
        if (reported && run.reportStepMs == 0) run.reportStepMs = std::max(last, 1e-6);
        if (frame > 0 && !reported && last > 4.0) {
            ++run.slowSteps;
            if (now.second > usage.second) ++run.slowStepsPreempted;
        }
        if (frame > 0 && last > run.longestStepMs) {
            run.longestStepMs = last;
            run.longestFrame = frame;
            run.longestStepCpuMs = now.first - usage.first;
            run.longestStepPreempted = now.second - usage.second;
        }
        usage = now;
    };
    engine.RunUntil(
        [&] {
            sample();
            return reported;
        },
        FramesPerSecond);
    run.frames = engine.FrameCount() - framesBefore;
    // The routine lets go of the check guard when it ends, in the frame of the report or the next.
    engine.RunUntil(
        [&] {
            sample();
            return !handle.IsRunning();
        },
        FramesPerSecond);
    run.seconds = Seconds(reportedAt - started).count();
    if (run.firstStepMs > run.longestStepMs) {
        run.longestStepMs = run.firstStepMs;
        run.longestFrame = 0;
        run.longestStepCpuMs = 0;
        run.longestStepPreempted = 0;
    }
    if (result != expected)
        Fail("the update check reported " + std::to_string(static_cast<int>(result)) + ", not " +
             std::to_string(static_cast<int>(expected)) + ": " + message.value_or("(no message)"));
    return run;
}

double Max(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

struct Options {
    std::uint64_t fileMiB = 128;
    int files = 4;
    int smallFiles = 1024;
    std::uint64_t smallKiB = 4;
    std::uint64_t copyMiB = 512;
    std::uint64_t memoryMiB = 512;
    int runs = 5;
    std::string only = "bulk,small,copy,memory,status";
    std::string server;
    std::string work;

    bool Wants(const std::string& name) const {
        return ("," + only + ",").find("," + name + ",") != std::string::npos;
    }
};

// A scenario's folder: what the server serves, the status answer, the CA file and the client's data.
struct Scenario {
    std::string dir;
    std::string served;
    std::string statusFile;
    std::string caFile;
    std::string data;

    explicit Scenario(const std::string& workDir, const std::string& name)
        : dir(workDir + "/" + name),
          served(dir + "/served"),
          statusFile(dir + "/status.json"),
          caFile(dir + "/ca.pem"),
          data(dir + "/data") {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(served);
        std::filesystem::create_directories(data);
        Platform::AppFolders::SetDataFolder(data);
    }
    ~Scenario() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    std::string ServedPath(const PatchFixture& fixture, const std::string& path) const {
        return served + "/patches/" + std::to_string(fixture.patchId) + "/" + path;
    }
    void WriteStatus(const PatchFixture& fixture) const {
        Testing::WriteFile(statusFile, fixture.StatusResponseJson());
    }
};

PatchFixture Fixture(std::int32_t patchId) {
    PatchFixture fixture;
    fixture.patchId = patchId;
    return fixture;
}

// The patch's file as a fixture entry that carries the digest and size in place of the bytes.
FixtureFile ListedFile(const std::string& path, const std::string& sha256, std::uint64_t size) {
    return FixtureFile{path, {}, sha256, static_cast<std::int64_t>(size)};
}

void RunBulk(const Options& options, const std::string& work, Platform::Engine& engine) {
    Scenario scenario(work, "bulk");
    const std::uint64_t size = options.fileMiB << 20;
    const double totalMiB = static_cast<double>(options.fileMiB) * options.files;
    PatchFixture fixture = Fixture(1);
    for (int i = 0; i < options.files; ++i) {
        const std::string path = "aa/bulk/part-" + std::to_string(i) + ".bundle";
        fixture.files.push_back(
            ListedFile(path, MakeRandomFile(scenario.ServedPath(fixture, path), size, i + 1), size));
    }
    scenario.WriteStatus(fixture);
    ServerProcess server(options.server,
                         ServerArguments(scenario.served, scenario.caFile, scenario.statusFile));
    Platform::HttpClient client(ClientSettings(scenario.caFile, server.port));
    Platform::ScopedHttpClient useClient(client);
    const std::string curlDir = scenario.dir + "/curl";
    std::filesystem::create_directories(curlDir);

    std::printf("\nbulk: %d files of %llu MiB (%.0f MiB), %d runs\n", options.files,
                static_cast<unsigned long long>(options.fileMiB), totalMiB, options.runs);
    std::vector<double> clientSeconds, curlSeconds, steps;
    for (int run = 0; run < options.runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            const bool clientSide = (side == 0) == (run % 2 == 0);
            if (clientSide) {
                PublishFreshStore();
                ::sync();
                CheckRun r = RunCheck(engine);
                clientSeconds.push_back(r.seconds);
                steps.push_back(r.longestStepMs);
                std::printf("run %d client: %7.3f s  %7.1f MiB/s  %5llu frames  %s\n", run + 1, r.seconds,
                            totalMiB / r.seconds, static_cast<unsigned long long>(r.frames),
                            StepText(r).c_str());
                for (const FixtureFile& file : fixture.files) {
                    const std::string placed = PatchStore::DirectoryFor(fixture.patchId) + "/" + file.path;
                    if (std::filesystem::file_size(placed) != size) Fail("wrong size: " + placed);
                    if (run == 0 && !SameContent(scenario.ServedPath(fixture, file.path), placed))
                        Fail("wrong content: " + placed);
                }
                std::filesystem::remove_all(PatchStore::Root());
            } else {
                std::filesystem::remove_all(curlDir);
                std::filesystem::create_directories(curlDir);
                ::sync();
                const auto started = Clock::now();
                for (std::size_t i = 0; i < fixture.files.size(); ++i) {
                    const FixtureFile& file = fixture.files[i];
                    const std::string out = curlDir + "/" + std::to_string(i) + ".bin";
                    if (!RunProgram({"curl", "-sS", "--fail", "--noproxy", "*", "--cacert", scenario.caFile,
                                     "--connect-to",
                                     StorageHost + ":443:127.0.0.1:" + std::to_string(server.port), "-o", out,
                                     fixture.UrlFor(file.path)}))
                        Fail("curl failed");
                    std::string digest;
                    if (!RunProgram({"openssl", "dgst", "-sha256", out}, &digest)) Fail("openssl failed");
                    if (digest.find(*file.sha256) == std::string::npos) Fail("curl: wrong digest of " + out);
                    if (!RunProgram({"sync", out})) Fail("sync failed");
                }
                const double s = Seconds(Clock::now() - started).count();
                curlSeconds.push_back(s);
                std::printf("run %d curl:   %7.3f s  %7.1f MiB/s\n", run + 1, s, totalMiB / s);
            }
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(curlDir);
    const double clientMedian = Median(clientSeconds), curlMedian = Median(curlSeconds);
    std::printf("bulk median client: %.3f s (%.1f MiB/s)\n", clientMedian, totalMiB / clientMedian);
    std::printf("bulk median curl:   %.3f s (%.1f MiB/s)\n", curlMedian, totalMiB / curlMedian);
    std::printf("bulk throughput ratio client/curl: %.3f (target >= 0.85)\n", curlMedian / clientMedian);
    std::printf("bulk longest main-thread step: %.3f ms (median of runs %.3f ms; target <= 2 ms)\n",
                Max(steps), Median(steps));
}

void RunSmall(const Options& options, const std::string& work, Platform::Engine& engine) {
    Scenario scenario(work, "small");
    const std::size_t size = static_cast<std::size_t>(options.smallKiB << 10);
    PatchFixture fixture = Fixture(1);
    std::string bytes(size, '\0');
    for (int i = 0; i < options.smallFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "aa/small/g%02d/f%04d.bin", i / 64, i);
        RandomBytes(1000 + i).Fill(bytes.data(), bytes.size());
        Testing::WriteFile(scenario.ServedPath(fixture, name), bytes);
        fixture.files.push_back(ListedFile(name, PatchSet::HashHex(bytes), size));
    }
    scenario.WriteStatus(fixture);
    ServerProcess server(options.server,
                         ServerArguments(scenario.served, scenario.caFile, scenario.statusFile));
    Platform::HttpClient client(ClientSettings(scenario.caFile, server.port));
    Platform::ScopedHttpClient useClient(client);

    std::printf("\nsmall: %d files of %llu KiB, %d runs\n", options.smallFiles,
                static_cast<unsigned long long>(options.smallKiB), options.runs);
    std::vector<double> seconds, framesPerFile, steps;
    for (int run = 0; run < options.runs; ++run) {
        PublishFreshStore();
        ::sync();
        CheckRun r = RunCheck(engine);
        const double perFile = static_cast<double>(r.frames) / options.smallFiles;
        seconds.push_back(r.seconds);
        framesPerFile.push_back(perFile);
        steps.push_back(r.longestStepMs);
        std::printf("run %d: %7.3f s  %6llu frames  %.2f frames per file  %s\n", run + 1, r.seconds,
                    static_cast<unsigned long long>(r.frames), perFile, StepText(r).c_str());
        if (run == 0)
            for (const FixtureFile& file : fixture.files)
                if (!SameContent(scenario.ServedPath(fixture, file.path),
                                 PatchStore::DirectoryFor(fixture.patchId) + "/" + file.path))
                    Fail("wrong content: " + file.path);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(PatchStore::Root());
    std::printf("small median: %.3f s total, %.2f frames per file (%.1f ms per file)\n", Median(seconds),
                Median(framesPerFile), Median(seconds) * 1000.0 / options.smallFiles);
    std::printf("small longest main-thread step: %.3f ms (median of runs %.3f ms; target <= 2 ms)\n",
                Max(steps), Median(steps));
}

void RunCopy(const Options& options, const std::string& work, Platform::Engine& engine) {
    Scenario scenario(work, "copy");
    const std::uint64_t size = options.copyMiB << 20;
    const std::string path = "aa/large/world.bundle";
    // The booted patch, as a download leaves its folder, and the offered one listing the same file.
    PatchFixture booted = Fixture(1);
    const std::string bootedDir = PatchStore::DirectoryFor(booted.patchId);
    booted.files.push_back(ListedFile(path, MakeRandomFile(bootedDir + "/" + path, size, 77), size));
    Testing::WriteFile(bootedDir + "/manifest.sig", booted.Signature());
    Testing::WriteFile(bootedDir + "/manifest.json", booted.ManifestJson());
    PatchFixture offered = Fixture(2);
    offered.files = booted.files;
    // Nothing is served but the status answer: a fetch instead of the copy would fail the check.
    scenario.WriteStatus(offered);
    ServerProcess server(options.server,
                         ServerArguments(scenario.served, scenario.caFile, scenario.statusFile));
    Platform::HttpClient client(ClientSettings(scenario.caFile, server.port));
    Platform::ScopedHttpClient useClient(client);

    std::printf("\ncopy: one file of %llu MiB from the booted patch, %d runs\n",
                static_cast<unsigned long long>(options.copyMiB), options.runs);
    std::vector<double> seconds, steps;
    for (int run = 0; run < options.runs; ++run) {
        PublishBootedPatch(booted.patchId, offered.patchId);
        ::sync();
        CheckRun r = RunCheck(engine);
        seconds.push_back(r.seconds);
        steps.push_back(r.longestStepMs);
        std::printf("run %d: %7.3f s  %5llu frames  %s\n", run + 1, r.seconds,
                    static_cast<unsigned long long>(r.frames), StepText(r).c_str());
        const std::string copied = PatchStore::DirectoryFor(offered.patchId) + "/" + path;
        if (run == 0 && !SameContent(bootedDir + "/" + path, copied)) Fail("wrong content: " + copied);
        std::fflush(stdout);
    }
    std::printf("copy median: %.3f s\n", Median(seconds));
    std::printf("copy longest main-thread step: %.3f ms (median of runs %.3f ms; target <= 2 ms)\n",
                Max(steps), Median(steps));
}

// A value in KiB from /proc/self/status (VmHWM: the peak resident memory).
std::uint64_t StatusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
    return 0;
}

// The memory measurement's client side, in a process of its own: one check against the server
// already running on `port`, with the scenario's folder `dir`.
int MeasureMemoryChild(const std::string& dir, int port) {
    QuietLog quiet;
    Platform::Engine engine;
    Platform::AppFolders::SetDataFolder(dir + "/data");
    Platform::HttpClient client(ClientSettings(dir + "/ca.pem", port));
    Platform::ScopedHttpClient useClient(client);
    PublishFreshStore();
    const std::uint64_t before = StatusKiB("VmHWM");
    CheckRun r = RunCheck(engine);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("before %llu hwm %llu maxrss %ld seconds %.3f step %.3f\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(StatusKiB("VmHWM")),
                usage.ru_maxrss, r.seconds, r.longestStepMs);
    return 0;
}

// The status measurement's client side, in a process of its own: one check against the server
// already running on `port`, which answers the status request as the run's case says.
int MeasureStatusChild(const std::string& dir, int port, PatchCheckResult expected) {
    QuietLog quiet;
    Platform::Engine engine;
    Platform::AppFolders::SetDataFolder(dir + "/data");
    Platform::HttpClient client(ClientSettings(dir + "/ca.pem", port));
    Platform::ScopedHttpClient useClient(client);
    PublishFreshStore();
    const std::uint64_t before = StatusKiB("VmHWM");
    CheckRun r = RunCheck(engine, expected);
    std::printf("before %llu hwm %llu seconds %.3f report %.3f longest %.3f\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(StatusKiB("VmHWM")),
                r.seconds, r.reportStepMs, r.longestStepMs);
    return 0;
}

void RunStatus(const Options& options, const std::string& work, const std::string& self) {
    Scenario scenario(work, "status");
    Testing::WriteFile(scenario.statusFile, "{\"result\":{}}");
    struct Case {
        std::string name;
        std::vector<std::string> serve;  // the server's options for the status path
        PatchCheckResult result;
    };
    const std::uint64_t limit = PatchRuntime::StatusSizeLimit;
    const Case cases[] = {
        {"a plain answer (no update)",
         {"--answer", StatusPath(), scenario.statusFile},
         PatchCheckResult::UpToDate},
        {"announced at 256 MiB",
         {"--flood", StatusPath(), std::to_string(4 * limit)},
         PatchCheckResult::Failed},
        {"80 MiB in chunks, no length",
         {"--flood-chunked", StatusPath(), std::to_string(limit + limit / 4)},
         PatchCheckResult::Failed},
    };
    std::printf(
        "\nstatus: the status answer alone against the %llu MiB limit, a fresh client process per run, "
        "%d runs\n",
        static_cast<unsigned long long>(limit >> 20), options.runs);
    double plainReport = 0;
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.serve;
        for (const std::string& rest : {scenario.served, scenario.caFile, StatusHost(), StorageHost})
            arguments.push_back(rest);
        ServerProcess server(options.server, arguments);
        std::vector<double> reports, longest, peaks, grown;
        for (int run = 0; run < options.runs; ++run) {
            std::filesystem::remove_all(scenario.data);
            std::string output;
            if (!RunProgram({self, "--measure-status", scenario.dir, std::to_string(server.port),
                             std::to_string(static_cast<int>(c.result))},
                            &output))
                Fail("the status measurement failed: " + output);
            unsigned long long before = 0, hwm = 0;
            double seconds = 0, report = 0, step = 0;
            if (std::sscanf(output.c_str(), "before %llu hwm %llu seconds %lf report %lf longest %lf",
                            &before, &hwm, &seconds, &report, &step) != 5)
                Fail("unexpected output of the status measurement: " + output);
            reports.push_back(report);
            longest.push_back(step);
            peaks.push_back(static_cast<double>(hwm) / 1024.0);
            grown.push_back(static_cast<double>(hwm - before) / 1024.0);
        }
        const double report = Median(reports);
        if (plainReport == 0) plainReport = report;
        std::printf(
            "%-28s the report's frame %7.3f ms (median; %.1fx the plain answer's), longest step %7.3f ms, "
            "peak resident %6.1f MiB at most, %6.1f MiB above the start of the check\n",
            c.name.c_str(), report, report / plainReport, Max(longest), Max(peaks), Max(grown));
        std::fflush(stdout);
    }
}

void RunMemory(const Options& options, const std::string& work, const std::string& self) {
    Scenario scenario(work, "memory");
    const std::uint64_t size = options.memoryMiB << 20;
    PatchFixture fixture = Fixture(1);
    const std::string path = "aa/large/world.bundle";
    fixture.files.push_back(
        ListedFile(path, MakeRandomFile(scenario.ServedPath(fixture, path), size, 99), size));
    scenario.WriteStatus(fixture);
    ServerProcess server(options.server,
                         ServerArguments(scenario.served, scenario.caFile, scenario.statusFile));

    std::printf("\nmemory: one file of %llu MiB, a fresh client process per run, %d runs\n",
                static_cast<unsigned long long>(options.memoryMiB), options.runs);
    std::vector<double> peaks;
    for (int run = 0; run < options.runs; ++run) {
        std::filesystem::remove_all(scenario.data);
        ::sync();
        std::string output;
        if (!RunProgram({self, "--measure-memory", scenario.dir, std::to_string(server.port)}, &output))
            Fail("the memory measurement failed: " + output);
        unsigned long long before = 0, hwm = 0;
        long maxrss = 0;
        double seconds = 0, step = 0;
        if (std::sscanf(output.c_str(), "before %llu hwm %llu maxrss %ld seconds %lf step %lf", &before, &hwm,
                        &maxrss, &seconds, &step) != 5)
            Fail("unexpected output of the memory measurement: " + output);
        // VmHWM is the figure: maxrss also counts what the spawning process held before the child's exec.
        const double peakMiB = static_cast<double>(hwm) / 1024.0;
        peaks.push_back(peakMiB);
        std::printf(
            "run %d: %7.3f s  peak resident (VmHWM) %.1f MiB, %.1f MiB before the check (maxrss %.1f MiB)  "
            "longest step %.3f ms\n",
            run + 1, seconds, peakMiB, before / 1024.0, maxrss / 1024.0, step);
        std::fflush(stdout);
    }
    std::printf(
        "memory peak resident of the client process: %.1f MiB at most, median %.1f MiB (target < 64 MiB)\n",
        Max(peaks), Median(peaks));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    if (argc == 5 && std::string(argv[1]) == "--measure-status") {
        try {
            return MeasureStatusChild(argv[2], std::stoi(argv[3]),
                                      static_cast<PatchCheckResult>(std::stoi(argv[4])));
        } catch (const std::exception& e) {
            std::printf("failed: %s\n", e.what());
            return 1;
        }
    }
    if (argc == 4 && std::string(argv[1]) == "--measure-memory") {
        try {
            return MeasureMemoryChild(argv[2], std::stoi(argv[3]));
        } catch (const std::exception& e) {
            std::printf("failed: %s\n", e.what());
            return 1;
        }
    }

    Options options;
    options.server = (std::filesystem::path(self).parent_path() / "quillfen-serve-folder").string();
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "missing value for %s\n", flag.c_str());
            return 2;
        }
        const std::string value = argv[i + 1];
        if (flag == "--file-mib")
            options.fileMiB = std::stoull(value);
        else if (flag == "--files")
            options.files = std::max(1, std::stoi(value));
        else if (flag == "--small-files")
            options.smallFiles = std::max(1, std::stoi(value));
        else if (flag == "--small-kib")
            options.smallKiB = std::stoull(value);
        else if (flag == "--copy-mib")
            options.copyMiB = std::stoull(value);
        else if (flag == "--memory-mib")
            options.memoryMiB = std::stoull(value);
        else if (flag == "--runs")
            options.runs = std::max(1, std::stoi(value));
        else if (flag == "--only")
            options.only = value;
        else if (flag == "--server")
            options.server = value;
        else if (flag == "--work")
            options.work = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }

    std::string work = options.work;
    if (work.empty()) {
        work = NewWorkFolder("quillfen-update-bench");
    } else {
        std::filesystem::create_directories(work);
    }
    work = std::filesystem::canonical(work).string();

    int exitCode = 0;
    try {
        // The largest scenario on disk at once (each deletes its folder when done), and some room.
        const std::uint64_t MiB = 1 << 20;
        std::uint64_t needed = 0;
        if (options.Wants("bulk")) needed = std::max(needed, 3 * options.fileMiB * options.files * MiB);
        if (options.Wants("small"))
            needed = std::max(needed, 3 * options.smallKiB * 1024 * options.smallFiles);
        if (options.Wants("copy")) needed = std::max(needed, 2 * options.copyMiB * MiB);
        if (options.Wants("memory")) needed = std::max(needed, 2 * options.memoryMiB * MiB);
        needed += 256 * MiB;
        const std::uint64_t free = FreeBytes(work);
        std::printf("work folder %s: %.0f MiB free, %.0f MiB needed\n", work.c_str(),
                    static_cast<double>(free) / MiB, static_cast<double>(needed) / MiB);
        if (free < needed) Fail("not enough free disk space in " + work);
        std::printf("update checks through CheckAndDownload, frames at %d per second in real time\n",
                    FramesPerSecond);

        QuietLog quiet;
        Platform::Engine engine;
        if (options.Wants("bulk")) RunBulk(options, work, engine);
        if (options.Wants("small")) RunSmall(options, work, engine);
        if (options.Wants("copy")) RunCopy(options, work, engine);
        PatchRuntimeWriter::PublishLoadedSet(nullptr);
        if (options.Wants("memory")) RunMemory(options, work, self);
        if (options.Wants("status")) RunStatus(options, work, self);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        exitCode = 1;
    }
    if (options.work.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(work, ignored);
    }
    return exitCode;
}
