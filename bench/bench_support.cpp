/*
 * Failures surface as exceptions, so callers unwind instead of exiting on the spot. The file
 * helpers work in 1 MiB blocks, which keeps memory use flat for large files. The server's lifetime
 * is that of its object: the constructor returns once the child has reported its port, and the
 * destructor closes the child's standard input and waits for it to exit.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace Quillfen::Boot::Bench {

void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

std::string NewWorkFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so the string then holds the real folder name.
    if (!::mkdtemp(pattern.data())) Fail("cannot create a work folder under " + pattern);
    return pattern;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    // Needs at least one value. Sorted 1 2 3 4 gives (2 + 3) / 2 = 2.5; 1 3 5 gives the middle
    // one, 3.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void MakeSourceFile(const std::string& path, std::uint64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create " + path);
    std::vector<std::uint64_t> block((1 << 20) / 8);
    // The seed must not be zero, since shifts and xors would keep it zero. Being fixed, it gives
    // the same bytes on each run.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - written, block.size() * 8));
        if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) Fail("cannot write " + path);
        written += chunk;
    }
    ::close(fd);
}

bool SameContent(const std::string& a, const std::string& b) {
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        // Differing lengths show up as differing counts: 1 MiB against 1 MiB + 1 reads 0 and 1 in
        // the second round.
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) same = false;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

ServerProcess::ServerProcess(const std::string& program, std::vector<std::string> arguments) {
    int toServer[2], fromServer[2];
    // Close-on-exec keeps the child from inheriting the write end of its own input, which would
    // hide the end of file that stops it. The dup2 copies stay open.
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) Fail("cannot start " + program);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    input = toServer[1];
    std::string line;
    char c;
    while (::read(fromServer[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fromServer[0]);
    if (std::sscanf(line.c_str(), "port %d", &port) != 1) Fail("server did not start: " + line);
}

ServerProcess::~ServerProcess() {
    // Must come before waitpid, or the wait would not end.
    if (input >= 0) ::close(input);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
}

}  // namespace Quillfen::Boot::Bench
