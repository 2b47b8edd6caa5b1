// The patch store: the system's memory across starts for one app version. It owns the folder
// "patches" in the app's writable data folder: the state file "state.json" and one folder per patch,
// named by the patch id in decimal.
//
// Boot attempts are what let a start fall back from a patch that cannot boot: a pending patch is
// discarded after PendingAttemptLimit unconfirmed boots, an active patch (with nothing pending) after
// ActiveAttemptLimit.
//
// Main thread only, but for the folder claims: a copy on a worker thread holds one until the copy
// has ended, and lets it go there, so the claims are guarded by a lock of their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quillfen::Boot {

// The persisted bookkeeping; the field order is the key order of "state.json".
//
// Reading "state.json": a key that is absent or JSON null leaves its field at the value this
// constructor gives. So a file without `schema` reads as schema 1 and is used when its
// `baseVersionCode` matches; the store itself always writes every key. `rejectedPatchIds` is the
// exception the reader rules make for arrays: absent or null reads as none, which the store treats as
// an empty list everywhere and saves as [].
struct PatchState {
    std::int32_t schema = 1;
    std::int64_t baseVersionCode = 0;
    std::int32_t activePatchId = 0;
    std::int32_t previousPatchId = 0;
    std::int32_t pendingPatchId = 0;
    std::int32_t bootAttempts = 0;
    // Oldest first, each id at most once, at most 32 of them.
    std::optional<std::vector<std::int32_t>> rejectedPatchIds = std::vector<std::int32_t>{};
};

class PatchStore : public std::enable_shared_from_this<PatchStore> {
public:
    static constexpr std::int32_t PendingAttemptLimit = 2;
    static constexpr std::int32_t ActiveAttemptLimit = 3;

    // Opens the store for one app version. A state file made for this version with schema 1 is used
    // as it stands (nothing is written or deleted); anything else deletes every patch folder and
    // saves a fresh state. Never gives null; a failed save reaches the caller.
    static std::shared_ptr<PatchStore> Open(std::int64_t baseVersionCode);

    const PatchState& State() const { return state_; }

    // The pending patch when there is one (above 0), else the active patch; 0 boots the base alone.
    std::int32_t LoadingPatchId() const;
    // The larger of the active and the pending id.
    std::int32_t NewestKnownPatchId() const;

    // Discards a pending patch after too many unconfirmed boots, or, with nothing pending, abandons
    // the active one. Gives the text to log, or none when nothing changed.
    std::optional<std::string> RecoverFromFailedBoots();

    // Takes the id out of every field that holds it, remembers it as rejected, resets the boot
    // attempts, saves, and then deletes its folder.
    void Discard(std::int32_t patchId);
    bool IsRejected(std::int32_t patchId) const;

    // Counts one boot attempt and saves. The count saturates at the largest 32-bit value so that a
    // hand-edited file cannot make it overflow.
    void BeginBootAttempt();
    // Confirms the running boot: a pending patch that was loaded becomes active (a former active
    // patch becomes the previous one). Resets the attempts, saves, and prunes the folders that no
    // field names.
    void MarkBootSucceeded(std::int32_t loadedPatchId);
    // Stages a patch downloaded in full as pending; a replaced pending patch's folder is deleted after
    // the save.
    void StagePending(std::int32_t patchId);

    // Folders that this process still uses are kept whatever the state says: staging does not delete
    // the replaced pending patch's folder and pruning skips them. A later start's pruning removes
    // them once nothing names them.
    //
    // A claim on a folder while it is in use (a download filling it, a copy into it); it ends when
    // the claim is destroyed, on any thread, also after the store is gone.
    class [[nodiscard]] FolderClaim {
    public:
        FolderClaim(FolderClaim&& other) noexcept = default;
        FolderClaim& operator=(FolderClaim&&) = delete;
        FolderClaim(const FolderClaim&) = delete;
        FolderClaim& operator=(const FolderClaim&) = delete;
        ~FolderClaim();

    private:
        friend class PatchStore;
        FolderClaim(std::weak_ptr<PatchStore> store, std::int32_t patchId)
            : store_(std::move(store)), patchId_(patchId) {}
        std::weak_ptr<PatchStore> store_;
        std::int32_t patchId_;
    };
    FolderClaim ClaimFolder(std::int32_t patchId);
    // Keeps the folder for as long as this store lives (the process): the loaded patch's folder,
    // whose files the running game reads.
    void KeepFolderWhileRunning(std::int32_t patchId);
    bool IsFolderInUse(std::int32_t patchId) const;

    // The app's data folder joined with "patches".
    static std::string Root();
    // The folder of one patch: the root joined with the id in decimal, without leading zeros.
    static std::string DirectoryFor(std::int32_t patchId);

private:
    static constexpr std::int32_t RejectedMemory = 32;

    PatchStore() = default;

    static std::string StatePath();
    static std::optional<PatchState> Read();
    void Save() const;
    void Reject(std::int32_t patchId);
    static void DeleteAllPatchDirectories();
    void DeleteUnreferencedDirectories() const;
    static void DeleteDirectory(std::int32_t patchId);

    PatchState state_;
    // Claims per patch id; an id is in the map only while at least one claim holds it.
    std::map<std::int32_t, int> claims_;
    mutable std::mutex claimsMutex_;
};

}  // namespace Quillfen::Boot
