// FOR TESTS AND DEVELOPER TOOLS ONLY. Reaches the intro's private scene fields, run-time state,
// primitives and poses. The boot layer never includes this header.
//
// Fields are given as pointers to members, so that a test wires a scene in code the way the scene
// format does by name: `intro.*BootIntroAccess::cutLine = Handle<RawImage>(picture);`.
#pragma once

#include "intro/boot_intro.h"

namespace Quillfen::Boot::Testing {

// Opens the intro's private side through static members alone. Fields and run-time state are
// exposed as member pointers, which a caller applies to an intro of its own to read or write the
// real field, with no copy between. Private methods are exposed as thin forwarders that add no
// checks, so the preconditions of the intro's own code hold for tests too. Access is checked where
// the names are written here, so BootIntro has to grant it to this struct only. Wire the scene
// fields before calling a forwarder that uses them.
struct BootIntroAccess {
    // Everything here is static, so an object of this type would have no use.
    BootIntroAccess() = delete;
    using Intro = BootIntro;

    // "Tela"
    static constexpr auto canvas = &Intro::canvas;
    static constexpr auto raycaster = &Intro::raycaster;
    static constexpr auto background = &Intro::background;
    static constexpr auto stage = &Intro::stage;
    // "Corte"
    static constexpr auto cutLine = &Intro::cutLine;
    static constexpr auto cutHead = &Intro::cutHead;
    static constexpr auto slit = &Intro::slit;
    static constexpr auto cutSparkImages = &Intro::cutSparkImages;
    // Points to the whole list, so a test can fill in sparks directly without going through scene
    // records.
    static constexpr auto cutSparks = &Intro::cutSparks;
    // "Logo"
    static constexpr auto aura = &Intro::aura;
    static constexpr auto halvesA = &Intro::halvesA;
    static constexpr auto halvesB = &Intro::halvesB;
    static constexpr auto seamA = &Intro::seamA;
    static constexpr auto seamB = &Intro::seamB;
    static constexpr auto logo = &Intro::logo;
    // "Impacto"
    static constexpr auto ring = &Intro::ring;
    static constexpr auto impactGlow = &Intro::impactGlow;
    static constexpr auto hitSparkImages = &Intro::hitSparkImages;
    static constexpr auto hitSparks = &Intro::hitSparks;
    static constexpr auto shake = &Intro::shake;
    // "Nome"
    static constexpr auto letters = &Intro::letters;
    static constexpr auto nameY = &Intro::nameY;
    static constexpr auto nameStroke = &Intro::nameStroke;
    static constexpr auto nameHead = &Intro::nameHead;
    // "Brilho"
    static constexpr auto reflex = &Intro::reflex;
    static constexpr auto starLong = &Intro::starLong;
    static constexpr auto starShort = &Intro::starShort;
    static constexpr auto starDot = &Intro::starDot;
    static constexpr auto iTop = &Intro::iTop;
    // "Saída"
    static constexpr auto exitCut = &Intro::exitCut;
    static constexpr auto exitCutHead = &Intro::exitCutHead;
    static constexpr auto exit = &Intro::exit;
    static constexpr auto exitGlow = &Intro::exitGlow;
    static constexpr auto exitHalfA = &Intro::exitHalfA;
    static constexpr auto exitHalfB = &Intro::exitHalfB;
    static constexpr auto exitStageA = &Intro::exitStageA;
    static constexpr auto exitStageB = &Intro::exitStageB;
    static constexpr auto exitCoverA = &Intro::exitCoverA;
    static constexpr auto exitCoverB = &Intro::exitCoverB;
    static constexpr auto exitLightA = &Intro::exitLightA;
    static constexpr auto exitLightB = &Intro::exitLightB;
    static constexpr auto exitEdgeA = &Intro::exitEdgeA;
    static constexpr auto exitEdgeB = &Intro::exitEdgeB;
    // "Materiais"
    static constexpr auto coverMaterial = &Intro::coverMaterial;
    // Set this and coverMaterial before UseExitMaterials or LightOverGlow; ReflexMaterial needs
    // this one alone.
    static constexpr auto lightMaterial = &Intro::lightMaterial;
    // "Medidas"
    static constexpr auto logoSize = &Intro::logoSize;
    static constexpr auto slideDistance = &Intro::slideDistance;
    static constexpr auto cutHalfLength = &Intro::cutHalfLength;
    static constexpr auto halfSoftness = &Intro::halfSoftness;
    static constexpr auto reflexSigma = &Intro::reflexSigma;
    static constexpr auto bladeScale = &Intro::bladeScale;
    static constexpr auto sparkScale = &Intro::sparkScale;
    static constexpr auto streakScale = &Intro::streakScale;
    static constexpr auto ringScale = &Intro::ringScale;
    // "Som"
    static constexpr auto openSource = &Intro::openSource;
    static constexpr auto exitSource = &Intro::exitSource;

    // Run-time state.
    static constexpr auto phase = &Intro::phase;
    // Writing it changes no phase by itself: OnFrame compares it with the bounds after adding the
    // frame's step. While playing, the opening sound can push it forward: with the sound at 1.25
    // and time at 1.10, the gap of 0.15 exceeds 0.1 and time becomes 1.25.
    static constexpr auto time = &Intro::time;
    // Sums raw frame time, not the step capped at MaxStep, so one long frame can reach
    // StartTimeout at once.
    static constexpr auto waited = &Intro::waited;
    static constexpr auto held = &Intro::held;
    // Goes back to 0 on a frame longer than MaxStep. The start needs a count above 2, so three
    // good frames in a row.
    static constexpr auto stableFrames = &Intro::stableFrames;
    // While playing, setting this lets the picture run on to HoldAt before the exit begins; Skip
    // instead jumps to HoldAt and exits at once.
    static constexpr auto released = &Intro::released;
    static constexpr auto reflexInstance = &Intro::reflexInstance;
    // Holds either nothing or four handles in a fixed order: cover A, cover B, light A, light B.
    // Whether it is set is what UseExitMaterials goes by.
    static constexpr auto exitInstances = &Intro::exitInstances;
    static constexpr auto overGlowInstance = &Intro::overGlowInstance;
    // Lives while any of the three light values is above 0.0001, whereas overGlowInstance follows
    // the glow alone. Glow 0 with ring 0.5 leaves this copy only.
    static constexpr auto litLogoInstance = &Intro::litLogoInstance;
    // Gathered on the first LightOverGlow call and then reused, so pieces wired after that call
    // are not in it.
    static constexpr auto overGlow = &Intro::overGlow;

    // Constants that are not public.
    static constexpr float PoseAt = Intro::PoseAt;
    // A value, not a member pointer like the entries above: use it without an intro.
    static constexpr float Fps = Intro::Fps;
    static constexpr float ScreenSoftness = Intro::ScreenSoftness;

    // Primitives.
    static void SetActive(Platform::SceneObject& target, bool on) { Intro::SetActive(target, on); }
    // The primitives that take no intro can be tried on a single graphic, with no scene wired.
    static void SetCull(Platform::Graphic& graphic, bool cull) { Intro::SetCull(graphic, cull); }
    static void Hide(Platform::Graphic& graphic) { Intro::Hide(graphic); }
    static void Show(Platform::Graphic& graphic, Platform::Vector2 position, float angle,
                     Platform::Vector2 scale, float alpha) {
        Intro::Show(graphic, position, angle, scale, alpha);
    }
    static void ShowLight(Platform::Graphic& graphic, Platform::Vector2 position, float scale, float alpha,
                          float textureScale) {
        Intro::ShowLight(graphic, position, scale, alpha, textureScale);
    }
    static float LightAlpha(float alpha, float textureScale) {
        return Intro::LightAlpha(alpha, textureScale);
    }
    static void PoseLine(Platform::Graphic& graphic, Platform::Vector2 a, Platform::Vector2 b, float alpha,
                         float thick, float textureScale) {
        Intro::PoseLine(graphic, a, b, alpha, thick, textureScale);
    }

    // Easing.
    static float Prog(float t, float a, float b) { return Intro::Prog(t, a, b); }
    static float Smooth(float x) { return Intro::Smooth(x); }
    static float EaseOut(float x, float p) { return Intro::EaseOut(x, p); }
    static float EaseIn(float x, float p) { return Intro::EaseIn(x, p); }
    static float EaseInOut(float x) { return Intro::EaseInOut(x); }
    static float Bell(float t, float a, float peak, float b) { return Intro::Bell(t, a, peak, b); }

    // Materials.
    static Platform::Material& ReflexMaterial(Intro& intro) { return intro.ReflexMaterial(); }
    // Puts lightMaterial back on the reflex before destroying the copy, so the piece is not left
    // wearing a destroyed material. Without a copy it does nothing.
    static void DropReflexMaterial(Intro& intro) { intro.DropReflexMaterial(); }
    // Repeating the same value changes nothing; only a switch between on and off makes or destroys
    // the copies.
    static void UseExitMaterials(Intro& intro, bool on) { intro.UseExitMaterials(on); }
    static void LightOverGlow(Intro& intro, float glow, float ring, float seam) {
        intro.LightOverGlow(glow, ring, seam);
    }
    // Returns scale in x and y and offset in z and w, taking a canvas point to 0..1 across the
    // piece. For a piece 200 wide centred at x = 50, the scale is 0.005 and the offset 0.25, so
    // -50 gives 0 and 150 gives 1. Throws if the piece has no rectangle transform.
    static Platform::Vector4 TextureFromCanvas(const Intro& intro, Platform::Graphic& piece) {
        return intro.TextureFromCanvas(piece);
    }
    // The product of alpha and textureScale is capped at 2 before the piece's own alpha applies: 1
    // and 3 give 2, not 3. The fourth component is 0, and LightOverGlow puts the seam's band there
    // for the seam.
    static Platform::Vector4 Tone(const Platform::Graphic& piece, float alpha, float textureScale) {
        return Intro::Tone(piece, alpha, textureScale);
    }
    // Takes the handle by reference because it is emptied once its material is destroyed; a second
    // call then does nothing.
    static void DestroyInstance(Platform::Handle<Platform::Material>& material) {
        Intro::DestroyInstance(material);
    }

    // Poses.
    static float SlideOffset(const Intro& intro, float t) { return intro.SlideOffset(t); }
    // Picture and spark come as arguments, so a test can pose a spark that is in neither of the
    // intro's lists.
    static void PoseSpark(Intro& intro, Platform::RawImage& picture, Platform::Vector2 origin,
                          const BootIntro::Spark& spark, float age, float forward) {
        intro.PoseSpark(picture, origin, spark, age, forward);
    }
};

}  // namespace Quillfen::Boot::Testing
