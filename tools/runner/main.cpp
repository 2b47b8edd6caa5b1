// quillfen-boot-run: see tools/runner/boot_runner.h, or run it with --help.
#include <iostream>

#include "tools/runner/boot_runner.h"

int main(int argc, char** argv) {
    return Quillfen::Boot::Tools::BootRunMain(argc, argv, std::cout, std::cerr);
}
