// Test access to the seasonal art: the process-wide decision forgotten, as at a new start of the app,
// and the scene fields set as a scene would set them. Included by tests only; nothing of it is in the
// shipped library.
#pragma once

#include "intro/boot_season_art.h"

namespace Quillfen::Boot::Testing {

struct BootSeasonArtAccess {
    static void ForgetDecision() { BootSeasonArt::decided.reset(); }
    static const std::optional<bool>& Decided() { return BootSeasonArt::decided; }

    static void SetTarget(BootSeasonArt& art, Platform::Handle<Platform::Graphic> target) {
        art.target = target;
    }
    static const Platform::Handle<Platform::Graphic>& Target(const BootSeasonArt& art) { return art.target; }
    static void SetChristmas(BootSeasonArt& art, Platform::Sprite sprite) {
        art.christmas = std::move(sprite);
    }
    static void SetChristmasSize(BootSeasonArt& art, Platform::Vector2 size) { art.christmasSize = size; }
};

}  // namespace Quillfen::Boot::Testing
