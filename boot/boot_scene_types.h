// The scene types of the boot layer, registered in one call: what a boot scene may name besides the
// engine's own types (docs/scene-components.md lists every type with its fields).
#pragma once

namespace Quillfen::Boot::Platform {
class SceneTypes;
}

namespace Quillfen::Boot {

// Registers, in `types`, the boot layer's component types (BootLoader, BootView, BootIntro,
// BootSeasonArt, SoundSource) and reference kinds ("material", "soundClip"). Types and kinds already
// in `types` are left as they are, so that several callers in one process may call it.
void RegisterBootSceneTypes(Platform::SceneTypes& types);

}  // namespace Quillfen::Boot
