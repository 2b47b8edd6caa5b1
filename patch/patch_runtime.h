// The process-wide patch state: what the boot driver publishes while it boots (the base manifest, the
// patch store, the loaded set) and what the rest of the boot layer and the hot-loaded game read
// afterwards, with the small operations on it and the update-check entry points.
//
// Never instantiated: every member is static and lives for the whole process; nothing is persisted.
//
// Read-only outside the boot layer. The hot-loaded game includes this header only: it can read the
// state, confirm a boot, run an update check, ask whether an update is ready and restart to apply
// it. Publishing the state, marking the hand-over and holding the check guard go through
// PatchRuntimeWriter (patch/patch_runtime_boot.h), which only the boot driver and the update check
// include.
//
// Main thread only; nothing is locked (routines interleave only between frames).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "patch/boot_config.h"
#include "patch/patch_records.h"
#include "platform/engine/routine.h"

namespace Quillfen::Boot {

class PatchStore;
class PatchSet;
class PatchDownloader;
class PatchRuntimeWriter;

namespace Testing {
struct PatchRuntimeAccess;
}

class PatchRuntime {
public:
    PatchRuntime() = delete;

    // No status answer can be larger: a manifest of the most files the policy lets through
    // (PatchPolicy::MaximumFiles) with a location each needs a few megabytes. A larger one is refused
    // as it arrives, so an endless answer cannot exhaust a phone's memory.
    static constexpr std::uint64_t StatusSizeLimit = 64 * 1024 * 1024;

    // Called at most once per check, with the new downloader, before the download starts.
    using DownloadStarted = std::function<void(std::shared_ptr<PatchDownloader> downloader)>;
    // Called exactly once per check: no message with UpToDate and Downloaded, a message with Failed.
    using CheckDone = std::function<void(PatchCheckResult result, Text message)>;
    // A status answer's text, shared (not copied) by the remembered answer and the reading of it: an
    // answer may be tens of megabytes.
    using StatusBody = std::shared_ptr<const std::string>;

    // The published values; none until the boot driver publishes them.
    //
    // These readers are defined out of line on purpose: the hot-loaded game calls them, and a hot
    // code module is built with hidden symbols, so an inline body compiled into the module would
    // read the module's own copy of these values, which nothing ever publishes.
    static const std::shared_ptr<const PatchManifest>& BaseManifest();
    static const std::shared_ptr<PatchStore>& Store();
    static const std::shared_ptr<const PatchSet>& LoadedSet();
    // True while an update check holds the right to run, until after its `done` has returned.
    static bool IsChecking();
    // The last status answer remembered in this process and when (seconds of real time since the
    // app started; -1 while none has been remembered). The body is a copy of the remembered one,
    // made for the caller that asks.
    static Text LastStatusBody();
    static float LastStatusAt();

    // The loaded set's patch id, read afresh on every call; 0 without a set or for the base alone.
    static std::int32_t LoadedPatchId();
    // The base manifest's version code; 0 while none is published.
    static std::int64_t BaseVersionCode();
    // Whether the store's pending patch is newer than the loaded one (false without a store).
    static bool IsUpdateReady();

    // Confirms the running boot. The first call after the store is published takes effect; any
    // other call does nothing. A failed save reaches the caller, and the boot stays confirmed.
    static void MarkBootSucceeded();
    // True once per boot hand-over: whether the game was entered through the boot layer.
    static bool ConsumeBootHandoff();
    // Asks the Android side to restart the app, whether or not an update waits; its answer.
    static bool RestartToApply();

    // The status request body for a version code and channel; the known patch id comes from the
    // published store (0 without one).
    static std::string StatusRequestBody(std::int64_t versionCode, std::string_view channel);

    // The full update check: status request, judging the offer, download, staging.
    static Platform::Routine CheckAndDownload(DownloadStarted downloadStarted, CheckDone done);
    // The same check for a status answer obtained elsewhere; no request is sent.
    static Platform::Routine HandleStatusResponse(Text body, DownloadStarted downloadStarted, CheckDone done);

private:
    friend class PatchRuntimeWriter;
    friend struct Testing::PatchRuntimeAccess;

    using StatusDone = std::function<void(StatusBody body, Text error)>;

    // Sends one status request and calls `done` once it has completed: with the body and no error,
    // or with no body and the player message. Disposing the routine while it waits calls nothing.
    // An answer larger than StatusSizeLimit counts as a failed request.
    static Platform::Routine FetchStatus(StatusDone done);
    static void RememberStatus(StatusBody body);
    // The offer of a status answer, or none; `error` is set only for an answer that is not a status
    // answer at all (empty, malformed, or without `result`).
    static std::shared_ptr<const PatchOffer> ParseOffer(std::optional<std::string_view> body, Text& error);
    // The tail that both entry points share: judging, download, staging, the report.
    static Platform::Routine HandleOffer(std::shared_ptr<const PatchOffer> offer, Text error,
                                         DownloadStarted downloadStarted, CheckDone done);
    static void MarkBootHandoff() { bootHandoffPending_ = true; }

    inline static bool bootConfirmed_ = false;
    inline static std::shared_ptr<const PatchManifest> baseManifest_;
    inline static std::shared_ptr<PatchStore> store_;
    inline static std::shared_ptr<const PatchSet> loadedSet_;
    inline static bool isChecking_ = false;
    inline static StatusBody lastStatusBody_;
    inline static float lastStatusAt_ = -1.0f;
    inline static bool bootHandoffPending_ = false;
};

}  // namespace Quillfen::Boot
