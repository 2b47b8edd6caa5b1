/*
 * Swaps a boot picture for its Christmas picture as the component is created. OnCreate finds the
 * graphic and then asks Christmas, which reads the preference and, if that leaves the matter open,
 * queries the Android package manager through ChristmasShortcutOn. The answer is kept in a static
 * member that the components share, so later reads make no Java calls.
 */
#include "intro/boot_season_art.h"

#include <cstdint>
#include <exception>
#include <string>

#include "platform/engine/preferences.h"
#include "platform/system/java_bridge.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

namespace JavaBridge = Platform::JavaBridge;

std::optional<bool> BootSeasonArt::decided;

using JavaBridge::Holding;

bool BootSeasonArt::Christmas() {
    if (decided) return *decided;
    const std::int32_t preference = Platform::Preferences::GetInt(LoadingPref, -1);
    // A false answer is stored as well, even one from a failed query, so the query is not
    // repeated.
    decided = preference < 0 ? ChristmasShortcutOn() : preference == 1;
    return *decided;
}

bool BootSeasonArt::ChristmasShortcutOn() {
    try {
        Platform::JavaClass player = JavaBridge::FindClass(JavaBridge::PlayerClass());
        return Holding(player, [&] {
            Platform::JavaObject activity =
                JavaBridge::GetStaticObjectField(player, JavaBridge::PlayerActivityField());
            if (activity.IsNull()) return false;
            return Holding(activity, [&] {
                Platform::JavaObject packages = JavaBridge::CallObject(activity, "getPackageManager");
                return Holding(packages, [&] {
                    const std::optional<std::string> packageName =
                        JavaBridge::CallString(activity, "getPackageName");
                    // Caught at the end of this function, so a null name becomes a warning and the
                    // answer false.
                    if (!packageName)
                        throw Platform::InvalidOperationFailure("The app's package name is null.");
                    Platform::JavaObject alias = JavaBridge::NewObject("android.content.ComponentName",
                                                                       {*packageName, ChristmasAlias});
                    return Holding(alias, [&] {
                        // 1 is Android's explicitly enabled state; the default state (0), whatever the
                        // app's manifest declares, and the disabled ones count as off.
                        return JavaBridge::CallInt(packages, "getComponentEnabledSetting", {alias}) == 1;
                    });
                });
            });
        });
    } catch (const std::exception& failure) {
        Platform::Log::Warning(std::string("[Boot] Christmas shortcut state unknown: ") + failure.what());
    } catch (...) {
        Platform::Log::Warning("[Boot] Christmas shortcut state unknown: unknown failure");
    }
    return false;
}

void BootSeasonArt::OnCreate() {
    if (!target.Get())
        target = Platform::Handle<Platform::Graphic>::Of(Object().FindComponent<Platform::Graphic>());
    Platform::Graphic* graphic = target.Get();
    // The cheap tests first: without a target or a picture the decision is not read at all.
    if (!graphic || christmas.IsEmpty()) return;
    if (!Christmas()) return;

    if (auto* image = dynamic_cast<Platform::Image*>(graphic)) {
        image->SetSprite(christmas);
    } else if (auto* raw = dynamic_cast<Platform::RawImage*>(graphic)) {
        // The raw image shows exactly the sprite's part of its texture.
        const Platform::Texture* texture = christmas.texture.Get();
        // Without a texture there is no size to divide by; the usual picture and its size both
        // stay.
        if (!texture) return;
        const float w = float(texture->Width());
        const float h = float(texture->Height());
        const Platform::Rect r = christmas.rect;
        raw->SetTexture(christmas.texture);
        // Pixels become shares of the texture: a sprite 512 wide at x = 256 in a texture 2048 wide
        // gives u = 0.125 and a width of 0.25.
        raw->SetUvRect({r.x / w, r.y / h, r.width / w, r.height / h});
    } else {
        return;
    }
    const float squared = christmasSize.x * christmasSize.x + christmasSize.y * christmasSize.y;
    // The limit is on the squared length, so a size shorter than 0.00001 counts as zero and the
    // rectangle keeps its own.
    if (squared >= 1e-10f)
        if (Platform::RectangleTransform* rectangle = graphic->Rectangle())
            rectangle->SetSizeDelta(christmasSize);
}

}  // namespace Quillfen::Boot
