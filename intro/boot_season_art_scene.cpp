// The seasonal art as a component type of the scene format. A unit of its own, so that code which
// makes the component without a scene does not bring the scene builder in.
#include "intro/boot_season_art.h"
#include "platform/engine/scene_format.h"

namespace Quillfen::Boot {

void BootSeasonArt::RegisterSceneType(Platform::SceneTypes& types) {
    if (types.HasComponent("BootSeasonArt")) return;
    types.RegisterComponent<BootSeasonArt>("BootSeasonArt",
                                           [](BootSeasonArt& art, const Platform::SceneFields& fields) {
                                               fields.Read("target", art.target);
                                               fields.Read("christmas", art.christmas);
                                               fields.Read("christmasSize", art.christmasSize);
                                           });
}

}  // namespace Quillfen::Boot
