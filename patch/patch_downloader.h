// The patch downloader: carries out one accepted update offer. It brings every file of the offered
// manifest into the patch's folder of the store, each verified by size and SHA-256, and then writes
// "manifest.sig" and "manifest.json", which mark the folder complete. For each file it keeps an
// intact file already in place, else copies an intact file from the booted patch's folder, else
// fetches it over HTTPS into a ".part" file that is verified before it is moved into place. The
// first failure ends the download with a player text in Error; the files placed so far stay, so a
// later download of the same patch resumes from them.
//
// Everything on disk that a successful download leaves is forced to the storage device before the
// download ends, so a patch staged afterwards survives a power cut whole.
//
// Threads: the routines run on the main thread. Hashing, flushing and copying run on a worker
// thread, one task at a time, polled once per frame, so that no frame step grows with a file's size.
//
// Lifetime: the routine that Download gives shares the counters with the downloader, so it stays
// safe to run after the downloader itself is gone (the update check hands the downloader out).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/patch_records.h"
#include "platform/engine/routine.h"

namespace Quillfen::Boot {

class PatchSet;

class PatchDownloader final {
public:
    // A fetch of "x" writes "x.part" beside it until the file is verified.
    static constexpr std::string_view PartialSuffix = ".part";

    // A listed path that meets a name the download keeps for its own files: "manifest.json" or
    // "manifest.sig" at the top of the patch folder (Manifest), or "x.part" beside a listed file "x"
    // (Partial). The download would write one of its own files over a listed file, or delete one, and
    // report a complete folder that lacks files; the publisher refuses such a patch for the same
    // reason.
    struct ReservedName {
        enum class Use { Manifest, Partial };
        Use use = Use::Manifest;
        // The listed path named like a manifest file, or the "x" whose "x.part" is listed too.
        std::string path;
    };
    // The first of `paths` that meets a reserved name, manifest names before partial ones; none when
    // the download may write them all. Names compare with ASCII case ignored, like the policy's
    // duplicate test, so that no two can meet on a file system that ignores case.
    static std::optional<ReservedName> FindReservedName(const std::vector<std::string>& paths);

    PatchDownloader();

    // Fills the folder of the manifest's patch; the caller waits for it as a nested routine. It
    // reports through the counters and Error only: Error none once it has ended means success.
    // `manifest` is the one the policy accepted for `offer`; `reuse` (may be none) is the set the
    // app booted from, whose patch folder serves intact copies.
    Platform::Routine Download(std::shared_ptr<const PatchOffer> offer,
                               std::shared_ptr<const PatchManifest> manifest,
                               std::shared_ptr<const PatchSet> reuse);

    // Sum of the sizes of every file of the manifest; 0 until Download has run its first step.
    std::int64_t TotalBytes() const { return counters_->totalBytes; }
    // Sum of the sizes of the files finished so far in this download.
    std::int64_t CompletedBytes() const { return counters_->completedBytes; }
    // Received bytes of the file being fetched, as of the last poll; 0 after each finished file.
    std::int64_t CurrentBytes() const { return counters_->currentBytes; }
    // None while running and after success; else the player text of the failure that ended it.
    const Text& Error() const { return counters_->error; }
    // 1 when there is nothing to download; else the done share of TotalBytes, clamped to 0..1.
    float Progress() const;

private:
    // The longest a fetch may go, in seconds of real time, without a change of its received count.
    static constexpr float StallSeconds = 45.0f;

    // What the routines write and every reader reads; shared by the downloader and its routines.
    struct Counters {
        std::int64_t totalBytes = 0;
        std::int64_t completedBytes = 0;
        std::int64_t currentBytes = 0;
        Text error;
    };
    using SharedCounters = std::shared_ptr<Counters>;
    using CheckDone = std::function<void(bool intact)>;

    // The steps of Download, holding the counters rather than the downloader.
    static Platform::Routine RunDownload(SharedCounters counters, std::shared_ptr<const PatchOffer> offer,
                                         std::shared_ptr<const PatchManifest> manifest,
                                         std::shared_ptr<const PatchSet> reuse);
    // Fetches one file into "<target>.part", verifies and flushes it, and moves it to `target`. On
    // failure Error is set.
    static Platform::Routine Fetch(SharedCounters counters, std::string url, std::string target,
                                   std::shared_ptr<const PatchFile> file);
    // Calls `done` once: whether a file exists at `path` with exactly the listed size and SHA-256.
    static Platform::Routine Verify(std::string path, std::shared_ptr<const PatchFile> file, CheckDone done);
    // Copies `source` over `target` (creating its folder) in the folder of patch `patchId`, which the
    // copy claims in the published store until it has ended, and flushes the copy; `done` gets false
    // on an input/output or access-denied failure.
    static Platform::Routine TryCopy(std::string source, std::string target, std::int32_t patchId,
                                     CheckDone done);
    // Deletes the file at `path` when there is one; a failure reaches the caller.
    static void DeleteIfExists(const std::string& path);
    // Deletes the file at `path` when there is one; input/output and access-denied failures are
    // swallowed.
    static void TryDelete(const std::string& path);

    SharedCounters counters_;
};

}  // namespace Quillfen::Boot
