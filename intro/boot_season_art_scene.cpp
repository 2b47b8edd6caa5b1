// The seasonal art as a component type of the scene format. A unit of its own, so that code which
// makes the component without a scene does not bring the scene builder in.
#include <any>
#include <optional>

#include "intro/boot_season_art.h"
#include "platform/scene_format.h"

namespace Quillfen::Boot {

void BootSeasonArt::RegisterSceneType(Platform::SceneTypes& types) {
    if (types.HasComponent("BootSeasonArt")) return;
    types.RegisterComponent<BootSeasonArt>("BootSeasonArt", [](BootSeasonArt& art, const Platform::SceneFields& fields) {
        fields.Read("target", art.target);
        // A sprite is the value of the "sprite" reference kind.
        if (std::optional<Platform::SceneValue> sprite = fields.Value("christmas"); sprite && !sprite->IsNull()) {
            const std::any resolved = sprite->Resolve();
            const auto* picture = std::any_cast<Platform::Sprite>(&resolved);
            if (!picture) sprite->Fail("this reference does not fit the field's type");
            art.christmas = *picture;
        }
        fields.Read("christmasSize", art.christmasSize);
    });
}

}  // namespace Quillfen::Boot
