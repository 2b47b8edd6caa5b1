// FOR TESTS ONLY. Puts the redirect data back to their start (no patch bundles, no folder) and
// reaches the id-rewrite hook. The boot layer never includes this header.
#pragma once

#include <string>

#include "boot/content_catalog.h"

namespace Quillfen::Boot::Testing {

struct ContentCatalogAccess {
    ContentCatalogAccess() = delete;
    static void Reset() {
        ContentCatalog::patchBundles_.clear();
        ContentCatalog::patchBundleDirectory_.reset();
    }
    static std::string Resolve(const Platform::ResourceLocation& location) {
        return ContentCatalog::Resolve(location);
    }
    static const std::set<std::string>& PatchBundles() { return ContentCatalog::patchBundles_; }
    static const std::optional<std::string>& PatchBundleDirectory() {
        return ContentCatalog::patchBundleDirectory_;
    }
};

}  // namespace Quillfen::Boot::Testing
