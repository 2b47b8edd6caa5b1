// What the fuzz targets share: the input as text, a property check that stops the run with a message
// beside the input that broke it, and the containment test for paths joined to a patch folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace Quillfen::Boot::Fuzzing {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A broken property is a finding like a crash: libFuzzer keeps the input and stops.
inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "Property broken: %s\n", property);
    std::abort();
}

// Whether `joined` (a patch folder joined with a relative path) names something strictly inside
// `folder` once "." and ".." are resolved as the file system would resolve them.
inline bool StaysInside(const std::string& folder, const std::string& joined) {
    const std::filesystem::path normal = std::filesystem::path(joined).lexically_normal();
    const std::filesystem::path relative = normal.lexically_relative(folder);
    if (relative.empty() || relative == ".") return false;
    return *relative.begin() != "..";
}

}  // namespace Quillfen::Boot::Fuzzing
