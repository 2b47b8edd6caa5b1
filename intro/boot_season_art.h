// The seasonal loading art: swaps one loading picture of the boot scene for its Christmas picture
// when the Christmas art is in force. Whether it is in force is decided once per process
// (BootSeasonArt::Christmas): the integer preference LoadingPref switches it on (1) or off (0 and
// every other non-negative value); absent or negative, the app's Christmas launcher alias decides,
// read through the Android package manager, where only the explicitly enabled state counts as on.
// The swap happens once, when the component is created; nothing puts the usual picture back.
//
// Main thread only; the process-wide decision is read and written there, without locks.
#pragma once

#include <optional>

#include "platform/engine/engine.h"
#include "platform/engine/geometry.h"
#include "platform/engine/ui.h"

namespace Quillfen::Boot::Platform {
class SceneTypes;
}

namespace Quillfen::Boot {

namespace Testing {
struct BootSeasonArtAccess;
}

// At most one on an object.
class BootSeasonArt final : public Platform::Component {
public:
    // The integer preference that switches the Christmas art on (1) or off (0, 2 and more), or, when
    // absent or negative, lets the launcher alias decide.
    static constexpr const char* LoadingPref = "season.christmas.loading";

    // Whether the Christmas art is in force for this process: decided at the first read, from the
    // preference and else the launcher alias; later changes to either count from the next start.
    static bool Christmas();

    // Registers the component type "BootSeasonArt" in `types` with its fields "target",
    // "christmas" and "christmasSize" (nothing when it is there already).
    static void RegisterSceneType(Platform::SceneTypes& types);

protected:
    void OnCreate() override;

private:
    friend struct Testing::BootSeasonArtAccess;

    // The launcher alias's class name within the app's own package.
    static constexpr const char* ChristmasAlias = "com.quillfen.launcher.ChristmasLauncher";

    // Whether the launcher alias is explicitly enabled. A failed query is logged as a warning and
    // counts as off; no current activity counts as off without a word.
    static bool ChristmasShortcutOn();

    // --- Scene fields, in declaration order.
    // Editor hint: "Uma Image ou RawImage. Vazio: o gráfico deste objeto."
    // The image (sprite) or raw image (texture) whose picture is swapped; empty at creation, the first
    // graphic on this object.
    Platform::Handle<Platform::Graphic> target;
    // Editor hint: "A arte de Natal."
    Platform::Sprite christmas;
    // Editor hint: "O tamanho do retângulo com a arte de Natal, em unidades de referência. Zero mantém
    // o de sempre."
    Platform::Vector2 christmasSize{0, 0};

    // The process-wide answer of Christmas; empty until the first read.
    static std::optional<bool> decided;
};

}  // namespace Quillfen::Boot
