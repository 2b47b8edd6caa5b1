// What the player sees of the boot, read from the boot scene as it stands between two frames: the
// status view's line, bar and percentage, its retry panel with the button's place on the screen, and
// the intro's phase. The runner prints it and taps the button; it reads, and never changes, anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/geometry.h"

namespace Quillfen::Boot {
class BootIntro;
class BootLoader;
class BootView;
}  // namespace Quillfen::Boot

namespace Quillfen::Boot::Platform {
class SoundSource;
}

namespace Quillfen::Boot::Tools {

struct PlayerView {
    bool hasStatusView = false;  // the boot scene's status view is there
    std::string status;
    std::optional<float> progress;  // the bar's value as a fraction, when the scene has a bar
    std::string percentage;
    bool retryOpen = false;
    // The open panel has faded in all the way, as the last frame drew it (at once for a panel
    // without a fading group).
    bool retryFadedIn = false;
    std::string retryTitle;
    std::string retryMessage;
    std::string retryLabel;
    // The centre of the retry button on the screen (pixels, lower left origin), while it takes taps.
    std::optional<Platform::Vector2> retryButton;
    std::optional<std::string> introPhase;
    std::optional<float> introTime;  // the intro's own time, in seconds
    // What the player hears: the clips of the scene's sound sources that play, in scene order,
    // joined by ", "; empty when none plays. Sounds may outlive the status view (the intro's exit
    // sound plays on across the hand-over).
    std::string sounds;

    bool operator==(const PlayerView&) const = default;
};

// The components the runner reports on, kept from one frame to the next and found again only when
// the scene has changed (Engine::SceneVersion), so that a frame that changed nothing walks nothing.
// Each is the first of its kind in the scene, depth first in sibling order; the sound sources are
// all of them, in that order.
class SceneFinds {
public:
    // Brings the finds up to date with the engine's scene.
    void Refresh(const Platform::Engine& engine);

    const BootView* View() const { return view_; }
    const BootIntro* Intro() const { return intro_; }
    const BootLoader* Driver() const { return driver_; }
    const std::vector<const Platform::SoundSource*>& Sounds() const { return sounds_; }

private:
    std::optional<std::uint64_t> version_;
    const BootView* view_ = nullptr;
    const BootIntro* intro_ = nullptr;
    const BootLoader* driver_ = nullptr;
    std::vector<const Platform::SoundSource*> sounds_;
};

// Looks at the first status view (and intro) found in the engine's scene, depth first in sibling
// order; all empty when there is none. With `finds`, through them (refreshed first); without, found
// afresh.
PlayerView LookAtScreen(const Platform::Engine& engine, SceneFinds& finds);
PlayerView LookAtScreen(const Platform::Engine& engine);

// The first component of type T in the scene, depth first in sibling order; none when there is none.
template <class T>
T* FindInScene(const Platform::Engine& engine);

namespace PlayerViewDetail {
template <class T>
T* FindBelow(const Platform::SceneObject& object) {
    if (T* found = object.FindComponent<T>()) return found;
    for (const Platform::SceneObject* child : object.Children())
        if (T* found = FindBelow<T>(*child)) return found;
    return nullptr;
}
}  // namespace PlayerViewDetail

template <class T>
T* FindInScene(const Platform::Engine& engine) {
    for (const Platform::SceneObject* root : engine.RootObjects())
        if (T* found = PlayerViewDetail::FindBelow<T>(*root)) return found;
    return nullptr;
}

}  // namespace Quillfen::Boot::Tools
