// FOR TESTS ONLY. Puts the process-wide content system back to its start: a new resource manager
// with the stock providers and no hook, no catalogs, not initialised, no bundle still unloading.
// The boot layer never includes this header.
#pragma once

#include <memory>

#include "platform/content/content_system.h"
#include "platform/content/resource_manager.h"

namespace Quillfen::Boot::Testing {

struct ContentSystemAccess {
    ContentSystemAccess() = delete;

    static void Reset() {
        Platform::ContentSystem::State& state = Platform::ContentSystem::Get();
        state.manager = std::make_unique<Platform::ResourceManager>();
        state.catalogs.clear();
        state.initialized = false;
        state.initializing.reset();
        Platform::BundleProvider::Unloading().clear();
    }
};

}  // namespace Quillfen::Boot::Testing
