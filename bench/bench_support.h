// What the benchmarks share: failing a run, large files of pseudo-random bytes, comparing files,
// and the loopback server started as a process of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quillfen::Boot::Bench {

// Ends the run: a benchmark exits non-zero only when a side fails or a file comes out wrong.
[[noreturn]] void Fail(const std::string& what);

// A new folder `prefix`-XXXXXX under the system's temporary folder.
std::string NewWorkFolder(const std::string& prefix);

// The median of the values of the runs.
double Median(std::vector<double> values);

// A file of `size` pseudo-random bytes, so that no compression or zero-page shortcut helps either side.
void MakeSourceFile(const std::string& path, std::uint64_t size);

// Whether the two files hold the same bytes (false when either cannot be read).
bool SameContent(const std::string& a, const std::string& b);

// The folder server (bench/serve_folder.cpp) as a child process, started with `arguments`; it
// reports its port on its standard output and stops when its standard input closes.
struct ServerProcess {
    ServerProcess(const std::string& program, std::vector<std::string> arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid = -1;
    int input = -1;  // closing it stops the server
    int port = 0;
};

}  // namespace Quillfen::Boot::Bench
