#include "boot/boot_loader.h"

#include <exception>
#include <utility>

#include "boot/app_restart.h"
#include "boot/boot_view.h"
#include "boot/content_catalog.h"
#include "boot/hot_code_loader.h"
#include "intro/boot_intro.h"
#include "patch/boot_config.h"
#include "patch/patch_downloader.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/content/content_system.h"
#include "platform/core/failure.h"
#include "platform/engine/culture.h"
#include "platform/engine/scene_format.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

namespace {

constexpr const char* PreparingText = "Preparando o jogo...";
constexpr const char* InstallIncompleteText = "Instalação incompleta. Reinstale o jogo.";
constexpr const char* CheckingText = "Verificando atualização...";
constexpr const char* UpdateFailedTitle = "Não foi possível atualizar";
constexpr const char* BootFailedTitle = "Não foi possível abrir o jogo";
constexpr const char* BootFailedMessage = "Toque para tentar novamente.";
constexpr const char* RestartFailedText = "Feche e abra o jogo novamente.";
// The download line is two formats, the downloaded and then the total MiB; the unit says MB while
// the divisor is 2^20.
constexpr const char* DownloadDoneFormat = "Baixando atualização... {0:0.0} / ";
constexpr const char* DownloadTotalFormat = "{0:0.0} MB";
constexpr double BytesPerMiB = 1048576.0;
constexpr int EntrySceneLoadPriority = 100;

// What the base read and the loading steps report through their callbacks; shared with them by
// ownership, and read only once the nested routine that may write it has ended.
struct Reported {
    std::shared_ptr<const PatchManifest> manifest;
    Text error;
};

}  // namespace

void BootLoader::OnStart() {
    StartRoutine(RunBoot());
}

Platform::Routine BootLoader::RunBoot() {
    // The scene always gives the view; without one the boot could show nothing at all, neither its
    // progress nor a retry, so it does not begin.
    if (!view_) {
        Platform::Log::Error(
            "[Patch] Boot view missing; the boot cannot show its progress and does not start.");
        *stage_ = BootStage::ViewMissing;
        co_return;
    }

    auto failure = std::make_shared<Text>();
    std::exception_ptr fault;
    try {
        Platform::Routine road = Road(failure);
        co_await road;
    } catch (...) {
        fault = std::current_exception();
    }
    if (fault) {
        // Anything else would leave the player on a frozen screen: the failure screen at least
        // offers the restart, and the counted attempt lets the next start's recovery act.
        Platform::Log::Exception(fault);
        *failure = Platform::DescribeException(fault);
    }
    if (*failure) {
        Platform::Routine fail = FailBoot(**failure);
        co_await fail;
    }
}

Platform::Routine BootLoader::Road(std::shared_ptr<Text> failure) {
    ShowStatus(PreparingText, 0);
    auto reported = std::make_shared<Reported>();
    {
        PatchSet::LoadBaseDone baseDone = [reported](PatchSet::Manifest manifest, Text error) {
            reported->manifest = std::move(manifest);
            reported->error = std::move(error);
        };
        Platform::Routine loadBase = PatchSet::LoadBase(std::move(baseDone));
        co_await loadBase;
    }
    if (reported->error || !reported->manifest) {
        Platform::Log::Error("[Patch] " + reported->error.value_or("The base manifest could not be read."));
        ReleaseIntro();
        ShowStatus(InstallIncompleteText, 0);
        *stage_ = BootStage::InstallIncomplete;
        co_return;
    }
    const Manifest base = reported->manifest;

    std::shared_ptr<PatchStore> store = PatchStore::Open(base->baseVersionCode);
    PatchRuntimeWriter::PublishBase(base, store);
    if (std::optional<std::string> recovered = store->RecoverFromFailedBoots())
        Platform::Log::Warning("[Patch] " + *recovered);
    // The first opening: the set that counts as loaded while the check runs, whose patch folder the
    // downloader reuses intact files from.
    PatchRuntimeWriter::PublishLoadedSet(OpenLoadingSet(base, *store));
    // Survives failed checks and retries: a download begun in any check of this run counts.
    bool downloaded = false;

    for (;;) {
        auto check = std::make_shared<CheckRecord>();
        ShowStatus(CheckingText, 0);
        PatchRuntime::DownloadStarted started = [check](std::shared_ptr<PatchDownloader> downloader) {
            check->downloader = std::move(downloader);
        };
        PatchRuntime::CheckDone done = [check](PatchCheckResult result, Text message) {
            check->message = std::move(message);
            check->result = result;
            check->finished = true;
        };
        // Not awaited: the check runs beside the road, owned by this component, and the road polls
        // what it reported, now (its first step ran inside the start) and then once per frame.
        Platform::Routine checking = PatchRuntime::CheckAndDownload(std::move(started), std::move(done));
        StartRoutine(checking);
        while (!check->finished) {
            if (check->downloader) {
                downloaded = true;
                ReleaseIntro();
                ShowDownload(*check->downloader);
            }
            co_await Platform::NextFrame{};
        }
        // A download that began and ended between two polls was never seen running.
        if (check->downloader) downloaded = true;
        if (check->result != PatchCheckResult::Failed) break;

        Platform::Routine finish = FinishIntro();
        co_await finish;
        Platform::Routine retry = view_->WaitForRetry(UpdateFailedTitle, check->message.value_or(""));
        co_await retry;
    }

    // The second opening: a patch the check staged just now boots now, and one that turned unusable
    // meanwhile is discarded.
    std::shared_ptr<const PatchSet> set = OpenLoadingSet(base, *store);
    PatchRuntimeWriter::PublishLoadedSet(set);
    store->BeginBootAttempt();
    ShowStatus(PreparingText, downloaded ? 1.0f : 0.0f);
    if (BootIntro* intro = Intro()) {
        Platform::Routine still = intro->WaitForStill();
        co_await still;
    }

    {
        HotCodeLoader::LoadFailed loadFailed = [reported](std::string error) {
            reported->error = std::move(error);
        };
        Platform::Routine load = HotCodeLoader::Load(set, std::move(loadFailed));
        co_await load;
    }
    if (reported->error) {
        *failure = reported->error;
        co_return;
    }

    HotCodeLoader::RunInitializers(InitializerPhase::Registration);
    HotCodeLoader::RunInitializers(InitializerPhase::ModulesLoaded);
    HotCodeLoader::RunInitializers(InitializerPhase::BeforeContent);
    {
        ContentCatalog::Fail prepareFailed = [reported](std::string error) {
            reported->error = std::move(error);
        };
        Platform::Routine prepare = ContentCatalog::Prepare(set, std::move(prepareFailed));
        co_await prepare;
    }
    if (reported->error) {
        *failure = reported->error;
        co_return;
    }

    HotCodeLoader::RunInitializers(InitializerPhase::BeforeEntryScene);
    Platform::Routine finish = FinishIntro();
    co_await finish;
    Platform::Routine handOver = LoadEntryScene(stage_);
    co_await handOver;
}

std::shared_ptr<const PatchSet> BootLoader::OpenLoadingSet(const Manifest& baseManifest, PatchStore& store) {
    // Discard always moves the pending and active ids off the discarded one, so every pass tries a
    // new id and the loop ends at the base at the latest.
    for (;;) {
        const std::int32_t patchId = store.LoadingPatchId();
        if (patchId == 0) return PatchSet::BaseOnly(baseManifest);
        Text error;
        if (std::shared_ptr<const PatchSet> set = PatchSet::OpenPatch(baseManifest, patchId, error))
            return set;
        Platform::Log::Warning("[Patch] Patch " + std::to_string(patchId) + " unusable (" +
                               error.value_or("") + "); discarding.");
        store.Discard(patchId);
    }
}

Platform::Routine BootLoader::FailBoot(std::string error) {
    Platform::Log::Error("[Patch] Boot failed: " + error);
    *stage_ = BootStage::BootFailed;
    Platform::Routine finish = FinishIntro();
    co_await finish;
    Platform::Routine tap = view_->WaitForRetry(BootFailedTitle, BootFailedMessage);
    co_await tap;
    if (AppRestart::Request()) {
        *stage_ = BootStage::RestartRequested;
        co_return;
    }
    // The panel stays closed and the routine ends here, so a later tap reaches nothing.
    ShowStatus(RestartFailedText, 0);
    *stage_ = BootStage::RestartFailed;
}

Platform::Routine BootLoader::FinishIntro() {
    BootIntro* intro = Intro();
    if (!intro) co_return;
    intro->Release();
    Platform::Routine finished = intro->WaitUntilFinished();
    co_await finished;
}

void BootLoader::ReleaseIntro() {
    if (BootIntro* intro = Intro()) intro->Release();
}

Platform::Routine BootLoader::LoadEntryScene(std::shared_ptr<BootStage> stage) {
    PatchRuntimeWriter::MarkBootHandoff();
    *stage = BootStage::HandingOver;
    Platform::SceneLoadOptions options;
    options.activateOnLoad = true;
    options.priority = EntrySceneLoadPriority;
    options.releaseOnUnload = true;
    // The scene change destroys this component before the load completes: the callback holds only
    // the stage record.
    Platform::SceneLoaded completed = [stage](Platform::OperationStatus status, std::exception_ptr failure) {
        if (status == Platform::OperationStatus::Succeeded) {
            *stage = BootStage::HandedOver;
            HotCodeLoader::RunInitializers(InitializerPhase::EntrySceneLoaded);
            return;
        }
        *stage = BootStage::EntrySceneFailed;
        Platform::Log::Error("[Patch] Entry scene failed to load: " +
                             Platform::DescribeContentFailure(failure));
    };
    Platform::OperationHandle load =
        Platform::ContentSystem::LoadScene(BootConfig::EntrySceneKey, options, std::move(completed));
    co_await Platform::WaitUntilDone(load);
    // Release on unload gives back only a scene that was built; a load that failed is given back
    // here, or it would be held for the rest of the process.
    if (load.IsValid() && load.Status() == Platform::OperationStatus::Failed) load.Release();
}

void BootLoader::ShowStatus(const std::string& message, float value) {
    if (BootView* view = view_.Get()) view->SetStatus(message, value);
}

void BootLoader::ShowDownload(const PatchDownloader& downloader) {
    const std::int64_t done = downloader.CompletedBytes() + downloader.CurrentBytes();
    const std::string line =
        Platform::FormatComposite(DownloadDoneFormat, static_cast<double>(done) / BytesPerMiB) +
        Platform::FormatComposite(DownloadTotalFormat,
                                  static_cast<double>(downloader.TotalBytes()) / BytesPerMiB);
    ShowStatus(line, downloader.Progress());
}

BootIntro* BootLoader::Intro() const {
    return intro_.Get();
}

void BootLoader::RegisterSceneType(Platform::SceneTypes& types) {
    types.RegisterComponent<BootLoader>("BootLoader",
                                        [](BootLoader& loader, const Platform::SceneFields& fields) {
                                            fields.Read("view", loader.view_);
                                            fields.Read("intro", loader.intro_);
                                        });
}

}  // namespace Quillfen::Boot
