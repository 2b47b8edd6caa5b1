// Content load benchmark: a 64 MiB bundle holding a 32 MiB asset.
//
//   1. A synchronous load of the asset by key inside a synchronous-load scope (bundle file opened,
//      CRC-32 of the whole file checked, the entry read and checked), timed on the main thread,
//      against the reference tools on the same files in the same run: `unzip -p` of the same entry
//      plus zlib's crc32 over a plain read of the whole file. The sides alternate over the runs.
//   2. The same load asynchronously (the stock providers) with the engine's frame loop at 60 fps:
//      the longest frame step while it runs, and how many frames it took.
//
//   quillfen-content-bench [--runs N] [--work DIR]
//
// Reports each run, the medians and the time ratio (ours / reference). It never fails on a target:
// it exits non-zero only when a side fails or the asset comes out wrong.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "boot/sync_content_loads.h"
#include "platform/content/content_system.h"
#include "platform/content/content_system_testing.h"
#include "platform/engine/engine.h"
#include "platform/system/app_folders.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Bench;
using namespace Quillfen::Boot::Platform;

constexpr std::uint64_t AssetBytes = 32ull << 20;
const char* const AssetEntry = "data/big.bin";

std::string RandomBytes(std::uint64_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

std::uint32_t Crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// zlib's crc32 over a plain read of the whole file.
std::uint32_t PlainFileCrc(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open " + path);
    std::vector<char> buffer(1 << 20);
    uLong crc = crc32_z(0L, Z_NULL, 0);
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<std::size_t>(got));
    ::close(fd);
    return static_cast<std::uint32_t>(crc);
}

// `unzip -p <bundle> <entry>` into a pipe read here; the CRC of what it printed.
std::uint32_t UnzipEntry(const std::string& bundle, std::uint64_t& bytes) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> args = {"unzip", "-p", bundle, AssetEntry};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "unzip", &actions, nullptr, argv.data(), environ) != 0) Fail("cannot run unzip");
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::vector<char> buffer(1 << 20);
    uLong crc = crc32_z(0L, Z_NULL, 0);
    bytes = 0;
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0) {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<std::size_t>(got));
        bytes += static_cast<std::uint64_t>(got);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("unzip failed");
    return static_cast<std::uint32_t>(crc);
}

bool Initialize(Engine& engine) {
    OperationHandle start = ContentSystem::Initialize();
    while (!start.IsDone()) engine.StepFrame(1.0f / 60);
    const bool ok = start.Status() == OperationStatus::Succeeded;
    start.Release();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string work;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
        else if (flag == "--work")
            work = argv[i + 1];
    }
    const bool ownWork = work.empty();
    if (ownWork) work = NewWorkFolder("quillfen-content-bench");
    int exitCode = 0;
    try {
        // 64 MiB of pseudo-random bytes, so that no compression shortcut helps either side: the
        // 32 MiB asset and a 32 MiB neighbour.
        const std::string big = RandomBytes(AssetBytes, 1);
        const std::uint32_t assetCrc = Crc(big);
        Testing::BundleSpec spec;
        spec.assets.push_back({{"Big", "Text", AssetEntry, big}, {}});
        spec.assets.push_back({{"Filler", "Text", "data/filler.bin", RandomBytes(AssetBytes, 2)}, {}});
        const std::string bundle = work + "/aa/big.bundle";
        spec.Write(bundle);
        const std::uint32_t bundleCrc = PlainFileCrc(bundle);
        Testing::WriteFile(
            work + "/aa/catalog.json",
            Testing::CatalogJson(
                {Testing::BundleLocation("big.bundle", "{ContentFolder}/aa/big.bundle", bundleCrc),
                 Testing::AssetLocation("Big", "Big", "Text", "big.bundle")}));
        AppFolders::SetContentFolder(work);
        PlainFileCrc(bundle);  // into the page cache for both sides

        Engine engine;
        if (!Initialize(engine)) Fail("the content system did not start");
        SyncContentLoads::Install(ContentSystem::Manager());

        std::printf("synchronous load of a %llu MiB asset from a %.1f MiB bundle, %d runs\n",
                    static_cast<unsigned long long>(AssetBytes >> 20),
                    static_cast<double>(std::filesystem::file_size(bundle)) / (1 << 20), runs);
        std::vector<double> ours, reference;
        for (int run = 0; run < runs; ++run) {
            for (int side = 0; side < 2; ++side) {
                const bool ourSide = (side == 0) == (run % 2 == 0);
                const auto started = Clock::now();
                if (ourSide) {
                    SyncContentLoads::Begin();
                    OperationHandle load = ContentSystem::LoadAsset("Big", AssetTypes::Text());
                    SyncContentLoads::End();
                    const double seconds = Seconds(Clock::now() - started).count();
                    auto text = load.IsDone() ? load.ResultAs<TextAsset>() : nullptr;
                    if (!text)
                        Fail("the synchronous load failed: " +
                             (load.IsDone() ? load.FailureMessage() : "not done"));
                    if (text->Content().size() != AssetBytes || Crc(text->Content()) != assetCrc)
                        Fail("the asset came out wrong");
                    load.Release();
                    ours.push_back(seconds);
                    std::printf("run %d ours (main-thread step):      %7.3f s\n", run + 1, seconds);
                } else {
                    std::uint64_t bytes = 0;
                    const std::uint32_t entryCrc = UnzipEntry(bundle, bytes);
                    const std::uint32_t fileCrc = PlainFileCrc(bundle);
                    const double seconds = Seconds(Clock::now() - started).count();
                    if (bytes != AssetBytes || entryCrc != assetCrc || fileCrc != bundleCrc)
                        Fail("the reference tools read something else");
                    reference.push_back(seconds);
                    std::printf("run %d unzip -p + crc32 of the file:  %7.3f s\n", run + 1, seconds);
                }
                std::fflush(stdout);
            }
        }
        const double ourMedian = Median(ours), referenceMedian = Median(reference);
        std::printf("median ours:      %.3f s\n", ourMedian);
        std::printf("median reference: %.3f s\n", referenceMedian);
        std::printf("time ratio ours/reference: %.3f\n", ourMedian / referenceMedian);

        // The stock providers: the same load outside a scope, with the frame loop at 60 fps.
        Testing::ContentSystemAccess::Reset();
        if (!Initialize(engine)) Fail("the content system did not start again");
        std::vector<double> longest;
        for (int run = 0; run < runs; ++run) {
            engine.ResetStepTimes();
            OperationHandle load = ContentSystem::LoadAsset("Big", AssetTypes::Text());
            const auto started = Clock::now();
            engine.RunUntil([&] { return load.IsDone(); }, 60);
            const double seconds = Seconds(Clock::now() - started).count();
            auto text = load.ResultAs<TextAsset>();
            if (!text || text->Content().size() != AssetBytes)
                Fail("the asynchronous load failed: " + load.FailureMessage());
            const double longestMs =
                std::chrono::duration<double, std::milli>(engine.StepTimes().longest).count();
            longest.push_back(longestMs);
            std::printf(
                "run %d asynchronous at 60 fps: %.3f s over %llu frames, longest frame step %.3f ms\n",
                run + 1, seconds, static_cast<unsigned long long>(engine.StepTimes().frames), longestMs);
            load.Release();
            engine.RunFor(0.1, 60);  // the unload
        }
        std::printf("median longest frame step during an asynchronous load: %.3f ms\n", Median(longest));
        Testing::ContentSystemAccess::Reset();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        exitCode = 1;
    }
    AppFolders::SetContentFolder(".");
    if (ownWork) std::filesystem::remove_all(work);
    return exitCode;
}
