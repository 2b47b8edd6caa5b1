// The boot intro: the scene component that plays the animated intro on a canvas of its own in the
// boot scene. A blade cuts across the screen with sparks; the two halves of the logo slide together
// along the cut, trailing ghosts; at the impact the logo pops and shakes, a ring and a flash burst
// and sparks fly; a stroke sweeps along the name and reveals it letter by letter; a shine band
// crosses the logo and a star twinkles; the pose holds; then an exit cut runs across the screen and
// the screen splits along it into two halves that fly apart.
//
// The component is declared here whole and implemented in several units:
//   boot_intro_fields.cpp     the defaults of a new component, the drawing primitives and the easing
//   boot_intro_materials.cpp  the run-time copies of the two scene materials
//   boot_intro_timeline.cpp   Evaluate: the pose of every piece for one intro time
// The phase machine (when the intro begins, how its time advances, the hold, the exit, the sounds,
// teardown and the boot driver's waits) is added in a unit of its own on top of these.
//
// Every piece is a user-interface element under the intro's canvas, posed by its local position,
// its rotation about z in degrees, its local scale and its renderer's alpha. A piece is hidden by
// culling its renderer, never by switching its object off: switching an object makes the canvas
// rebuild and would lose nothing a cull does not keep (a hidden piece keeps its last pose). Only
// `stage` and `exit`, the two groups, are switched with their active setting.
//
// Two kinds of length occur: canvas units (the canvas is wc wide and hc high) and stage units, the
// units inside `stage`, which Evaluate scales by s = min(1, hc / ReferenceHeight, wc / ReferenceWidth):
// on a canvas at least as large as the reference a stage unit is a canvas unit, and a smaller canvas
// shrinks the whole stage evenly.
//
// A required scene element that is missing makes the primitive that poses it raise an
// InvalidOperationFailure naming the field; nothing is caught here (the phase machine logs the
// fault and aborts the intro).
//
// Main thread only; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/failure.h"
#include "platform/engine/audio.h"
#include "platform/engine/engine.h"
#include "platform/engine/geometry.h"
#include "platform/engine/materials.h"
#include "platform/engine/ui.h"

namespace Quillfen::Boot::Platform {
class SceneTypes;
}

namespace Quillfen::Boot {

namespace Testing {
struct BootIntroAccess;
struct BootIntroPhasesAccess;
}  // namespace Testing

class BootIntro final : public Platform::Component, public Platform::PressHandler {
public:
    // One spark of the cut or of the impact, as the scene lists it.
    struct Spark {
        // Cut spark: its place along the blade from 0 (the blade's start) to 1 (its end), clamped for
        // the place; unclamped, it also sets its start, 0.088 × s seconds after SlashStart. Hit spark:
        // its signed distance from the stage centre along CutDirection, in stage units.
        float s = 0;
        // The side of the cut the spark flies to: the launch direction is that of side × CutNormal.
        float side = 0;
        // Launch speed in stage units per second.
        float speed = 0;
        // Angle in radians subtracted from the side's direction.
        float spread = 0;
        // Lifetime in seconds.
        float life = 0;
        // Thickness (y scale) of the spark picture and factor of its length.
        float size = 0;
    };

    // One letter of the name.
    struct Letter {
        Platform::Handle<Platform::RawImage> glyph;
        Platform::Handle<Platform::RawImage> glow;
        // The letter's resting place in stage units.
        Platform::Vector2 position{0, 0};
    };

    // The intro's phases; the phase machine drives them. Ordered: a skip treats every phase up to
    // Holding alike.
    enum class Phase : std::int32_t { Waiting = 0, Playing = 1, Holding = 2, Exiting = 3, Finished = 4 };

    // Intro times, in seconds.
    static constexpr float SlashStart = 0.2f;   // the blade starts
    static constexpr float SlashEnd = 0.31f;    // the blade's head reaches the end of the cut
    static constexpr float SlideStart = 0.45f;  // the logo halves start to slide together
    static constexpr float Impact = 1.05f;      // the halves meet
    static constexpr float StillAt = 2.45f;     // the shine has ended: the pose counts as still from here
    static constexpr float HoldAt = 3.08f;      // the hold; the exit cut starts
    static constexpr float SplitAt = 3.14f;     // the stage gives way to the split
    static constexpr float EndAt = 3.55f;       // the end; from here on the canvas is off
    // Reference canvas for the stage scale s.
    static constexpr float ReferenceWidth = 1440;
    static constexpr float ReferenceHeight = 3088;
    // The stage's height on the canvas, as a fraction of hc from the bottom edge.
    static constexpr float StageAnchorY = 0.6f;
    // Length of the line pictures and of the spark pictures at scale 1, in their parent's units.
    static constexpr float LineWidth = 2048;
    static constexpr float SparkWidth = 192;
    // Angle of the cut in degrees: every line of the intro lies at it.
    static constexpr float CutAngle = -118;

    // The sine and cosine of 62 degrees as 32-bit floats; the cut's unit vector, which points along
    // CutAngle (from upper right to lower left); and that vector turned by +90 degrees (pointing at
    // -28 degrees, to the lower right).
    static const float SinPhi;
    static const float CosPhi;
    static const Platform::Vector2 CutDirection;
    static const Platform::Vector2 CutNormal;

    BootIntro();

    // Draws the intro for intro time `t`: which pieces show, where, how large and how bright, and
    // which material copies are in place. A pose depends only on t, the canvas size and the scene
    // content: the same t always gives the same picture. From EndAt on only the canvas, the raycaster
    // and the background's tap-target flag are switched off; every piece keeps its last pose and the
    // material copies stay.
    void Evaluate(float t);

    // Registers the component type "BootIntro" in `types`, with every scene field under its own name
    // (nothing when it is there already). The sparks and letters are arrays of records with the
    // fields of Spark and Letter.
    static void RegisterSceneType(Platform::SceneTypes& types);

private:
    friend struct Testing::BootIntroAccess;
    using RawImage = Platform::RawImage;
    using Graphic = Platform::Graphic;
    template <class T>
    using Ref = Platform::Handle<T>;

    // Constants of the phase machine (seconds) and of the poses.
    static constexpr float PoseAt = 3.0f;  // the stage's pose time from HoldAt on
    static constexpr float MaxStep = 0.1f;
    static constexpr float MaxHold = 2.0f;
    static constexpr float StartTimeout = 1.0f;
    static constexpr float StillTimeout = 6.0f;
    static constexpr float FinishTimeout = 10.0f;
    static constexpr float Fps = 30;               // frames per second of the shake table
    static constexpr float ScreenSoftness = 2.0f;  // fourth component of the exit band
    static constexpr const char* SoundKey = "audio.sound";

    // --- Scene fields, in declaration order; the editor's section headers and tooltips are quoted.

    // "Tela"
    Ref<Platform::Canvas> canvas;             // the intro's own canvas; its rectangle gives wc and hc
    Ref<Platform::Raycaster> raycaster;       // may be empty; switched with the canvas
    Ref<Graphic> background;                  // the full-screen backdrop and the intro's tap target
    Ref<Platform::RectangleTransform> stage;  // parent of the stage pieces; scaled by s, active until SplitAt

    // "Corte"
    Ref<RawImage> cutLine;                      // the blade line
    Ref<RawImage> cutHead;                      // the blade's bright head
    Ref<RawImage> slit;                         // the glowing slit along the whole cut
    std::vector<Ref<RawImage>> cutSparkImages;  // one picture for each cut spark
    std::vector<Spark> cutSparks;               // paired by index with cutSparkImages

    // "Logo"
    Ref<RawImage> aura;  // the glow behind the logo
    // Tooltip: "A metade de cada lado (índice 0) e os três rastros dela."
    std::vector<Ref<RawImage>> halvesA;
    std::vector<Ref<RawImage>> halvesB;  // the same for side B, paired by index with halvesA
    Ref<RawImage> seamA;  // the glowing seam on half A's cut edge; its texture and band feed the lit logo
    Ref<RawImage> seamB;
    Ref<RawImage> logo;  // the whole logo once the halves have met

    // "Impacto"
    Ref<RawImage> ring;        // the shock ring
    Ref<RawImage> impactGlow;  // the impact flash; its texture feeds every lit copy
    std::vector<Ref<RawImage>> hitSparkImages;
    std::vector<Spark> hitSparks;          // paired by index with hitSparkImages
    std::vector<Platform::Vector2> shake;  // shake offsets in stage units, one per frame at Fps, in turn

    // "Nome"
    std::vector<Letter> letters;  // the sweep runs from the first letter's x to the last letter's x
    float nameY = 0;              // the y of the sweep's stroke and head, in stage units
    Ref<RawImage> nameStroke;     // the stroke that sweeps along the name
    Ref<RawImage> nameHead;       // the sweep's bright head

    // "Brilho"
    Ref<RawImage> reflex;          // the shine that crosses the logo (the shine band)
    Ref<RawImage> starLong;        // the star's long ray
    Ref<RawImage> starShort;       // the star's short ray
    Ref<RawImage> starDot;         // the star's centre
    Platform::Vector2 iTop{0, 0};  // where the star sits, in stage units

    // "Saída"
    Ref<RawImage> exitCut;            // the exit cut line, posed in canvas units
    Ref<RawImage> exitCutHead;        // the exit cut's head
    Ref<Platform::SceneObject> exit;  // the split group; active from SplitAt on
    Ref<RawImage> exitGlow;           // the flash at the split
    Ref<Platform::RectangleTransform> exitHalfA;
    Ref<Platform::RectangleTransform> exitHalfB;
    Ref<Platform::RectangleTransform> exitStageA;  // inside half A, the stage's place (posed like stage)
    Ref<Platform::RectangleTransform> exitStageB;
    // Tooltip: "O que cobre na metade A da saída: o preto, a logo e as letras."
    std::vector<Ref<Graphic>> exitCoverA;
    std::vector<Ref<Graphic>> exitCoverB;
    // Tooltip: "A luz na metade A da saída: a aura."
    std::vector<Ref<Graphic>> exitLightA;
    std::vector<Ref<Graphic>> exitLightB;
    Ref<RawImage> exitEdgeA;  // the bright cut edge of half A
    Ref<RawImage> exitEdgeB;

    // "Materiais"
    // Of the covering pieces (the logo, the exit covers); source of the lit-logo and exit-cover
    // copies; never changed itself.
    Ref<Platform::Material> coverMaterial;
    // Of the light pieces (the shine, the blade, the slit, the aura, the ring, the sparks, the exit
    // lights); source of the shine, over-glow and exit-light copies; never changed itself.
    Ref<Platform::Material> lightMaterial;

    // "Medidas"
    Platform::Vector2 logoSize{674, 926};  // the logo in stage units; its height sets the shine's travel
    float slideDistance = 926.4f;          // each half's distance from the centre when the slide starts
    float cutHalfLength = 1914.56f;        // least half length of the blade and of the slit
    float halfSoftness = 1.6f;             // fourth component of the shine band
    float reflexSigma = 32;                // second component of the shine band
    // Tooltip: "Quanto cada textura de luz perdeu ao caber em 0..1: volta pela transparência."
    // Alpha factor of the blade pictures (the cut line, the exit cut, the exit edges, the name stroke).
    float bladeScale = 1;
    float sparkScale = 1;   // the same for the spark pictures
    float streakScale = 1;  // the same for the slit and the star's two rays
    float ringScale = 1;    // the same for the ring, and for the ring's tone on the lit logo

    // "Som"
    Ref<Platform::SoundSource> openSource;  // the opening sound
    Ref<Platform::SoundSource> exitSource;  // the exit sound

    // --- Run-time state, never set by the scene.
    Phase phase = Phase::Waiting;
    float time = 0;
    float waited = 0;
    float held = 0;
    std::int32_t stableFrames = 0;
    bool released = false;
    Ref<Platform::Material> reflexInstance;  // the shine copy
    // Cover A, cover B, light A, light B.
    std::optional<std::array<Ref<Platform::Material>, 4>> exitInstances;
    Ref<Platform::Material> overGlowInstance;
    Ref<Platform::Material> litLogoInstance;
    // The over-glow pieces, gathered once.
    std::optional<std::vector<Ref<Graphic>>> overGlow;

    // --- Drawing primitives (boot_intro_fields.cpp).
    static void SetActive(Platform::SceneObject& target, bool on);
    static void SetCull(Graphic& graphic, bool cull);
    static void Hide(Graphic& graphic);
    template <class T>
    static void HideAll(const std::vector<Ref<T>>& graphics, const char* field) {
        for (const Ref<T>& graphic : graphics) Hide(Required(graphic, field));
    }
    static void Show(Graphic& graphic, Platform::Vector2 position, float angle, Platform::Vector2 scale,
                     float alpha);
    static void ShowLight(Graphic& graphic, Platform::Vector2 position, float scale, float alpha,
                          float textureScale);
    static float LightAlpha(float alpha, float textureScale);
    static void PoseLine(Graphic& graphic, Platform::Vector2 a, Platform::Vector2 b, float alpha, float thick,
                         float textureScale);

    // The element a field refers to; a missing or destroyed one raises an error naming the field.
    template <class T>
    static T& Required(const Ref<T>& reference, const char* field) {
        if (T* target = reference.Get()) return *target;
        throw Platform::InvalidOperationFailure(std::string("BootIntro: ") + field + " is missing.");
    }
    // The canvas's rectangle; a canvas without a rectangle transform raises an error.
    static Platform::Rect CanvasRect(const Platform::Canvas& canvas);

    // --- Easing (boot_intro_fields.cpp). Where a function clamps, its argument is clamped to 0..1.
    static float Prog(float t, float a, float b);              // (t - a) / (b - a), clamped
    static float Smooth(float x);                              // c² (3 - 2c)
    static float EaseOut(float x, float p);                    // 1 - (1 - c)^p
    static float EaseIn(float x, float p);                     // c^p
    static float EaseInOut(float x);                           // 4c³ below 0.5, else 1 - (2 - 2c)³ / 2
    static float Bell(float t, float a, float peak, float b);  // 0 up to a, 1 at peak, 0 from b

    // --- Run-time material copies (boot_intro_materials.cpp).
    Platform::Material& ReflexMaterial();
    void DropReflexMaterial();
    static Platform::Material& ExitMaterial(const Ref<Platform::Material>& source, const std::string& side);
    template <class T>
    static void Assign(const std::vector<Ref<T>>& graphics, Platform::Material& material) {
        const Ref<Platform::Material> wanted(material);
        for (const Ref<T>& element : graphics)
            if (T* graphic = element.Get(); graphic && !(graphic->GetMaterial() == wanted))
                graphic->SetMaterial(wanted);
    }
    void UseExitMaterials(bool on);
    Platform::Material& LitMaterial(const Ref<Platform::Material>& source, const std::string& label);
    std::vector<Ref<Graphic>> OverGlowPieces() const;
    void LightOverGlow(float glowAlpha, float ringAlpha, float seamAlpha);
    Platform::Vector4 TextureFromCanvas(Graphic& piece) const;
    static Platform::Vector4 Tone(const Graphic& piece, float alpha, float textureScale);
    static void DestroyInstance(Ref<Platform::Material>& material);

    // --- Time line (boot_intro_timeline.cpp).
    void PoseStage(float t, float wc, float hc, float s);
    void PoseBeforeImpact();
    float SlideOffset(float t) const;
    void PoseSpark(RawImage& graphic, Platform::Vector2 origin, const Spark& spark, float age, float forward);
    void PoseName(float t);
    void PoseShine(float t);
    void PoseExitCut(float t, float wc, float hc, float s);
    void PoseSplit(float t, float wc, float hc, float s);

    // ===== The phase machine, sounds and waits (boot_intro_phases.cpp) =====
    //
    // The intro waits for the frame rate to settle (three frames in a row of at most MaxStep, or
    // StartTimeout of summed frame time), plays with its opening sound, holds at HoldAt until it is
    // released or MaxHold has passed, runs its exit with the exit sound and ends at EndAt. Each
    // per-frame step reads the phase once and runs that phase's rule; a phase entered in a step is
    // drawn in that step and its own rule first runs in the next one. The intro time advances by at
    // most MaxStep a frame, so a long frame slows the picture down rather than skipping poses.
    //
    // The creation and per-frame steps are guarded: a fault (a scene element Evaluate needs is
    // missing) is logged at exception level and the intro aborts, so nothing waits on a broken
    // intro.
public:
    const Ref<Platform::Canvas>& IntroCanvas() const { return canvas; }
    const Ref<Graphic>& Background() const { return background; }
    float CurrentTime() const { return time; }
    bool IsFinished() const { return phase == Phase::Finished; }
    // The phase the machine is in, for tools that report the screen in words (the headless runner);
    // nothing in the boot layer reads it.
    Phase CurrentPhase() const { return phase; }

    // Lets the intro leave its hold (or skip it when it gets there): nothing else. Never cleared.
    void Release();
    // Releases the intro and, unless it is exiting or finished already, starts its exit at once.
    // A press on one of the intro's tap targets does the same.
    void Skip();
    // Ends the intro at once and switches it off: finished, canvas and raycaster off, both sounds
    // stopped. Never raises.
    void Abort();

    // Routines for another component's routine to wait for (`co_await intro.WaitForStill();`). Each
    // holds the intro by Handle, not by reference, so it may outlive the intro: it ends as soon as
    // the intro is destroyed, switched off or finished. Their first step runs when the caller starts
    // waiting, and they test the intro at every step, the first included.
    //
    // Ends once the pose is still (holding, or playing at StillAt or later), or after StillTimeout
    // of real time; changes nothing in the intro.
    Platform::Routine WaitForStill();
    // Ends once the intro has finished; after more than FinishTimeout of real time it warns and
    // aborts the intro. It does not release the intro: its caller does that first.
    Platform::Routine WaitUntilFinished();

    void OnPress(const Platform::PressEvent& press) override;

protected:
    void OnCreate() override;
    void OnFrame() override;
    void OnTeardown() override;

private:
    friend struct Testing::BootIntroPhasesAccess;

    // Whether the intro's sounds may play: the preference SoundKey, read afresh each time.
    static bool SoundOn();
    void Begin();
    void KeepSoundInStep();
    void BeginExit();
    void Finish();
    static Platform::Routine FadeOut(Ref<Platform::SoundSource> source, float duration);
    static Platform::Routine WaitForStillOf(Ref<BootIntro> intro);
    static Platform::Routine WaitUntilFinishedOf(Ref<BootIntro> intro);
};

}  // namespace Quillfen::Boot
