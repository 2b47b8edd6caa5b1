// The update check: from the status answer to a staged, verified patch, reported once.
//
// Reporting: every check that passes the two refusals reports exactly once, also when it ends by a
// fault (the boot driver waits for one report and has no time-out). A fault is logged at exception
// level and reported as Failed with CheckFault. `done` is never called twice: when `done` itself
// raises, the fault is logged and nothing more is reported. IsChecking is held from the first step
// past the refusals until the routine ends, on every way out, disposal included.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "patch/patch_downloader.h"
#include "patch/patch_policy.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_store.h"
#include "platform/failure.h"
#include "platform/log.h"

namespace Quillfen::Boot {

namespace {

constexpr std::string_view NotInitialized = "Patch runtime not initialized.";
constexpr std::string_view AlreadyRunning = "A check is already running.";
constexpr std::string_view CheckFault =
    "Não foi possível concluir a verificação de atualização. Tente novamente.";

// Holds the check guard while it lives.
class CheckingScope {
public:
    CheckingScope() { PatchRuntimeWriter::SetChecking(true); }
    ~CheckingScope() { PatchRuntimeWriter::SetChecking(false); }
    CheckingScope(const CheckingScope&) = delete;
    CheckingScope& operator=(const CheckingScope&) = delete;
};

// Calls the caller's `done` at most once, whatever the check's nested steps do.
class OneReport {
public:
    explicit OneReport(PatchRuntime::CheckDone done) : done_(std::move(done)) {}
    OneReport(const OneReport&) = delete;
    OneReport& operator=(const OneReport&) = delete;

    void operator()(PatchCheckResult result, Text message) {
        if (made_) return;
        // Marked before the call: a `done` that raises has still been called.
        made_ = true;
        done_(result, std::move(message));
    }
    // A callback for the nested steps; valid while this report lives (the entry point's frame
    // outlives every step it waits for).
    PatchRuntime::CheckDone Callback() {
        return [this](PatchCheckResult result, Text message) { (*this)(result, std::move(message)); };
    }
    // The check ended by `fault`: log it and report it, unless the report was made already (then
    // the fault came from `done` itself or from after it).
    void Fault(std::exception_ptr fault) {
        Platform::Log::Exception(fault);
        if (made_) return;
        try {
            (*this)(PatchCheckResult::Failed, std::string(CheckFault));
        } catch (...) {
            Platform::Log::Exception(std::current_exception());
        }
    }

private:
    PatchRuntime::CheckDone done_;
    bool made_ = false;
};

void RequireDone(const PatchRuntime::CheckDone& done) {
    if (!done) throw Platform::InvalidArgumentFailure("An update check needs a done callback.");
}

// The two refusals; true when the check may run. Neither touches IsChecking.
bool PassesGuards(const PatchRuntime::CheckDone& done) {
    if (!PatchRuntime::Store() || !PatchRuntime::BaseManifest()) {
        done(PatchCheckResult::Failed, std::string(NotInitialized));
        return false;
    }
    if (PatchRuntime::IsChecking()) {
        done(PatchCheckResult::Failed, std::string(AlreadyRunning));
        return false;
    }
    return true;
}

}  // namespace

Platform::Routine PatchRuntime::CheckAndDownload(DownloadStarted downloadStarted, CheckDone done) {
    RequireDone(done);
    if (!PassesGuards(done)) co_return;
    CheckingScope checking;
    OneReport report(std::move(done));
    try {
        Text body;
        Text fetchError;
        co_await FetchStatus([&body, &fetchError](Text receivedBody, Text error) {
            body = std::move(receivedBody);
            fetchError = std::move(error);
        });
        if (fetchError) {
            report(PatchCheckResult::Failed, std::move(fetchError));
            co_return;
        }
        Text parseError;
        std::shared_ptr<const PatchOffer> offer = ParseOffer(body, parseError);
        co_await HandleOffer(std::move(offer), std::move(parseError), std::move(downloadStarted),
                             report.Callback());
    } catch (...) {
        report.Fault(std::current_exception());
    }
}

Platform::Routine PatchRuntime::HandleStatusResponse(Text body, DownloadStarted downloadStarted, CheckDone done) {
    RequireDone(done);
    if (!PassesGuards(done)) co_return;
    CheckingScope checking;
    OneReport report(std::move(done));
    try {
        Text parseError;
        std::shared_ptr<const PatchOffer> offer = ParseOffer(body, parseError);
        // Only an answer that is a status answer replaces the remembered one.
        if (!parseError) RememberStatus(*body);
        co_await HandleOffer(std::move(offer), std::move(parseError), std::move(downloadStarted),
                             report.Callback());
    } catch (...) {
        report.Fault(std::current_exception());
    }
}

Platform::Routine PatchRuntime::HandleOffer(std::shared_ptr<const PatchOffer> offer, Text error,
                                            DownloadStarted downloadStarted, CheckDone done) {
    if (error) {
        done(PatchCheckResult::Failed, std::move(error));
        co_return;
    }
    if (!offer) {
        done(PatchCheckResult::UpToDate, std::nullopt);
        co_return;
    }
    const std::shared_ptr<PatchStore> store = store_;
    if (offer->patchId <= store->NewestKnownPatchId() || store->IsRejected(offer->patchId)) {
        done(PatchCheckResult::UpToDate, std::nullopt);
        co_return;
    }

    std::shared_ptr<const PatchManifest> manifest;
    Text refusal;
    if (!PatchPolicy::TryAccept(offer, BaseVersionCode(), manifest, refusal)) {
        Platform::Log::Warning("[Patch] Offer " + std::to_string(offer->patchId) + " rejected: " +
                               refusal.value_or(""));
        done(PatchCheckResult::Failed, std::move(refusal));
        co_return;
    }

    auto downloader = std::make_shared<PatchDownloader>();
    if (downloadStarted) downloadStarted(downloader);
    {
        // The folder being filled is not pruned by a boot confirmation that runs meanwhile; once the
        // patch is staged, the state names it.
        PatchStore::FolderClaim filling = store->ClaimFolder(manifest->patchId);
        co_await downloader->Download(offer, manifest, loadedSet_);
        if (!downloader->Error()) store->StagePending(manifest->patchId);
    }
    if (downloader->Error()) {
        done(PatchCheckResult::Failed, downloader->Error());
        co_return;
    }
    Platform::Log::Info("[Patch] Patch " + std::to_string(manifest->patchId) + " downloaded (" +
                        std::to_string(downloader->TotalBytes()) + " bytes)");
    done(PatchCheckResult::Downloaded, std::nullopt);
}

}  // namespace Quillfen::Boot
