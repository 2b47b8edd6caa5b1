// The floor of a hot code module's load, for the hot code benchmark (hot_code_bench.cpp): the least
// that placing a module's checked bytes takes, with nothing of the boot layer. The file is copied
// into a new memory file by the kernel, the memory file is sealed, and its bytes are hashed (SHA-256,
// the same OpenSSL digest the boot layer uses) over one mapping of the whole file.
//
//   quillfen-hot-code-floor FILE
//
// Prints "<milliseconds of the copy, seal and hash> <milliseconds of the system loader opening the
// sealed file> <peak resident memory in KiB>", the open timed apart: it is the runtime's own cost,
// which the floor leaves out. Exits non-zero when a step fails.
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

[[noreturn]] void Fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillfen-hot-code-floor FILE\n");
        return 2;
    }
    const auto started = Clock::now();
    const int source = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (source < 0) Fail("open");
    struct stat info {};
    if (::fstat(source, &info) != 0) Fail("fstat");
    const auto size = static_cast<std::size_t>(info.st_size);

    const int memory = ::memfd_create("floor", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory < 0) Fail("memfd_create");
    for (std::size_t copied = 0; copied < size;) {
        const ssize_t step = ::sendfile(memory, source, nullptr, size - copied);
        if (step <= 0) Fail("sendfile");
        copied += static_cast<std::size_t>(step);
    }
    ::close(source);
    if (::fcntl(memory, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
        Fail("seal");

    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, memory, 0);
    if (view == MAP_FAILED) Fail("mmap");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(view, size, digest, &digestSize, EVP_sha256(), nullptr) != 1) Fail("SHA-256");
    ::munmap(view, size);
    const Milliseconds floor = Clock::now() - started;

    const auto opening = Clock::now();
    const std::string path = "/proc/self/fd/" + std::to_string(memory);
    if (!::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
        return 1;
    }
    const Milliseconds open = Clock::now() - opening;

    // The peak of this process's own memory (VmHWM): getrusage's figure would carry over the peak
    // of the process that started this one.
    long peak = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld", &peak) == 1) break;
        std::fclose(status);
    }
    std::printf("%.3f %.3f %ld\n", floor.count(), open.count(), peak);
    return 0;
}
