/*
 * Passes one registry through the platform's material and sound registrations, then through the
 * boot components' own.
 */
#include "boot/boot_scene_types.h"

#include "boot/boot_loader.h"
#include "boot/boot_view.h"
#include "intro/boot_intro.h"
#include "intro/boot_season_art.h"
#include "platform/engine/audio.h"
#include "platform/engine/materials.h"
#include "platform/engine/scene_format.h"

namespace Quillfen::Boot {

void RegisterBootSceneTypes(Platform::SceneTypes& types) {
    Platform::RegisterMaterialReferences(types);
    Platform::RegisterSoundTypes(types);
    // BootView's own registration does not look for an earlier entry, so a repeated call is
    // stopped here by name.
    if (!types.HasComponent("BootView")) BootView::RegisterSceneType(types);
    BootIntro::RegisterSceneType(types);
    BootSeasonArt::RegisterSceneType(types);
    if (!types.HasComponent("BootLoader")) BootLoader::RegisterSceneType(types);
}

}  // namespace Quillfen::Boot
