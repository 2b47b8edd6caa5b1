// FOR TESTS AND BENCHMARKS ONLY. Builds patch sets without reading a patch folder, for the tests of
// code that takes a set (the downloader reads only its patch folder).
#pragma once

#include <memory>
#include <string>

#include "patch/patch_set.h"

namespace Quillfen::Boot::Testing {

struct PatchSetFactory {
    // The base plus `patch`, as if opened from `directory`: its files are taken as listed.
    static std::shared_ptr<const PatchSet> WithPatch(PatchSet::Manifest base, PatchSet::Manifest patch,
                                                     std::string directory) {
        std::shared_ptr<PatchSet> set(new PatchSet());
        set->base_ = std::move(base);
        set->patch_ = std::move(patch);
        set->patchDirectory_ = std::move(directory);
        if (set->patch_ && set->patch_->files)
            for (const auto& file : *set->patch_->files)
                if (file && file->path) set->patchFiles_.emplace(*file->path, file);
        return set;
    }

    // The base alone: no patch folder.
    static std::shared_ptr<const PatchSet> BaseOnly(PatchSet::Manifest base) {
        std::shared_ptr<PatchSet> set(new PatchSet());
        set->base_ = std::move(base);
        return set;
    }
};

}  // namespace Quillfen::Boot::Testing
