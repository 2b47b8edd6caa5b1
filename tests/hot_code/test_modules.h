// The test modules built by tests/hot_code/tests.cmake, read as bytes, and supplementary metadata
// files written in the runtime's format.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/support/temp_folder.h"

namespace Quillfen::Boot::Testing {

// The bytes of the test module lib<name>.so.
inline std::string ModuleBytes(const std::string& name) {
    return ReadFile(std::string(QUILLFEN_TEST_MODULES) + "/lib" + name + ".so");
}

inline std::string LittleEndian(std::uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return bytes;
}

// A metadata file: "QFMD", version, module name length and name, body length and body.
inline std::string MetadataBytes(const std::string& module, const std::string& body,
                                 std::uint16_t version = 1) {
    return "QFMD" + LittleEndian(version, 2) + LittleEndian(module.size(), 2) + module +
           LittleEndian(body.size(), 4) + body;
}

// The module memory files this process holds open, and how many of them are sealed against
// writes, growth and shrinking.
struct MemoryFiles {
    int open = 0;
    int sealed = 0;
};
inline MemoryFiles CountModuleMemoryFiles() {
    MemoryFiles files;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return files;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[256] = {};
        if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
        if (!std::string(target).starts_with("/memfd:quillfen-module")) continue;
        ++files.open;
        const int seals = ::fcntl(std::stoi(entry->d_name), F_GET_SEALS);
        const int wanted = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
        if (seals >= 0 && (seals & wanted) == wanted) ++files.sealed;
    }
    ::closedir(folder);
    return files;
}

}  // namespace Quillfen::Boot::Testing
