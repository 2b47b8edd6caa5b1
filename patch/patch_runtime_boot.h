// The writers of the process-wide patch state, reserved to the boot layer: the boot driver publishes
// the base manifest, the store and the loaded set and marks the hand-over; the update check holds its
// guard. The hot-loaded game never includes this header, so for it the state stays read-only.
#pragma once

#include <memory>
#include <utility>

#include "patch/patch_runtime.h"

namespace Quillfen::Boot {

class PatchRuntimeWriter {
public:
    PatchRuntimeWriter() = delete;

    // Right after the store is opened, before the failed-boot recovery runs; both then keep their
    // values for the rest of the process.
    static void PublishBase(std::shared_ptr<const PatchManifest> baseManifest,
                            std::shared_ptr<PatchStore> store) {
        PatchRuntime::baseManifest_ = std::move(baseManifest);
        PatchRuntime::store_ = std::move(store);
    }
    // Each time the boot driver has opened the loading set; a replaced set lives on with its other
    // holders (a running download reuses files from it). The published store keeps the set's patch
    // folder for the rest of the process, as the game reads its files from there.
    static void PublishLoadedSet(std::shared_ptr<const PatchSet> set);
    // Just before the entry scene is asked for.
    static void MarkBootHandoff() { PatchRuntime::MarkBootHandoff(); }
    // The update check's guard: set at its first step, cleared after its `done` has returned.
    static void SetChecking(bool checking) { PatchRuntime::isChecking_ = checking; }
};

}  // namespace Quillfen::Boot
