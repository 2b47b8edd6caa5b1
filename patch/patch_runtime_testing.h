// FOR TESTS ONLY. Puts the process-wide patch state back to its start values and reaches the status
// client's private steps. The boot layer never includes this header.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "patch/patch_runtime.h"

namespace Quillfen::Boot::Testing {

struct PatchRuntimeAccess {
    PatchRuntimeAccess() = delete;

    // Every value as at process start: nothing published, no check, nothing remembered, the boot
    // neither confirmed nor handed over.
    static void Reset() {
        PatchRuntime::bootConfirmed_ = false;
        PatchRuntime::baseManifest_.reset();
        PatchRuntime::store_.reset();
        PatchRuntime::loadedSet_.reset();
        PatchRuntime::isChecking_ = false;
        PatchRuntime::lastStatusBody_.reset();
        PatchRuntime::lastStatusAt_ = -1.0f;
        PatchRuntime::bootHandoffPending_ = false;
    }

    static Platform::Routine FetchStatus(PatchRuntime::StatusDone done) {
        return PatchRuntime::FetchStatus(std::move(done));
    }
    static void RememberStatus(std::string body) {
        PatchRuntime::RememberStatus(std::make_shared<const std::string>(std::move(body)));
    }
    static std::shared_ptr<const PatchOffer> ParseOffer(const Text& body, Text& error) {
        return PatchRuntime::ParseOffer(body, error);
    }
};

}  // namespace Quillfen::Boot::Testing
