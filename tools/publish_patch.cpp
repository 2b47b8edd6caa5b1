// quillfen-publish-patch: see tools/patch_publisher.h, or run it with --help.
#include <iostream>
#include <string>
#include <vector>

#include "tools/patch_publisher.h"

int main(int argc, char** argv) {
    return Quillfen::Boot::Tools::PublishPatchCommand(std::vector<std::string>(argv + 1, argv + argc),
                                                      std::cout, std::cerr);
}
