// quillfen-boot-run: see tools/runner/boot_runner.h, or run it with --help.
#include <iostream>

#include "tools/runner/boot_runner.h"

// The embedded JVM takes SIGSEGV for its own purposes (null checks, safepoints): a build with
// AddressSanitizer must leave that signal to it. The JVM's memory is not ours to check for leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "handle_segv=0:detect_leaks=0";
}

int main(int argc, char** argv) {
    return Quillfen::Boot::Tools::BootRunMain(argc, argv, std::cout, std::cerr);
}
