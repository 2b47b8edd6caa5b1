// Hot code load benchmark: the whole HotCodeLoader::Load of a module carried by a signed patch (the
// read into a sealed memory file, its SHA-256, the system loader with symbols bound at once, the
// module's table) against its floor (bench/hot_code_floor.cpp: the kernel's copy into a sealed memory
// file and a hash over a mapping of it, with nothing of the boot layer), at module sizes of 1, 16, 64
// and 256 MiB.
//
//   quillfen-hot-code-bench [--samples N] [--sizes MIB,MIB,...] [--work DIR]
//
// A loaded module stays for the life of its process, so every sample runs in a fresh process of its
// own: --samples of each side (default 7) per size, alternating and swapping which goes first, after
// one warm-up of each that fills the page cache. Per size it reports the medians and their ratio
// (load / floor), the longest main-thread step of the loads apart from the step that opens the module
// (and that step, beside the floor's own open of the same file), and the peak resident memory of both
// sides. It never fails on a figure: it exits non-zero only when a side fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "boot/hot_code_loader.h"
#include "patch/patch_records.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/engine/engine.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Bench;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr std::int32_t PatchId = 1;
const std::string ModulePath = "code/Big.so";

// Warnings and worse go to standard error; the load's info line would mix with the figures.
class QuietLog : public Platform::LogSink {
public:
    QuietLog() : previous_(Platform::Log::SetSink(this)) {}
    ~QuietLog() override { Platform::Log::SetSink(previous_); }
    void Write(Platform::LogLevel level, std::string_view text) override {
        if (level != Platform::LogLevel::Info)
            std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }

private:
    Platform::LogSink* previous_;
};

std::shared_ptr<const PatchManifest> BaseManifest() {
    auto manifest = ReadRecord<PatchManifest>(
        "{\"schemaVersion\":1,\"channel\":\"internal-alpha\",\"baseVersionCode\":1000,\"patchId\":0,"
        "\"hotAssemblies\":[],\"aotMetadata\":[]}");
    if (!manifest) Fail("base manifest");
    return manifest;
}

// The peak of this process's own memory in KiB (VmHWM): getrusage's figure would carry over the
// peak of the benchmark's parent process, which holds the module's bytes while it writes the patch.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The CPU time this thread has used.
Milliseconds ThreadCpu() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return Milliseconds(static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6);
}

// One whole load in this process: "<milliseconds> <longest main-thread step but the open's> <the CPU
// time of that step> <the open's step> <peak resident KiB>", the steps in milliseconds. The open's
// step is the one after which the module is there. Frames follow each other half a millisecond
// apart, so that the main thread notices the worker's end at once without taking a core from it.
int MeasureLoad(const std::string& work) {
    QuietLog quiet;
    Platform::AppFolders::SetDataFolder(work + "/data");
    Text error;
    auto set = PatchSet::OpenPatch(BaseManifest(), PatchId, error);
    if (!set) Fail("cannot open the patch: " + error.value_or(""));

    Platform::Engine engine;
    Text failure;
    const auto started = Clock::now();
    const Milliseconds cpuStarted = ThreadCpu();
    Platform::RoutineHandle load = engine.StartRoutine(
        HotCodeLoader::Load(set, [&failure](std::string text) { failure = std::move(text); }));
    Milliseconds longest = Clock::now() - started;  // the routine's first step
    Milliseconds longestCpu = ThreadCpu() - cpuStarted;
    Milliseconds openStep{0};
    while (load.IsRunning()) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const auto stepStarted = Clock::now();
        const Milliseconds cpuBefore = ThreadCpu();
        engine.StepFrame(1.0f / 60.0f);
        const Milliseconds step = Clock::now() - stepStarted;
        if (openStep.count() == 0 && !HotCodeLoader::Loaded().empty()) {
            openStep = step;
        } else if (step > longest) {
            longest = step;
            longestCpu = ThreadCpu() - cpuBefore;
        }
    }
    const Milliseconds whole = Clock::now() - started;
    if (failure) Fail("the load failed: " + *failure);
    if (HotCodeLoader::Loaded().size() != 1 || HotCodeLoader::Loaded()[0]->Name() != "Bench.Big")
        Fail("the load did not give the module");
    std::printf("%.3f %.3f %.3f %.3f %ld\n", whole.count(), longest.count(), longestCpu.count(),
                openStep.count(), PeakKiB());
    return 0;
}

// The numbers a child printed on its standard output (at most five).
std::array<double, 5> RunChild(const std::vector<std::string>& arguments, int expected) {
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) Fail("cannot start " + arguments[0]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::array<double, 5> values{};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lf %lf %lf %lf %lf", &values[0], &values[1], &values[2], &values[3],
                    &values[4]) < expected)
        Fail("a sample of " + arguments[0] + " failed: " + output);
    return values;
}

double Largest(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    if (argc == 3 && std::string(argv[1]) == "--measure-load") return MeasureLoad(argv[2]);

    int samples = 7;
    std::vector<int> sizes = {1, 16, 64, 256};
    std::string work;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "missing value for %s\n", flag.c_str());
            return 2;
        }
        if (flag == "--samples") {
            samples = std::max(1, std::stoi(argv[i + 1]));
        } else if (flag == "--sizes") {
            sizes.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoi(size));
        } else if (flag == "--work") {
            work = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    const bool ownWork = work.empty();
    if (ownWork) work = NewWorkFolder("quillfen-hot-code-bench");

    std::printf(
        "hot code load of a module carried by a patch against its floor (kernel copy into a sealed "
        "memory file, SHA-256 over a mapping), %d samples of each side per size, each in a fresh "
        "process\n",
        samples);
    std::printf("%8s %10s %10s %6s %14s %12s %10s %10s %10s %10s\n", "module", "load ms", "floor ms", "ratio",
                "longest step", "(on CPU)", "open step", "floor open", "load RSS", "floor RSS");
    for (int mebibytes : sizes) {
        const std::string module =
            std::string(QUILLFEN_BENCH_MODULE_DIR) + "/libqf_bench_" + std::to_string(mebibytes) + ".so";
        // The patch that carries the module, signed with the development key, where the store keeps it.
        std::filesystem::remove_all(work + "/data");
        Platform::AppFolders::SetDataFolder(work + "/data");
        {
            Testing::PatchFixture patch;
            patch.patchId = PatchId;
            patch.hotAssemblies = {ModulePath};
            patch.files = {{ModulePath, Testing::ReadFile(module)}};
            patch.WriteFolder(PatchStore::DirectoryFor(PatchId));
        }
        const std::string onDisk = PatchStore::DirectoryFor(PatchId) + "/" + ModulePath;
        const double fileMiB = static_cast<double>(std::filesystem::file_size(onDisk)) / (1 << 20);

        const std::vector<std::string> load = {self, "--measure-load", work};
        const std::vector<std::string> floor = {QUILLFEN_BENCH_FLOOR, onDisk};
        RunChild(load, 5);  // warm-up: the page cache holds the file for both sides
        RunChild(floor, 3);
        std::vector<double> loads, floors, steps, stepCpus, openSteps, floorOpens, loadRss, floorRss;
        for (int i = 0; i < samples; ++i) {
            const bool loadFirst = i % 2 == 0;
            const auto first = RunChild(loadFirst ? load : floor, loadFirst ? 5 : 3);
            const auto second = RunChild(loadFirst ? floor : load, loadFirst ? 3 : 5);
            const auto& loaded = loadFirst ? first : second;
            const auto& floored = loadFirst ? second : first;
            loads.push_back(loaded[0]);
            steps.push_back(loaded[1]);
            stepCpus.push_back(loaded[2]);
            openSteps.push_back(loaded[3]);
            loadRss.push_back(loaded[4] / 1024);
            floors.push_back(floored[0]);
            floorOpens.push_back(floored[1]);
            floorRss.push_back(floored[2] / 1024);
        }
        const double loadMedian = Median(loads);
        const double floorMedian = Median(floors);
        const auto longest = std::max_element(steps.begin(), steps.end()) - steps.begin();
        std::printf(
            "%5.0f MiB %10.3f %10.3f %6.2f %11.3f ms (%6.3f ms) %7.3f ms %7.3f ms %6.1f MiB %6.1f MiB\n",
            fileMiB, loadMedian, floorMedian, loadMedian / floorMedian, steps[longest], stepCpus[longest],
            Median(openSteps), Median(floorOpens), Largest(loadRss), Largest(floorRss));
        std::fflush(stdout);
    }
    std::printf(
        "load and floor: medians; longest step: the largest of every sample's longest main-thread "
        "step but the one that opens the module, with the main thread's CPU time in it (less than "
        "the step: the thread waited for a core); open step and floor open: medians; RSS: the "
        "largest peak\n");
    if (ownWork) std::filesystem::remove_all(work);
    return 0;
}
