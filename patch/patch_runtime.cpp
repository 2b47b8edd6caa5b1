#include "patch/patch_runtime.h"

#include <string>

#include "boot/app_restart.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

void PatchRuntimeWriter::PublishLoadedSet(std::shared_ptr<const PatchSet> set) {
    if (set && set->Patch() && PatchRuntime::store_)
        PatchRuntime::store_->KeepFolderWhileRunning(set->Patch()->patchId);
    PatchRuntime::loadedSet_ = std::move(set);
}

const std::shared_ptr<const PatchManifest>& PatchRuntime::BaseManifest() {
    return baseManifest_;
}

const std::shared_ptr<PatchStore>& PatchRuntime::Store() {
    return store_;
}

const std::shared_ptr<const PatchSet>& PatchRuntime::LoadedSet() {
    return loadedSet_;
}

bool PatchRuntime::IsChecking() {
    return isChecking_;
}

Text PatchRuntime::LastStatusBody() {
    return lastStatusBody_ ? Text(*lastStatusBody_) : std::nullopt;
}

float PatchRuntime::LastStatusAt() {
    return lastStatusAt_;
}

std::int32_t PatchRuntime::LoadedPatchId() {
    if (!loadedSet_ || !loadedSet_->Patch()) return 0;
    return loadedSet_->Patch()->patchId;
}

std::int64_t PatchRuntime::BaseVersionCode() {
    return baseManifest_ ? baseManifest_->baseVersionCode : 0;
}

bool PatchRuntime::IsUpdateReady() {
    return store_ && store_->State().pendingPatchId > LoadedPatchId();
}

void PatchRuntime::MarkBootSucceeded() {
    // A call before the store is published must not use up the confirmation.
    if (bootConfirmed_ || !store_) return;
    // Set before the store runs: a save that fails still counts as this process's one confirmation.
    bootConfirmed_ = true;
    store_->MarkBootSucceeded(LoadedPatchId());
    const std::int32_t id = LoadedPatchId();
    Platform::Log::Info("[Patch] Boot confirmed with " + (id > 0 ? "patch " + std::to_string(id) : "base"));
}

bool PatchRuntime::ConsumeBootHandoff() {
    const bool pending = bootHandoffPending_;
    bootHandoffPending_ = false;
    return pending;
}

bool PatchRuntime::RestartToApply() {
    // Deliberately unconditional: a restarted app boots whatever is staged through the ordinary boot.
    return AppRestart::Request();
}

}  // namespace Quillfen::Boot
