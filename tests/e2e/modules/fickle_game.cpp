// A build of the sample game that confirms the first boot of its patch and no later one, as a game
// does whose later starts fail after the hand-over (a save it cannot read, a fault in its first
// scene). It is what the store's limit on unconfirmed boots of the active patch is for: only a patch
// that was confirmed once becomes active, so only such a game reaches that limit.
//
// It takes the place of the sample's module in a patch, so it registers the component type the
// sample's entry scene names, "Sample.GameStart".
#include <memory>
#include <string>

#include "patch/patch_runtime.h"
#include "patch/patch_store.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_format.h"
#include "platform/system/log.h"
#include "quillfen/module.h"

namespace {

namespace Boot = Quillfen::Boot;
namespace Platform = Quillfen::Boot::Platform;
using namespace Quillfen::Module;

class GameStart final : public Platform::Component {
protected:
    void OnStart() override {
        const std::int32_t patchId = Boot::PatchRuntime::LoadedPatchId();
        const std::shared_ptr<Boot::PatchStore>& store = Boot::PatchRuntime::Store();
        // The boot of a patch that is still pending is its first.
        const bool first = store && patchId > 0 && store->State().pendingPatchId == patchId;
        Platform::Log::Info("[Game] Fickle game (patch " + std::to_string(patchId) + ", " +
                            (first ? "first boot" : "a later boot") + ")");
        if (first) Boot::PatchRuntime::MarkBootSucceeded();
    }
};

void RegisterTypes() {
    Platform::SceneTypes::Shared().RegisterComponent<GameStart>(
        "Sample.GameStart", [](GameStart&, const Platform::SceneFields&) {});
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
