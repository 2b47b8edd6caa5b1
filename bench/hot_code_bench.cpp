// Hot code load benchmark: the whole HotCodeLoader::Load step of a module of about 16 MiB carried by
// a signed patch (the verified read with its SHA-256, the sealed memory file, the system loader with
// symbols bound at once, the module's table) against the system loader opening the same library from
// its file on disk and closing it again.
//
//   quillfen-hot-code-bench [--samples N] [--work DIR]
//
// A loaded module stays for the life of its process, so every sample runs in a fresh process of its
// own: --samples of each side (default 10), alternating, after one warm-up of each that fills the page
// cache. Reports the medians, their ratio (load / system loader) and the longest main-thread step of
// the loads (the routine's first step, which holds the whole load of a patch file, or a later frame).
// It never fails on a figure: it exits non-zero only when a side fails.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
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

// One whole load in this process: "<milliseconds> <longest main-thread step in milliseconds>".
int MeasureLoad(const std::string& work) {
    QuietLog quiet;
    Platform::AppFolders::SetDataFolder(work + "/data");
    Text error;
    auto set = PatchSet::OpenPatch(BaseManifest(), PatchId, error);
    if (!set) Fail("cannot open the patch: " + error.value_or(""));

    Platform::Engine engine;
    Text failure;
    const auto started = Clock::now();
    Platform::RoutineHandle load = engine.StartRoutine(
        HotCodeLoader::Load(set, [&failure](std::string text) { failure = std::move(text); }));
    const Milliseconds firstStep = Clock::now() - started;
    while (load.IsRunning()) engine.StepFrame(1.0f / 60.0f);
    const Milliseconds whole = Clock::now() - started;
    if (failure) Fail("the load failed: " + *failure);
    if (HotCodeLoader::Loaded().size() != 1 || HotCodeLoader::Loaded()[0]->Name() != "Bench.Big")
        Fail("the load did not give the module");
    const Milliseconds longestFrame = engine.StepTimes().longest;
    std::printf("%.3f %.3f\n", whole.count(), std::max(firstStep, longestFrame).count());
    return 0;
}

// The system loader on the library's file: "<milliseconds> 0".
int MeasureSystemLoader(const std::string& path) {
    const auto started = Clock::now();
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) Fail(std::string("dlopen: ") + ::dlerror());
    ::dlclose(library);
    std::printf("%.3f 0\n", Milliseconds(Clock::now() - started).count());
    return 0;
}

struct Sample {
    double milliseconds = 0;
    double longestStep = 0;
};

Sample RunChild(const std::vector<std::string>& arguments) {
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
    Sample sample;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lf %lf", &sample.milliseconds, &sample.longestStep) != 2)
        Fail("a sample failed: " + output);
    return sample;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    if (argc == 3 && std::string(argv[1]) == "--measure-load") return MeasureLoad(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--measure-dlopen") return MeasureSystemLoader(argv[2]);

    int samples = 10;
    std::string work;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "missing value for %s\n", flag.c_str());
            return 2;
        }
        if (flag == "--samples")
            samples = std::max(1, std::stoi(argv[i + 1]));
        else if (flag == "--work")
            work = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    const bool ownWork = work.empty();
    if (ownWork) work = NewWorkFolder("quillfen-hot-code-bench");

    // The patch that carries the module, signed with the development key, where the store keeps it.
    Platform::AppFolders::SetDataFolder(work + "/data");
    const std::string bytes = Testing::ReadFile(QUILLFEN_BENCH_MODULE);
    Testing::PatchFixture patch;
    patch.patchId = PatchId;
    patch.hotAssemblies = {ModulePath};
    patch.files = {{ModulePath, bytes}};
    patch.WriteFolder(PatchStore::DirectoryFor(PatchId));
    const std::string onDisk = PatchStore::DirectoryFor(PatchId) + "/" + ModulePath;

    const std::vector<std::string> load = {self, "--measure-load", work};
    const std::vector<std::string> system = {self, "--measure-dlopen", onDisk};
    std::printf(
        "hot code load of a %.1f MiB module carried by a patch, %d samples of each side, each in a fresh "
        "process\n",
        static_cast<double>(bytes.size()) / (1 << 20), samples);
    RunChild(load);  // warm-up: the page cache holds the file for both sides
    RunChild(system);
    std::vector<double> loads, systems, steps;
    for (int i = 0; i < samples; ++i) {
        // Alternate, and swap which side goes first.
        const bool loadFirst = i % 2 == 0;
        const Sample first = RunChild(loadFirst ? load : system);
        const Sample second = RunChild(loadFirst ? system : load);
        const Sample& loaded = loadFirst ? first : second;
        const Sample& opened = loadFirst ? second : first;
        loads.push_back(loaded.milliseconds);
        steps.push_back(loaded.longestStep);
        systems.push_back(opened.milliseconds);
        std::printf(
            "sample %2d: load %8.3f ms (longest main-thread step %8.3f ms)   dlopen from disk %7.3f ms\n",
            i + 1, loaded.milliseconds, loaded.longestStep, opened.milliseconds);
    }
    const double loadMedian = Median(loads);
    const double systemMedian = Median(systems);
    std::printf(
        "median: load %.3f ms, dlopen from disk %.3f ms, ratio %.2f; longest main-thread step %.3f ms\n",
        loadMedian, systemMedian, loadMedian / systemMedian, *std::max_element(steps.begin(), steps.end()));
    if (ownWork) std::filesystem::remove_all(work);
    return 0;
}
