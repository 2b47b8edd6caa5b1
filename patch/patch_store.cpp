#include "patch/patch_store.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>

#include "platform/core/failure.h"
#include "platform/core/json.h"
#include "platform/core/text.h"
#include "platform/system/app_folders.h"
#include "platform/system/files.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

namespace {

using Platform::Failure;
using Platform::FailureKind;
using Platform::Files;

template <class T>
void Assign(T& field, std::optional<T> value) {
    if (value) field = *value;
}

// A folder name counts as a patch id only when it parses as a whole 32-bit integer. Pruning then
// deletes DirectoryFor(id), so a name that is not the id's canonical form ("007", "+7") is never
// what gets deleted.
std::optional<std::int32_t> ParseFolderId(std::string_view name) {
    std::int32_t id = 0;
    const char* end = name.data() + name.size();
    auto [stop, error] = std::from_chars(name.data(), end, id);
    if (error != std::errc() || stop != end) return std::nullopt;
    return id;
}

std::vector<std::int32_t> PatchFolderIds() {
    std::vector<std::int32_t> ids;
    const std::string root = PatchStore::Root();
    if (!Files().IsDirectory(root)) return ids;
    for (const auto& name : Files().ListDirectories(root))
        if (auto id = ParseFolderId(name)) ids.push_back(*id);
    return ids;
}

}  // namespace

std::string PatchStore::Root() {
    return Platform::PathJoin(Platform::AppFolders::DataFolder(), "patches");
}

std::string PatchStore::DirectoryFor(std::int32_t patchId) {
    return Platform::PathJoin(Root(), std::to_string(patchId));
}

std::string PatchStore::StatePath() {
    return Platform::PathJoin(Root(), "state.json");
}

std::shared_ptr<PatchStore> PatchStore::Open(std::int64_t baseVersionCode) {
    std::shared_ptr<PatchStore> store(new PatchStore());
    std::optional<PatchState> read = Read();
    if (read && read->schema == 1 && read->baseVersionCode == baseVersionCode) {
        store->state_ = std::move(*read);
        return store;
    }
    // A new app version (or a state we cannot trust) starts with no patch at all.
    DeleteAllPatchDirectories();
    store->state_ = PatchState();
    store->state_.baseVersionCode = baseVersionCode;
    store->Save();
    return store;
}

std::optional<PatchState> PatchStore::Read() {
    const std::string path = StatePath();
    try {
        // Anything at the path counts as present: a folder there is reported as unreadable.
        if (!Files().IsFile(path) && !Files().IsDirectory(path)) return std::nullopt;
        // Decoded as text first, as every reader of our files does: an ill-formed byte (in a key the
        // store does not know, say) becomes U+FFFD instead of making the whole state unreadable.
        std::optional<Platform::JsonObject> json =
            Platform::ParseJsonObject(Platform::DecodeUtf8(Files().ReadAll(path)));
        if (!json) return std::nullopt;
        PatchState state;
        Assign(state.schema, json->Int32("schema"));
        Assign(state.baseVersionCode, json->Int64("baseVersionCode"));
        Assign(state.activePatchId, json->Int32("activePatchId"));
        Assign(state.previousPatchId, json->Int32("previousPatchId"));
        Assign(state.pendingPatchId, json->Int32("pendingPatchId"));
        Assign(state.bootAttempts, json->Int32("bootAttempts"));
        state.rejectedPatchIds = json->Int32Array("rejectedPatchIds");
        return state;
    } catch (const Failure& failure) {
        switch (failure.Kind()) {
            case FailureKind::InputOutput:
            case FailureKind::AccessDenied:
            case FailureKind::InvalidArgument:
                Platform::Log::Warning("[Patch] State unreadable, starting clean: " +
                                       std::string(failure.KindText()));
                return std::nullopt;
            default:
                throw;
        }
    }
}

void PatchStore::Save() const {
    Files().CreateDirectories(Root());
    static const std::vector<std::int32_t> none;
    const std::string text = Platform::JsonWriter()
                                 .Integer("schema", state_.schema)
                                 .Integer("baseVersionCode", state_.baseVersionCode)
                                 .Integer("activePatchId", state_.activePatchId)
                                 .Integer("previousPatchId", state_.previousPatchId)
                                 .Integer("pendingPatchId", state_.pendingPatchId)
                                 .Integer("bootAttempts", state_.bootAttempts)
                                 .Int32Array("rejectedPatchIds", state_.rejectedPatchIds.value_or(none))
                                 .Finish();
    // Written to "state.json.tmp", flushed to the device and renamed over the old file in one step,
    // so that a failed or interrupted save leaves the previous state whole.
    Platform::WriteFileAtomically(Files(), StatePath(), text);
}

std::int32_t PatchStore::LoadingPatchId() const {
    return state_.pendingPatchId > 0 ? state_.pendingPatchId : state_.activePatchId;
}

std::int32_t PatchStore::NewestKnownPatchId() const {
    return std::max(state_.activePatchId, state_.pendingPatchId);
}

std::optional<std::string> PatchStore::RecoverFromFailedBoots() {
    if (state_.pendingPatchId > 0) {
        if (state_.bootAttempts < PendingAttemptLimit) return std::nullopt;
        const std::int32_t pending = state_.pendingPatchId;
        Discard(pending);
        return "Patch " + std::to_string(pending) + " discarded after failed boots";
    }
    if (state_.pendingPatchId < 0) return std::nullopt;
    if (state_.activePatchId > 0 && state_.bootAttempts >= ActiveAttemptLimit) {
        const std::int32_t active = state_.activePatchId;
        Discard(active);
        return "Active patch " + std::to_string(active) + " abandoned; falling back to " +
               std::to_string(state_.activePatchId);
    }
    return std::nullopt;
}

void PatchStore::Discard(std::int32_t patchId) {
    Reject(patchId);
    if (state_.pendingPatchId == patchId) state_.pendingPatchId = 0;
    if (state_.previousPatchId == patchId) {
        // The discarded id was its own fallback: nothing to fall back to.
        state_.previousPatchId = 0;
        if (state_.activePatchId == patchId) state_.activePatchId = 0;
    } else if (state_.activePatchId == patchId) {
        const std::int32_t previous = state_.previousPatchId;
        state_.activePatchId = previous > 0 && Files().IsDirectory(DirectoryFor(previous)) ? previous : 0;
        state_.previousPatchId = 0;
    }
    state_.bootAttempts = 0;
    Save();
    DeleteDirectory(patchId);
}

void PatchStore::Reject(std::int32_t patchId) {
    std::vector<std::int32_t> ids = state_.rejectedPatchIds.value_or(std::vector<std::int32_t>{});
    if (std::find(ids.begin(), ids.end(), patchId) == ids.end()) ids.push_back(patchId);
    if (ids.size() > static_cast<std::size_t>(RejectedMemory))
        ids.erase(ids.begin(), ids.end() - RejectedMemory);
    state_.rejectedPatchIds = std::move(ids);
}

bool PatchStore::IsRejected(std::int32_t patchId) const {
    if (!state_.rejectedPatchIds) return false;
    const auto& ids = *state_.rejectedPatchIds;
    return std::find(ids.begin(), ids.end(), patchId) != ids.end();
}

void PatchStore::BeginBootAttempt() {
    if (state_.bootAttempts < INT32_MAX) ++state_.bootAttempts;
    Save();
}

void PatchStore::StagePending(std::int32_t patchId) {
    const std::int32_t oldPending = state_.pendingPatchId;
    state_.pendingPatchId = patchId;
    state_.bootAttempts = 0;
    Save();
    if (oldPending > 0 && oldPending != patchId && !IsFolderInUse(oldPending)) DeleteDirectory(oldPending);
}

void PatchStore::MarkBootSucceeded(std::int32_t loadedPatchId) {
    if (state_.pendingPatchId > 0 && state_.pendingPatchId == loadedPatchId) {
        if (state_.activePatchId > 0 && state_.activePatchId != loadedPatchId)
            state_.previousPatchId = state_.activePatchId;
        state_.activePatchId = loadedPatchId;
        state_.pendingPatchId = 0;
    }
    state_.bootAttempts = 0;
    Save();
    DeleteUnreferencedDirectories();
}

PatchStore::FolderClaim PatchStore::ClaimFolder(std::int32_t patchId) {
    std::lock_guard lock(claimsMutex_);
    ++claims_[patchId];
    return FolderClaim(weak_from_this(), patchId);
}

void PatchStore::KeepFolderWhileRunning(std::int32_t patchId) {
    std::lock_guard lock(claimsMutex_);
    ++claims_[patchId];
}

bool PatchStore::IsFolderInUse(std::int32_t patchId) const {
    std::lock_guard lock(claimsMutex_);
    return claims_.contains(patchId);
}

PatchStore::FolderClaim::~FolderClaim() {
    // A moved-from claim has no store left to release.
    std::shared_ptr<PatchStore> store = store_.lock();
    if (!store) return;
    std::lock_guard lock(store->claimsMutex_);
    auto it = store->claims_.find(patchId_);
    if (it != store->claims_.end() && --it->second == 0) store->claims_.erase(it);
}

void PatchStore::DeleteAllPatchDirectories() {
    for (std::int32_t id : PatchFolderIds()) DeleteDirectory(id);
}

void PatchStore::DeleteUnreferencedDirectories() const {
    for (std::int32_t id : PatchFolderIds()) {
        if (id == state_.activePatchId || id == state_.previousPatchId || id == state_.pendingPatchId ||
            IsFolderInUse(id))
            continue;
        DeleteDirectory(id);
    }
}

void PatchStore::DeleteDirectory(std::int32_t patchId) {
    const std::string folder = DirectoryFor(patchId);
    try {
        if (Files().IsDirectory(folder)) Files().DeleteRecursive(folder);
    } catch (const Failure& failure) {
        if (failure.Kind() != FailureKind::InputOutput && failure.Kind() != FailureKind::AccessDenied) throw;
        // What is left stays until a later pruning or reset removes it.
        Platform::Log::Warning("[Patch] Could not delete patch " + std::to_string(patchId) + ": " +
                               std::string(failure.KindText()));
    }
}

}  // namespace Quillfen::Boot
