// The sound types of the scene format: a unit of its own, so that code which plays sounds without
// scenes does not bring the scene builder in.
#include <string>

#include "platform/core/failure.h"
#include "platform/engine/audio.h"
#include "platform/engine/scene_format.h"

namespace Quillfen::Boot::Platform {

void RegisterSoundTypes(SceneTypes& types) {
    if (!types.HasReferenceKind("soundClip")) {
        SceneReferenceKind kind;
        // The std::any holds a Handle<SoundClip>, the same type the component below reads "clip"
        // into; change both together.
        kind.resolve = [](const SceneFields& reference) -> std::any {
            std::string name;
            // Starts below 0 so that a reference without a length fails the check below, while a
            // given length of 0 passes.
            float length = -1;
            reference.Read("name", name);
            reference.Read("length", length);
            // The negated test also refuses NaN, which a plain "length < 0" would let through.
            if (!(length >= 0))
                throw InvalidArgumentFailure(reference.Where() +
                                             ": a sound clip needs a \"length\" of 0 seconds or more.");
            // A clip is added on each call, so two references with the same name give two separate
            // clips.
            SoundClip& clip = reference.Build().GetEngine().AddAsset<SoundClip>(name, length);
            clip.UnloadWithScene();
            return Handle<SoundClip>(clip);
        };
        types.RegisterReferenceKind("soundClip", std::move(kind));
    }
    if (!types.HasComponent("SoundSource"))
        types.RegisterComponent<SoundSource>("SoundSource",
                                             [](SoundSource& source, const SceneFields& fields) {
                                                 Handle<SoundClip> clip;
                                                 fields.Read("clip", clip);
                                                 source.SetClip(clip);
                                                 // Starts from the source's present volume, so a
                                                 // scene that gives none keeps it (1 for a new
                                                 // source).
                                                 float volume = source.Volume();
                                                 fields.Read("volume", volume);
                                                 source.SetVolume(volume);
                                             });
}

}  // namespace Quillfen::Boot::Platform
