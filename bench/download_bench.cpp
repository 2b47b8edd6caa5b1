// Download benchmark: the HTTP client fetching a large file from the loopback HTTPS server (a process
// of its own) into a file while the main thread runs a 60 frames-per-second loop that polls the
// client once per frame, against the `curl` command line writing the same file from the same server
// in the same run. The two sides alternate (and swap which goes first) over the runs.
//
//   quillfen-download-bench [--size-mib N] [--runs N] [--server PATH] [--work DIR]
//
// Reports each run, the medians, the throughput ratio (client / command line; target >= 0.9) and the
// longest main-thread frame step of the client side (target <= 2 ms), and the client process's peak
// resident memory. It never fails on a target: it exits non-zero only when a transfer fails or a
// file comes out wrong.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "build_settings.h"
#include "platform/system/http.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Bench;

constexpr auto FrameLength = std::chrono::nanoseconds(1'000'000'000 / 60);
const std::string Host = QUILLFEN_ALLOWED_HOST_1;

struct ClientRun {
    double seconds;
    double longestStepMs;
    int frames;
};

// The client side: one request into a file, the main thread running frames at 60 per second.
ClientRun RunClient(HttpClient& client, const std::string& url, const std::string& out) {
    double longest = 0;
    int frames = 0;
    auto started = Clock::now();
    auto nextFrame = started;
    std::unique_ptr<HttpRequest> request;
    while (true) {
        auto stepStart = Clock::now();
        if (!request) {
            HttpRequestOptions options;
            options.url = url;
            options.filePath = out;
            options.redirectLimit = 0;
            options.timeLimit = std::chrono::seconds(600);
            request = client.Send(std::move(options));
        }
        client.Poll();
        bool done = request->IsDone();
        volatile std::uint64_t received = request->ReceivedBytes();
        (void)received;
        auto stepEnd = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(stepEnd - stepStart).count());
        ++frames;
        if (done) {
            if (request->Result() != HttpResult::Success)
                Fail("client download failed: " + request->ErrorText());
            return {Seconds(stepEnd - started).count(), longest, frames};
        }
        nextFrame += FrameLength;
        std::this_thread::sleep_until(nextFrame);
    }
}

double RunCurl(const std::string& url, const std::string& out, const std::string& caFile, int port) {
    std::vector<std::string> args = {"curl",
                                     "-sS",
                                     "--fail",
                                     "--noproxy",
                                     "*",
                                     "--cacert",
                                     caFile,
                                     "--connect-to",
                                     Host + ":443:127.0.0.1:" + std::to_string(port),
                                     "-o",
                                     out,
                                     url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto started = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) Fail("cannot run curl");
    int status = 0;
    ::waitpid(pid, &status, 0);
    double seconds = Seconds(Clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("curl failed");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t sizeMiB = 512;
    int runs = 5;
    std::string server = (std::filesystem::path(argv[0]).parent_path() / "quillfen-serve-folder").string();
    std::string work;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--size-mib")
            sizeMiB = std::stoull(argv[i + 1]);
        else if (flag == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
        else if (flag == "--server")
            server = argv[i + 1];
        else if (flag == "--work")
            work = argv[i + 1];
    }
    bool ownWork = work.empty();
    if (ownWork) {
        work = NewWorkFolder("quillfen-bench");
    }
    const std::uint64_t size = sizeMiB << 20;
    const std::string served = work + "/served";
    const std::string source = served + "/big.bin";
    const std::string caFile = work + "/ca.pem";
    const std::string clientOut = work + "/client.bin";
    const std::string curlOut = work + "/curl.bin";
    int exitCode = 0;
    try {
        std::filesystem::create_directories(served);
        MakeSourceFile(source, size);
        ServerProcess process(server, {served, caFile, Host});
        const std::string url = "https://" + Host + "/big.bin";
        HttpClient client(
            HttpClientSettings{caFile, {Host + ":443:127.0.0.1:" + std::to_string(process.port)}});

        std::vector<double> clientSeconds, curlSeconds;
        double longestStep = 0;
        std::printf("download of %llu MiB over loopback HTTPS, %d runs, frames at 60 per second\n",
                    static_cast<unsigned long long>(sizeMiB), runs);
        for (int run = 0; run < runs; ++run) {
            for (int side = 0; side < 2; ++side) {
                bool clientSide = (side == 0) == (run % 2 == 0);
                const std::string& out = clientSide ? clientOut : curlOut;
                std::filesystem::remove(out);
                ::sync();
                if (clientSide) {
                    ClientRun r = RunClient(client, url, out);
                    clientSeconds.push_back(r.seconds);
                    longestStep = std::max(longestStep, r.longestStepMs);
                    std::printf(
                        "run %d client: %7.3f s  %8.1f MiB/s  %5d frames  longest frame step %.3f ms\n",
                        run + 1, r.seconds, sizeMiB / r.seconds, r.frames, r.longestStepMs);
                } else {
                    double s = RunCurl(url, out, caFile, process.port);
                    curlSeconds.push_back(s);
                    std::printf("run %d curl:   %7.3f s  %8.1f MiB/s\n", run + 1, s, sizeMiB / s);
                }
                if (std::filesystem::file_size(out) != size) Fail("wrong size: " + out);
                if (run == 0 && !SameContent(source, out)) Fail("wrong content: " + out);
                std::fflush(stdout);
            }
        }
        std::filesystem::remove(clientOut);
        std::filesystem::remove(curlOut);
        double clientMedian = Median(clientSeconds), curlMedian = Median(curlSeconds);
        double ratio = curlMedian / clientMedian;
        std::printf("median client: %.3f s (%.1f MiB/s)\n", clientMedian, sizeMiB / clientMedian);
        std::printf("median curl:   %.3f s (%.1f MiB/s)\n", curlMedian, sizeMiB / curlMedian);
        std::printf("throughput ratio client/curl: %.3f (target >= 0.9)\n", ratio);
        std::printf("longest main-thread frame step: %.3f ms (target <= 2 ms)\n", longestStep);
        // A file sink must not hold the file in memory: the process peak stays far below the size.
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("peak resident memory of the client process: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        exitCode = 1;
    }
    if (ownWork) std::filesystem::remove_all(work);
    return exitCode;
}
