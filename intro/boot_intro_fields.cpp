// The intro's data and drawing primitives: the defaults of a new component, the scene type, the
// primitives through which every piece is shown, hidden, placed and faded, and the easing of the
// time line. Compiled with -ffp-contract=off, like every unit of the intro: the primitives' thresholds
// decide on exact 32-bit values.
#include <algorithm>
#include <cmath>

#include "intro/boot_intro.h"
#include "intro/boot_intro_vectors.h"
#include "platform/engine/transform.h"

namespace Quillfen::Boot {

using namespace IntroVectors;

// The sine and cosine of 62 degrees as the literals the time line's numbers were worked out with.
const float BootIntro::SinPhi = 0.88294756f;
const float BootIntro::CosPhi = 0.4694716f;
const Platform::Vector2 BootIntro::CutDirection{-0.4694716f, -0.88294756f};
const Platform::Vector2 BootIntro::CutNormal{0.88294756f, -0.4694716f};

// Every array starts empty, the measures at their defaults (in the declarations), every other scene
// field empty and every run-time field zero, false or none.
BootIntro::BootIntro() = default;

// --- Drawing primitives ---

void BootIntro::SetActive(Platform::SceneObject& target, bool on) {
    if (target.ActiveSetting() != on) target.SetActive(on);
}

void BootIntro::SetCull(Graphic& graphic, bool cull) {
    Platform::ElementRenderer& renderer = graphic.Renderer();
    if (renderer.Cull() == cull) return;
    renderer.SetCull(cull);
    graphic.OnCullingChanged();
}

void BootIntro::Hide(Graphic& graphic) {
    SetCull(graphic, true);
}

void BootIntro::Show(Graphic& graphic, Platform::Vector2 position, float angle, Platform::Vector2 scale,
                     float alpha) {
    // Written as "not above" so that a NaN alpha or scale (a spark of no life at age 0 gives 0 / 0)
    // hides the piece rather than showing it with an undefined alpha.
    if (!(alpha > 0.0001f) || !(scale.x > 0.000001f) || !(scale.y > 0.000001f)) {
        Hide(graphic);
        return;
    }
    Platform::Transform& transform = graphic.GetTransform();
    transform.SetLocalPosition({position.x, position.y, 0});
    transform.SetLocalRotation(Platform::Quaternion::TurnAboutZ(angle));
    transform.SetLocalScale({scale.x, scale.y, 1});
    graphic.Renderer().SetAlpha(std::min(alpha, 1.0f));
    SetCull(graphic, false);
}

float BootIntro::LightAlpha(float alpha, float textureScale) {
    return alpha * textureScale * 0.5f;
}

void BootIntro::ShowLight(Graphic& graphic, Platform::Vector2 position, float scale, float alpha,
                          float textureScale) {
    Show(graphic, position, 0, Platform::Vector2{scale, scale}, LightAlpha(alpha, textureScale));
}

void BootIntro::PoseLine(Graphic& graphic, Platform::Vector2 a, Platform::Vector2 b, float alpha, float thick,
                         float textureScale) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length < 4) {
        Hide(graphic);
        return;
    }
    // 0.00048828125 is 1 / LineWidth; the drawn line is 6% longer than the distance and always lies
    // along the cut, whatever the direction from a to b.
    Show(graphic, Platform::Vector2{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}, CutAngle,
         Platform::Vector2{length * 0.00048828125f * 1.06f, thick}, LightAlpha(alpha, textureScale));
}

Platform::Rect BootIntro::CanvasRect(const Platform::Canvas& canvas) {
    auto* rectangle = dynamic_cast<Platform::RectangleTransform*>(&canvas.GetTransform());
    if (!rectangle)
        throw Platform::InvalidOperationFailure("BootIntro: the canvas has no rectangle transform.");
    return rectangle->GetRect();
}

// --- Easing ---

float BootIntro::Prog(float t, float a, float b) {
    return Clamp01((t - a) / (b - a));
}

float BootIntro::Smooth(float x) {
    const float c = Clamp01(x);
    return c * c * (3 - 2 * c);
}

float BootIntro::EaseOut(float x, float p) {
    return 1 - std::pow(1 - Clamp01(x), p);
}

float BootIntro::EaseIn(float x, float p) {
    return std::pow(Clamp01(x), p);
}

float BootIntro::EaseInOut(float x) {
    const float c = Clamp01(x);
    return c < 0.5f ? 4 * std::pow(c, 3.0f) : 1 - std::pow(2 - 2 * c, 3.0f) / 2;
}

float BootIntro::Bell(float t, float a, float peak, float b) {
    return t < peak ? Smooth(Prog(t, a, peak)) : 1 - Smooth(Prog(t, peak, b));
}

}  // namespace Quillfen::Boot
