// The sample game's own code: the hot code module that the boot layer loads from the base content or
// from a patch. It is everything of the game that runs after the hand-over, kept as small as a game
// can be: one scene component, `GameStart`, which the entry scene "LoadingScene" names.
//
// The boot layer knows nothing of the game's types. The module registers them with the scene format in
// its Registration initializer, which runs after every module has loaded and before the content
// catalog is prepared, so the entry scene can name them when it is built.
//
// When the entry scene starts, GameStart shows the banner art it loads by key ("Art/Banner" from the
// loading art bundle, which a patch may replace), logs which version of the game runs, and confirms
// the boot (PatchRuntime::MarkBootSucceeded). Only the game can tell that it really runs, so only the
// game confirms: a boot that never gets here counts as failed at the next start.
//
// Build settings (compile definitions, set by examples/CMakeLists.txt for each build of the module):
//   SAMPLE_GAME_VERSION        the game's version number, shown in the log line
//   SAMPLE_GAME_CONFIRMS_BOOT  0 builds a game that never confirms its boot (a failure story)
//   SAMPLE_GAME_NEEDS_NEWER_BOOT_LAYER  builds a module that calls a function this boot layer lacks,
//                              as a module built against a newer boot layer would (a failure story):
//                              the boot layer cannot load it
#include <memory>
#include <string>

#include "boot/sync_content_loads.h"
#include "patch/patch_runtime.h"
#include "platform/content/content_assets.h"
#include "platform/content/content_system.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/ui.h"
#include "platform/system/log.h"
#include "quillfen/module.h"

#ifndef SAMPLE_GAME_VERSION
#error "SAMPLE_GAME_VERSION names the version of the game this module is built as"
#endif
#ifndef SAMPLE_GAME_CONFIRMS_BOOT
#define SAMPLE_GAME_CONFIRMS_BOOT 1
#endif

#ifdef SAMPLE_GAME_NEEDS_NEWER_BOOT_LAYER
namespace Quillfen::Boot {
// Declared by a newer boot layer's header; this app's boot layer has no such function.
void PrepareNewerGame();
}  // namespace Quillfen::Boot
#endif

namespace {

namespace Boot = Quillfen::Boot;
namespace Platform = Quillfen::Boot::Platform;
using namespace Quillfen::Module;

constexpr const char* VersionText = "[Game] Sample game version ";

// The entry scene's game component.
class GameStart final : public Platform::Component {
public:
    static constexpr const char* SceneTypeName = "Sample.GameStart";

    static void Register(Platform::SceneTypes& types) {
        types.RegisterComponent<GameStart>(SceneTypeName,
                                           [](GameStart& start, const Platform::SceneFields& fields) {
                                               fields.Read("banner", start.banner_);
                                               fields.Read("bannerKey", start.bannerKey_);
                                               fields.Read("versionLabel", start.versionLabel_);
                                           });
    }

protected:
    void OnStart() override {
        ShowBanner();
        const std::int32_t patchId = Boot::PatchRuntime::LoadedPatchId();
        const std::string from = patchId == 0 ? "base" : "patch " + std::to_string(patchId);
        if (Platform::TextElement* label = versionLabel_.Get())
            label->SetText("Versão " + std::to_string(SAMPLE_GAME_VERSION));
        Platform::Log::Info(VersionText + std::to_string(SAMPLE_GAME_VERSION) + " (" + from + ")");
#if SAMPLE_GAME_CONFIRMS_BOOT
        Boot::PatchRuntime::MarkBootSucceeded();
#endif
    }

    void OnTeardown() override {
        // The banner's texture belongs to its bundle, which stays loaded while the handle is held.
        if (bannerLoad_.IsValid()) bannerLoad_.Release();
    }

private:
    // Loads the banner within a synchronous-load scope, so that it is on screen in the first frame
    // the game draws instead of a frame or more later.
    void ShowBanner() {
        Platform::RawImage* banner = banner_.Get();
        if (!banner || bannerKey_.empty()) return;
        Boot::SyncContentLoads::Begin();
        bannerLoad_ = Platform::ContentSystem::LoadAsset(bannerKey_, Platform::AssetTypes::Texture());
        Boot::SyncContentLoads::End();
        auto texture = bannerLoad_.Status() == Platform::OperationStatus::Succeeded
                           ? bannerLoad_.ResultAs<Platform::TextureAsset>()
                           : nullptr;
        if (!texture) {
            Platform::Log::Warning("[Game] Banner " + bannerKey_ +
                                   " not loaded: " + bannerLoad_.FailureMessage());
            return;
        }
        banner->SetTexture(texture->GetTexture());
    }

    Platform::Handle<Platform::RawImage> banner_;
    std::string bannerKey_;
    Platform::Handle<Platform::TextElement> versionLabel_;
    Platform::OperationHandle bannerLoad_;
};

// Registration initializer: the game's scene component types.
void RegisterTypes() {
#ifdef SAMPLE_GAME_NEEDS_NEWER_BOOT_LAYER
    Boot::PrepareNewerGame();
#endif
    GameStart::Register(Platform::SceneTypes::Shared());
}

constexpr FunctionEntry gameFunctions[] = {
    Function<&RegisterTypes>("RegisterTypes", Visibility::NonPublic, Initializer(Phase::Registration)),
};
constexpr TypeEntry types[] = {
    Type("Sample.Game", gameFunctions),
    Type("Sample.GameStart", {.base = "Quillfen.Boot.Component"}),
};

}  // namespace

QUILLFEN_MODULE("Sample.Game", types)
