// quillfen-patch-service: see tools/patch_service.h, or run it with --help.
#include <iostream>
#include <string>
#include <vector>

#include "tools/patch_service.h"

int main(int argc, char** argv) {
    return Quillfen::Boot::Tools::PatchServiceCommand(std::vector<std::string>(argv + 1, argv + argc),
                                                      std::cout, std::cerr);
}
