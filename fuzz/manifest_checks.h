// The properties of a manifest that the patch policy accepted, shared by the targets that reach
// acceptance (the manifest checks alone, and whole offers).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "patch/patch_policy.h"
#include "patch/patch_records.h"
#include "platform/core/text.h"
#include "platform/system/files.h"

namespace Quillfen::Boot::Fuzzing {

// A patch folder as the store names it; the checks are lexical, so it need not exist.
inline const std::string PatchFolder = "/data/patches/7";

inline void RequireInside(const Text& path) {
    Require(path.has_value(), "an accepted manifest names no missing path");
    Require(StaysInside(PatchFolder, Platform::PathJoin(PatchFolder, *path)),
            "every path an accepted manifest lists stays inside the patch folder when joined");
}

inline void RequireAcceptable(const PatchManifest& manifest) {
    Require(manifest.files && manifest.files->size() <= static_cast<std::size_t>(PatchPolicy::MaximumFiles),
            "at most 4096 files");
    std::set<std::string> folded;
    std::int64_t total = 0;
    for (const auto& file : *manifest.files) {
        Require(file != nullptr, "no null file entry");
        RequireInside(file->path);
        Require(PatchPolicy::IsSha256(file->sha256), "every file has a SHA-256");
        Require(file->size >= 1 && file->size <= PatchPolicy::MaximumFileBytes, "file size in range");
        Require(folded.insert(Platform::AsciiLower(*file->path)).second, "no two paths differ only in case");
        total += file->size;
    }
    Require(total <= PatchPolicy::MaximumPatchBytes, "the sizes add up to at most 1 GiB");
    Require(manifest.hotAssemblies && !manifest.hotAssemblies->empty(), "at least one hot code module");
    for (const auto& path : *manifest.hotAssemblies) RequireInside(path);
    Require(manifest.aotMetadata.has_value(), "a metadata list");
    for (const auto& path : *manifest.aotMetadata) RequireInside(path);
    if (manifest.catalog && !manifest.catalog->empty()) RequireInside(manifest.catalog);
}

}  // namespace Quillfen::Boot::Fuzzing
