// Hashing benchmark: PatchSet::HashFileHex (the downloader's file check) on a large file against the
// `openssl dgst -sha256` command line on the same file in the same run. The two sides alternate (and
// swap which goes first) over the runs; the file is read once beforehand so that both hash from the
// page cache and neither pays for the first read from the device.
//
//   quillfen-hash-bench [--size-mib N] [--runs N] [--work DIR]
//
// Reports each run, the medians and the throughput ratio (ours / command line; target >= 0.95). It
// never fails on a target: it exits non-zero only when a side fails or the two digests differ.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "patch/patch_set.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using Quillfen::Boot::PatchSet;
using namespace Quillfen::Boot::Bench;

// Reads the file once so that it sits in the page cache for both sides.
void Warm(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open " + path);
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// Runs `openssl dgst -sha256 -r <path>` and gives its wall time; `digest` is the hexadecimal digest
// it printed.
double RunOpenssl(const std::string& path, std::string& digest) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> args = {"openssl", "dgst", "-sha256", "-r", path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto started = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) != 0)
        Fail("cannot run openssl");
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    double seconds = Seconds(Clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("openssl failed");
    digest = output.substr(0, output.find(' '));
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t sizeMiB = 512;
    int runs = 7;
    std::string work;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--size-mib")
            sizeMiB = std::stoull(argv[i + 1]);
        else if (flag == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
        else if (flag == "--work")
            work = argv[i + 1];
    }
    bool ownWork = work.empty();
    if (ownWork) {
        work = NewWorkFolder("quillfen-bench");
    }
    const std::string source = work + "/big.bin";
    int exitCode = 0;
    try {
        MakeSourceFile(source, sizeMiB << 20);
        Warm(source);
        std::vector<double> ourSeconds, opensslSeconds;
        std::string firstDigest;
        std::printf("SHA-256 of a %llu MiB file from the page cache, %d runs\n",
                    static_cast<unsigned long long>(sizeMiB), runs);
        for (int run = 0; run < runs; ++run) {
            for (int side = 0; side < 2; ++side) {
                bool ourSide = (side == 0) == (run % 2 == 0);
                std::string digest;
                double seconds;
                if (ourSide) {
                    auto started = Clock::now();
                    digest = PatchSet::HashFileHex(source);
                    seconds = Seconds(Clock::now() - started).count();
                    ourSeconds.push_back(seconds);
                } else {
                    seconds = RunOpenssl(source, digest);
                    opensslSeconds.push_back(seconds);
                }
                std::printf("run %d %-8s %7.3f s  %8.1f MiB/s  %s\n", run + 1,
                            ourSide ? "ours:" : "openssl:", seconds, sizeMiB / seconds, digest.c_str());
                std::fflush(stdout);
                if (firstDigest.empty()) firstDigest = digest;
                if (digest != firstDigest) Fail("the digests differ");
            }
        }
        double ourMedian = Median(ourSeconds), opensslMedian = Median(opensslSeconds);
        std::printf("median ours:    %.3f s (%.1f MiB/s)\n", ourMedian, sizeMiB / ourMedian);
        std::printf("median openssl: %.3f s (%.1f MiB/s)\n", opensslMedian, sizeMiB / opensslMedian);
        std::printf("throughput ratio ours/openssl: %.3f (target >= 0.95)\n", opensslMedian / ourMedian);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        exitCode = 1;
    }
    if (ownWork) std::filesystem::remove_all(work);
    return exitCode;
}
