// The update check: from the status answer to a staged, verified patch, reported once.
//
// Reporting: every check that passes the two refusals reports exactly once, also when it ends by a
// fault (the boot driver waits for one report and has no time-out). A fault is logged at exception
// level and reported as Failed with CheckFault. `done` is never called twice: when `done` itself
// raises, the fault is logged and nothing more is reported. IsChecking is held from the first step
// past the refusals until the routine ends, on every way out, disposal included.
//
// Reading the status answer and judging the offer (parsing, the signature, the manifest's rules and
// every location) take milliseconds for a manifest of a few thousand files, so both run on a worker
// thread while the frames go on; their results and their order are the same as on the main thread.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "patch/patch_downloader.h"
#include "patch/patch_policy.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_store.h"
#include "platform/core/failure.h"
#include "platform/engine/routine.h"
#include "platform/system/log.h"
#include "platform/system/worker.h"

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

// Raises on the main thread the fault that a worker task raised, if any.
void RaiseFault(Platform::WorkerTask& task) {
    if (std::exception_ptr fault = task.TakeFault()) std::rethrow_exception(fault);
}

// What a worker task works on: it owns everything it touches, since a disposed check leaves the
// task running to its end.
struct ReadAnswer {
    PatchRuntime::StatusBody body;
    std::shared_ptr<const PatchOffer> offer;
    Text error;
};

using OfferParser = std::shared_ptr<const PatchOffer> (*)(std::optional<std::string_view> body, Text& error);

// Starts reading `answer`'s body with `parse` on a worker thread.
Platform::WorkerTask StartReading(const std::shared_ptr<ReadAnswer>& answer, OfferParser parse) {
    return Platform::WorkerTask::Start([answer, parse] {
        std::optional<std::string_view> body;
        if (answer->body) body = *answer->body;
        answer->offer = parse(body, answer->error);
        return true;
    });
}

struct Judgement {
    std::shared_ptr<const PatchOffer> offer;
    std::int64_t baseVersionCode = 0;
    bool accepted = false;
    std::shared_ptr<const PatchManifest> manifest;
    Text refusal;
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
        StatusBody body;
        Text fetchError;
        co_await FetchStatus([&body, &fetchError](StatusBody receivedBody, Text error) {
            body = std::move(receivedBody);
            fetchError = std::move(error);
        });
        if (fetchError) {
            report(PatchCheckResult::Failed, std::move(fetchError));
            co_return;
        }
        auto answer = std::make_shared<ReadAnswer>();
        answer->body = std::move(body);
        Platform::WorkerTask reading = StartReading(answer, &ParseOffer);
        co_await Platform::WaitUntilDone(reading);
        RaiseFault(reading);
        co_await HandleOffer(std::move(answer->offer), std::move(answer->error), std::move(downloadStarted),
                             report.Callback());
    } catch (...) {
        report.Fault(std::current_exception());
    }
}

Platform::Routine PatchRuntime::HandleStatusResponse(Text body, DownloadStarted downloadStarted,
                                                     CheckDone done) {
    RequireDone(done);
    if (!PassesGuards(done)) co_return;
    CheckingScope checking;
    OneReport report(std::move(done));
    try {
        auto answer = std::make_shared<ReadAnswer>();
        if (body) answer->body = std::make_shared<const std::string>(std::move(*body));
        Platform::WorkerTask reading = StartReading(answer, &ParseOffer);
        co_await Platform::WaitUntilDone(reading);
        RaiseFault(reading);
        // Only an answer that is a status answer replaces the remembered one.
        if (!answer->error) RememberStatus(answer->body);
        co_await HandleOffer(std::move(answer->offer), std::move(answer->error), std::move(downloadStarted),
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

    auto judgement = std::make_shared<Judgement>();
    judgement->offer = offer;
    judgement->baseVersionCode = BaseVersionCode();
    Platform::WorkerTask judging = Platform::WorkerTask::Start([judgement] {
        judgement->accepted = PatchPolicy::TryAccept(judgement->offer, judgement->baseVersionCode,
                                                     judgement->manifest, judgement->refusal);
        return true;
    });
    co_await Platform::WaitUntilDone(judging);
    RaiseFault(judging);
    if (!judgement->accepted) {
        Platform::Log::Warning("[Patch] Offer " + std::to_string(offer->patchId) +
                               " rejected: " + judgement->refusal.value_or(""));
        done(PatchCheckResult::Failed, std::move(judgement->refusal));
        co_return;
    }
    const std::shared_ptr<const PatchManifest> manifest = judgement->manifest;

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
