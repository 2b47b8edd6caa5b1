// The intro's time line: poses at, and one float step either side of, every boundary of the time
// line on the reference canvas and on a smaller one; a sweep over the whole time line on three
// canvases; the guarantees at HoldAt and from EndAt on; culling, not deactivation; the material
// copies as the time line makes and drops them; and the missing-input errors.
//
// Expected values are worked out here from the time line's formulas, in 32-bit float and in the
// order they are written (this file is compiled without fused multiply-adds, like the intro). Where
// a value goes through powf, expf or atan2f, the test checks the decision it feeds (a threshold, a
// window's edge) or compares within a tolerance, not its last digit.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "intro/boot_intro.h"
#include "intro/boot_intro_testing.h"
#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "tests/intro/intro_probe.h"
#include "tests/intro/intro_scene.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using Quillfen::Boot::Testing::BootIntroAccess;
using Quillfen::Boot::Testing::Down;
using Quillfen::Boot::Testing::IntroScene;
using Quillfen::Boot::Testing::IntroSceneOptions;
using Quillfen::Boot::Testing::PiecePose;
using Quillfen::Boot::Testing::PosesBelow;
using Quillfen::Boot::Testing::Up;
using A = BootIntroAccess;

namespace {

constexpr float SinPhi = 0.88294756f;
constexpr float CosPhi = 0.4694716f;
constexpr Vector2 d{-0.4694716f, -0.88294756f};
constexpr Vector2 n{0.88294756f, -0.4694716f};

// The canvas measures of the time line, from its formulas.
struct Canvas {
    int width, height;
    float wc() const { return float(width); }
    float hc() const { return float(height); }
    // s = min(hc / 3088, wc / 1440), then at most 1.
    float s() const { return std::min(std::min(hc() / 3088.0f, wc() / 1440.0f), 1.0f); }
    // L = max(cutHalfLength, reach / (0.8 × max(s, 0.001))), reach capped by the side edges.
    float L() const {
        const float W = 0.5f * wc() / CosPhi;
        const float reach =
            std::max(std::min((1.0f - 0.6f) * hc() / SinPhi, W), std::min(0.6f * hc() / SinPhi, W));
        return std::max(1914.56f, reach / (0.8f * std::max(s(), 0.001f)));
    }
    // L′ = max(0.62 × hc, min(0.5 × hc / SinPhi, 0.5 × wc / CosPhi) / 0.8).
    float ExitL() const {
        return std::max(0.62f * hc(), std::min(0.5f * hc() / SinPhi, 0.5f * wc() / CosPhi) / 0.8f);
    }
    // E = max(0.8 × hc, min(0.5 × wc / CosPhi, 0.5 × hc / SinPhi) / 0.8).
    float E() const {
        return std::max(0.8f * hc(), std::min(0.5f * wc() / CosPhi, 0.5f * hc() / SinPhi) / 0.8f);
    }
};

std::string Name(const Canvas& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height);
}

class IntroTimeline : public ::testing::TestWithParam<Canvas> {
protected:
    Engine engine;
    bool sized = (engine.SetScreenSize(GetParam().width, GetParam().height), true);
    IntroScene scene{engine};
    BootIntro& intro = scene.Intro();
    const Canvas c = GetParam();

    PiecePose At(float t, const std::string& piece) {
        intro.Evaluate(t);
        return Pose(piece);
    }
    PiecePose Pose(const std::string& piece) {
        const auto poses = PosesBelow(scene.CanvasObject());
        auto found = poses.find(piece);
        if (found == poses.end()) ADD_FAILURE() << "no piece " << piece;
        return found == poses.end() ? PiecePose{} : found->second;
    }
    const BootIntro::Letter& LetterAt(std::size_t i) const { return (intro.*A::letters)[i]; }
};

// A piece's expected state: shown or hidden, and when given its alpha, place and scale.
struct Expect {
    const char* piece;
    bool shown;
    std::optional<float> alpha = {};
    std::optional<Vector2> at = {};
    std::optional<Vector2> scale = {};
    float tolerance = 0;  // 0: exact
};

void Check(const PiecePose& pose, const Expect& e) {
    SCOPED_TRACE(e.piece);
    EXPECT_EQ(pose.shown, e.shown);
    if (!e.shown) return;
    auto same = [&e](float actual, float expected) {
        if (e.tolerance == 0) {
            EXPECT_EQ(actual, expected);
        } else {
            EXPECT_NEAR(actual, expected, e.tolerance * std::max(1.0f, std::fabs(expected)));
        }
    };
    if (e.alpha) same(pose.alpha, *e.alpha);
    if (e.at) {
        same(pose.x, e.at->x);
        same(pose.y, e.at->y);
    }
    if (e.scale) {
        same(pose.scaleX, e.scale->x);
        same(pose.scaleY, e.scale->y);
    }
}

void CheckAll(IntroScene& scene, float t, std::initializer_list<Expect> expects) {
    SCOPED_TRACE("t = " + std::to_string(t));
    scene.Intro().Evaluate(t);
    const auto poses = PosesBelow(scene.CanvasObject());
    for (const Expect& e : expects) {
        auto found = poses.find(e.piece);
        ASSERT_NE(found, poses.end()) << e.piece;
        Check(found->second, e);
    }
}

TEST_P(IntroTimeline, Blade) {
    const float L = c.L();
    const Vector2 A{-d.x * L, -d.y * L};  // A = −d × L, the cut's upper-right end
    CheckAll(scene, Down(0.2f),
             {{"CutLine", false}, {"CutHead", false}, {"Slit", false}, {"CutSpark0", false}});
    // k = 0: the head waits at A at 0.55 and alpha LightAlpha(1, 1); the line from A to A has no length;
    // the slit's Bell(0.3, 0.62, 1.45) is 0; the spark at s = 0 starts now: 8 long, alpha 0.5 × 1 × 1^1.5.
    CheckAll(scene, 0.2f,
             {{"CutHead", true, 0.5f, A, Vector2{0.55f, 0.55f}},
              {"CutLine", false},
              {"Slit", false},
              {"CutSpark0", true, 0.5f, {}, Vector2{8.0f / 192.0f, 0.8f}}});
    // One step on, the line is still shorter than 4.
    CheckAll(scene, Up(0.2f), {{"CutHead", true, 0.5f}, {"CutLine", false}});
    // The spark with s = 1/3 starts at 0.2 + (1/3) × 0.11 × 0.8.
    const float s1 = 1.0f / 3.0f;
    const float start1 = s1 * 0.11f * 0.8f + 0.2f;
    CheckAll(scene, Down(start1), {{"CutSpark1", false}});
    CheckAll(scene, start1 + 0.001f, {{"CutSpark1", true}});
    CheckAll(scene, 0.3f, {{"CutHead", true, 0.5f}, {"CutLine", true, 0.5f}});
    // k = 1 at SlashEnd: the head is gone; the line runs A to B, thickness 1 + 0.6 × Sm(0).
    CheckAll(scene, 0.31f,
             {{"CutHead", false},
              {"CutLine", true, 0.5f, Vector2{0, 0}, Vector2{2 * L * 0.00048828125f * 1.06f, 1}, 1e-5f}});
    CheckAll(scene, 0.55f,
             {{"CutLine", true, 0.5f, {}, Vector2{2 * L * 0.00048828125f * 1.06f, 1.6f}, 1e-5f}});
    // The blade fades out over P(1.05, 1.05 + 0.35) and the slit by 1.05 + 0.4.
    CheckAll(scene, 1.05f + 0.35f, {{"CutLine", false}, {"Slit", true}});
    CheckAll(scene, 1.05f + 0.4f, {{"Slit", false}});
    CheckAll(scene, 1.2f, {{"CutLine", true}, {"Slit", true}});
}

TEST_P(IntroTimeline, TheBladesHeadSlowsDownAsItNearsTheEndOfTheCut) {
    // Halfway through the slash in time, an easing out has carried the head three quarters of the
    // way from A to B (an easing in would have it a quarter of the way). At 0.2 and 0.31 both agree.
    const float L = c.L();
    const Vector2 A{-d.x * L, -d.y * L};
    const Vector2 B{d.x * L, d.y * L};
    const float t = 0.255f;
    const float x = (t - 0.2f) / (0.31f - 0.2f);
    const float k = 1 - (1 - x) * (1 - x);
    ASSERT_NEAR(k, 0.75f, 0.01f);
    const Vector2 head{A.x + (B.x - A.x) * k, A.y + (B.y - A.y) * k};
    CheckAll(scene, t, {{"CutHead", true, 0.5f, head, Vector2{0.55f, 0.55f}, 1e-4f}});
    // The line runs from A to the head.
    const PiecePose line = Pose("CutLine");
    EXPECT_TRUE(line.shown);
    EXPECT_NEAR(line.x, (A.x + head.x) / 2, 1e-3f * L);
    EXPECT_NEAR(line.y, (A.y + head.y) / 2, 1e-3f * L);
}

TEST_P(IntroTimeline, SlideAndTrails) {
    const float D = 926.4f;
    auto half = [](float off) { return Vector2{0 - d.x * off, 0 - d.y * off}; };  // o − d × off, o = 0
    // At 0.45 both halves lie at D with alpha 0 and every trail lies on its half: all hidden.
    for (float t : {Down(0.45f), 0.45f, Up(0.45f)}) {
        CheckAll(scene, t,
                 {{"HalfA", false},
                  {"HalfB", false},
                  {"HalfA trail 1", false},
                  {"HalfA trail 3", false},
                  {"SeamA", false},
                  {"Logo", false}});
    }
    // fade = Sm(P(0.45, 0.61)); trail i at 0.3 / i of it, once 6 units or more from its half.
    auto fade = [](float t) {
        const float x = std::clamp((t - 0.45f) / (0.61f - 0.45f), 0.0f, 1.0f);
        return x * x * (3 - 2 * x);
    };
    for (float t : {Down(0.61f), 0.61f, Up(0.61f)}) {
        CheckAll(scene, t,
                 {{"HalfA", true, fade(t)},
                  {"HalfB", true, fade(t)},
                  {"HalfA trail 1", true, fade(t) * (0.3f / 1.0f)},
                  {"HalfB trail 3", true, fade(t) * (0.3f / 3.0f)},
                  {"SeamA", true, 1.2f * fade(t) * 1 * 0.5f}});
    }
    // 0.8: D × (0.12 − 0.05 × EIO(0)) exactly; the halves creep, so every trail is within 6 units.
    const float off08 = D * (0.12f - 0.05f * 0.0f);
    CheckAll(scene, 0.8f,
             {{"HalfA", true, 1.0f, half(off08)},
              {"HalfB", true, 1.0f, Vector2{0 + d.x * off08, 0 + d.y * off08}},
              {"HalfA trail 1", false},
              {"HalfA trail 3", false},
              {"Aura", true, 0.25f * 1 * 1 * 0.5f}});
    CheckAll(scene, Down(0.8f), {{"HalfA", true, 1.0f, half(off08), {}, 1e-5f}, {"HalfA trail 1", false}});
    // 1.0: 0.07 × D × (1 − 0²).
    const float off10 = 0.07f * D * (1 - 0.0f * 0.0f);
    CheckAll(scene, 1.0f, {{"HalfA", true, 1.0f, half(off10)}});
    CheckAll(scene, Down(1.0f), {{"HalfA", true, 1.0f, half(off10), {}, 1e-5f}});
    // Just before the impact the halves are all but shut; at it they give way to the logo.
    CheckAll(scene, Down(1.05f), {{"HalfA", true}, {"Logo", false}, {"Ring", false}, {"ImpactGlow", false}});
    EXPECT_FALSE((intro.*A::litLogoInstance).Exists());
}

TEST_P(IntroTimeline, ImpactAndShake) {
    const auto& shake = intro.*A::shake;
    // j = ⌊30 × 1.05 + 0.001⌋ = 31 at the impact; amplitude 16 × (1 − P(1.05, 1.05 + 0.24)) = 16.
    const Vector2 o = shake[31 % shake.size()] * 16 * 1;
    const float pop = 1 + 0.035f * (1 - 0.0f);  // 1 + 0.035 × (1 − EO(0, 3))
    CheckAll(scene, 1.05f,
             {{"HalfA", false},
              {"HalfA trail 2", false},
              {"Logo", true, 1.0f, Vector2{o.x, o.y}, Vector2{pop, pop}},
              {"Aura", true, 1 * 0.5f, Vector2{o.x, o.y}, Vector2{pop, pop}},  // 1 − 0.65 × EO(0, 3)
              {"SeamA", true, 1.6f * 1 * 0.5f, Vector2{o.x, o.y}},             // 1.6 × (1 − EO(0, 3))
              {"Ring", true, 0.75f * 1 * 0.5f, Vector2{0, 0}, Vector2{0.25f, 0.25f}},
              {"ImpactGlow", true, 0.6f * 1 * 0.5f, Vector2{0, 0}, Vector2{6.5f, 6.5f}},
              {"HitSpark0", true, 0.5f * 1 * 1},
              {"CutLine", true, 0.5f}});
    ASSERT_TRUE((intro.*A::litLogoInstance).Exists());
    ASSERT_TRUE((intro.*A::overGlowInstance).Exists());
    EXPECT_EQ(Pose("Logo").material, (intro.*A::litLogoInstance).Get());
    EXPECT_EQ(Pose("Ring").material, (intro.*A::overGlowInstance).Get());

    // The table steps at 30 offsets a second: at 1.07, j = 32.
    const float t = 1.07f;
    const float fall = 1 - (t - 1.05f) / ((1.05f + 0.24f) - 1.05f);
    const Vector2 o2{shake[32 % shake.size()].x * 16 * fall, shake[32 % shake.size()].y * 16 * fall};
    CheckAll(scene, t, {{"Logo", true, 1.0f, o2}});
    // The shake is over from 1.29 on.
    intro.Evaluate(Down(1.29f));
    EXPECT_NE(Pose("Logo").x, 0.0f);
    CheckAll(scene, 1.29f, {{"Logo", true, 1.0f, Vector2{0, 0}}});
    CheckAll(scene, Up(1.29f), {{"Logo", true, 1.0f, Vector2{0, 0}}});
    // The flash's over-glow copy goes once its alpha is 0.0001 or less, the lit logo once the ring's
    // alpha is too; the logo then wears the cover material again.
    intro.Evaluate(1.4f);
    EXPECT_FALSE((intro.*A::overGlowInstance).Exists());
    EXPECT_TRUE((intro.*A::litLogoInstance).Exists());
    intro.Evaluate(1.6f);
    EXPECT_FALSE((intro.*A::litLogoInstance).Exists());
    EXPECT_EQ(Pose("Logo").material, &scene.Cover());
}

TEST_P(IntroTimeline, Name) {
    const float x0 = LetterAt(0).position.x - 60;
    const float x1 = LetterAt((intro.*A::letters).size() - 1).position.x + 60;
    const float nameY = intro.*A::nameY;
    CheckAll(scene, Down(1.45f),
             {{"Glyph0", false}, {"GlyphGlow0", false}, {"NameStroke", false}, {"NameHead", false}});
    // The sweep starts at x0 − 80; the stroke sits 120 behind it, 260 units long, alpha 0.5 × 1 × 1.
    const float sweep0 = (x0 - 80) + ((x1 - x0) + 160) * 0.0f;
    CheckAll(scene, 1.45f,
             {{"NameStroke", true, 0.5f, Vector2{sweep0 - 120, nameY}, Vector2{0.126953125f, 0.7f}},
              {"NameHead", true, 0.5f, Vector2{sweep0, nameY}, Vector2{0.35f, 0.35f}},
              {"Glyph0", false}});
    // The stroke fades over P(1.86, 1.95).
    auto stroke = [](float t) {
        return 0.5f * (1 - std::clamp((t - 1.86f) / (1.95f - 1.86f), 0.0f, 1.0f)) * 1;
    };
    for (float t : {Down(1.86f), 1.86f, Up(1.86f), 1.9f})
        CheckAll(scene, t, {{"NameStroke", true, stroke(t)}});
    // 1.88: the sweep has passed every letter by 140: full alpha at the resting place, glow 0.
    const float sweep1 = (x0 - 80) + ((x1 - x0) + 160) * 1.0f;
    ASSERT_EQ(sweep1, x1 + 80);
    for (float t : {1.88f, Up(1.88f)}) {
        SCOPED_TRACE(t);
        intro.Evaluate(t);
        for (std::size_t i = 0; i < (intro.*A::letters).size(); ++i) {
            Check(Pose("Glyph" + std::to_string(i)), Expect{"glyph", true, 1.0f, LetterAt(i).position});
            Check(Pose("GlyphGlow" + std::to_string(i)), Expect{"glow", false});
        }
    }
    for (float t : {Down(1.95f), 1.95f, Up(1.95f)})
        CheckAll(scene, t, {{"NameStroke", false}, {"NameHead", false}});
}

TEST_P(IntroTimeline, NameLetterUnderTheSweep) {
    // A letter exactly under the sweep is hidden: put the middle letter where the sweep is at 1.6.
    const float t = 1.6f;
    const auto& letters = intro.*A::letters;
    const float x0 = letters.front().position.x - 60;
    const float x1 = letters.back().position.x + 60;
    const float p = std::clamp((t - 1.45f) / (1.88f - 1.45f), 0.0f, 1.0f);
    const float eio = p < 0.5f ? 4 * std::pow(p, 3.0f) : 1 - std::pow(2 - 2 * p, 3.0f) / 2;
    const float sweep = (x0 - 80) + ((x1 - x0) + 160) * eio;
    (intro.*A::letters)[2].position.x = sweep;
    CheckAll(scene, t, {{"Glyph2", false}, {"GlyphGlow2", false}});
}

TEST_P(IntroTimeline, ShineAndStar) {
    const float logoY = 926;
    CheckAll(scene, Down(1.95f), {{"Reflex", false}});
    EXPECT_FALSE((intro.*A::reflexInstance).Exists());
    EXPECT_EQ(Pose("Reflex").material, &scene.Light());
    // 1.95: the copy is made and worn; the band starts at −0.65 × logoSize.y; Bell gives 0.
    CheckAll(scene, 1.95f, {{"Reflex", false}});
    ASSERT_TRUE((intro.*A::reflexInstance).Exists());
    const Material& shine = *(intro.*A::reflexInstance).Get();
    EXPECT_EQ(Pose("Reflex").material, &shine);
    EXPECT_EQ(shine.GetVector("_Band"), (Vector4{logoY * (1.3f * 0.0f - 0.65f), 32, 0, 1.6f}));
    CheckAll(scene, 2.15f, {{"Reflex", true, 0.75f * 1 * 0.5f}});
    CheckAll(scene, 2.4f, {{"Reflex", true}});
    EXPECT_EQ(shine.GetVector("_Band"), (Vector4{logoY * (1.3f * 1.0f - 0.65f), 32, 0, 1.6f}));
    CheckAll(scene, 2.45f, {{"Reflex", false}});
    EXPECT_TRUE((intro.*A::reflexInstance).Exists());
    Handle<Material> held(*(intro.*A::reflexInstance).Get());
    CheckAll(scene, Up(2.45f), {{"Reflex", false}});
    EXPECT_FALSE((intro.*A::reflexInstance).Exists());
    EXPECT_EQ(Pose("Reflex").material, &scene.Light());
    engine.StepFrame(0.016f);
    EXPECT_FALSE(held.Exists());

    const Vector2 iTop = intro.*A::iTop;
    for (float t : {2.05f, Up(2.05f), Down(2.5f), 2.5f}) {
        CheckAll(scene, t, {{"StarLong", false}, {"StarShort", false}, {"StarDot", false}});
    }
    // Full at 2.2: the long ray 400 long at 8.594 degrees, the short one 128 long at right angles.
    CheckAll(scene, 2.2f,
             {{"StarLong", true, 0.5f * 1 * 1, iTop, Vector2{0.1953125f, 0.55f}},
              {"StarShort", true, 0.5f * 0.8f * 1 * 1, iTop, Vector2{0.0625f, 0.45f}},
              {"StarDot", true, 1 * 1 * 0.5f, iTop, Vector2{0.6666667f, 0.6666667f}}});
    EXPECT_NEAR(Pose("StarLong").angle, 8.594f, 1e-3);
    EXPECT_NEAR(Pose("StarShort").angle, -81.406f, 1e-3);
}

TEST_P(IntroTimeline, HoldAndExitCut) {
    // From HoldAt on the stage is posed at 3.0.
    intro.Evaluate(3.0f);
    const auto still = PosesBelow((intro.*A::stage).Get()->Object());
    for (float t : {3.08f, Up(3.08f), 3.1f, Down(3.14f)}) {
        SCOPED_TRACE(t);
        intro.Evaluate(t);
        EXPECT_EQ(PosesBelow((intro.*A::stage).Get()->Object()), still);
    }
    const float Lx = c.ExitL();
    const Vector2 Ax{-d.x * Lx, -d.y * Lx};
    CheckAll(scene, Down(3.08f), {{"ExitCut", false}, {"ExitCutHead", false}});
    // At 3.08 the line has no length; the head waits at A′.
    CheckAll(scene, 3.08f,
             {{"ExitCut", false}, {"ExitCutHead", true, 0.5f, Ax, Vector2{0.6f * c.s(), 0.6f * c.s()}}});
    CheckAll(scene, 3.1f, {{"ExitCut", true, 0.5f}, {"ExitCutHead", true, 0.5f}});
    EXPECT_TRUE((intro.*A::stage).Get()->Object().ActiveSetting());
    EXPECT_FALSE((intro.*A::exit).Get()->ActiveSetting());
}

TEST_P(IntroTimeline, Split) {
    const float s = c.s();
    const float E = c.E();
    CheckAll(scene, Down(3.14f), {{"Background", true}, {"ExitCutHead", true}});
    EXPECT_FALSE(intro.*A::exitInstances);
    // 3.14: a = 0 and open = 0, so push and slide are 0.
    CheckAll(scene, 3.14f,
             {{"Background", false},
              {"ExitCut", false},
              {"ExitCutHead", false},
              {"ExitGlow", true, 0.5f * (1 - 0.0f) * 0.5f, Vector2{0, 0}, Vector2{6 * s, 6 * s}},
              {"ExitEdgeA", true, 0.9f * (1 - 0.0f) * 0.5f, Vector2{0, 0},
               Vector2{2 * E * 0.00048828125f * 1.06f, 1.2f * s}, 1e-5f},
              {"ExitEdgeB", true, 0.9f * (1 - 0.0f) * 0.5f}});
    SceneObject& stageObject = (intro.*A::stage).Get()->Object();
    EXPECT_FALSE(stageObject.ActiveSetting());
    EXPECT_TRUE((intro.*A::exit).Get()->ActiveSetting());
    EXPECT_TRUE(scene.CanvasObject().FindComponent<Platform::Canvas>()->Enabled());
    auto& halfA = *(intro.*A::exitHalfA).Get();
    EXPECT_EQ(halfA.LocalPosition().x, 0);
    const Vector3 placeA = (intro.*A::exitStageA).Get()->LocalPosition();
    EXPECT_EQ(placeA.y, (0.6f - 0.5f) * c.hc());
    EXPECT_EQ((intro.*A::exitStageB).Get()->LocalScale(), (Vector3{s, s, 1}));
    ASSERT_TRUE(intro.*A::exitInstances);
    const auto& copies = *(intro.*A::exitInstances);
    EXPECT_EQ(copies[1].Get()->GetVector("_Band"), (Vector4{-0.0f, 0, -1, 2}));
    EXPECT_EQ(Pose("ExitBlackA").material, copies[0].Get());
    EXPECT_EQ(Pose("ExitAuraB").material, copies[3].Get());

    // 3.24: the first push is done, 80 × s; open = EI(P(3.14, 3.55), 2.2) goes on.
    const float t = 3.24f;
    const float open = std::pow((t - 3.14f) / (3.55f - 3.14f), 2.2f);
    const float push = 80 * s * 1 + open * (0.5f * c.wc() * SinPhi + 0.5f * c.hc() * CosPhi);
    const float slide = 0.35f * c.hc() * open;
    intro.Evaluate(t);
    EXPECT_NEAR(copies[0].Get()->GetVector("_Band").x, push, 1e-3f);
    EXPECT_NEAR(halfA.LocalPosition().x, n.x * push - d.x * slide, 1e-3f);
    EXPECT_NEAR((intro.*A::exitHalfB).Get()->LocalPosition().y, -(n.y * push - d.y * slide), 1e-3f);
    // The split flash is gone by 3.40.
    const float glow = 0.5f * (1 - (3.3f - 3.14f) / (3.40f - 3.14f)) * 0.5f;
    CheckAll(scene, 3.3f, {{"ExitGlow", true, glow}});
    CheckAll(scene, 3.40f, {{"ExitGlow", false}});
}

TEST_P(IntroTimeline, FromEndAtOnlyTheCanvasGoesOff) {
    intro.Evaluate(Down(BootIntro::EndAt));
    auto* canvas = scene.CanvasObject().FindComponent<Platform::Canvas>();
    auto* raycaster = scene.CanvasObject().FindComponent<Raycaster>();
    EXPECT_TRUE(canvas->Enabled());
    const auto before = PosesBelow(scene.CanvasObject());
    const auto copies = *(intro.*A::exitInstances);
    const std::size_t assets = engine.AssetCount();
    for (float t : {BootIntro::EndAt, 4.0f}) {
        intro.Evaluate(t);
        EXPECT_FALSE(canvas->Enabled());
        EXPECT_FALSE(raycaster->Enabled());
        EXPECT_FALSE((intro.*A::background).Get()->IsTapTarget());
        EXPECT_EQ(PosesBelow(scene.CanvasObject()), before);
        EXPECT_EQ(*(intro.*A::exitInstances), copies);
        EXPECT_EQ(engine.AssetCount(), assets);
    }
    // Back below EndAt the canvas, the raycaster and the tap target come back.
    intro.Evaluate(0);
    EXPECT_TRUE(canvas->Enabled());
    EXPECT_TRUE(raycaster->Enabled());
    EXPECT_TRUE((intro.*A::background).Get()->IsTapTarget());
}

TEST_P(IntroTimeline, JumpsAndReturnsOfTheTimeLine) {
    // t = 0: only the backdrop shows and no copy exists.
    intro.Evaluate(0);
    for (const auto& [name, pose] : PosesBelow(scene.CanvasObject())) {
        if (name == "Background") {
            EXPECT_TRUE(pose.shown);
        } else if (name.rfind("Exit", 0) != 0) {  // the exit group is off as a whole
            EXPECT_FALSE(pose.shown) << name;
        }
    }
    const std::size_t assets = engine.AssetCount();

    // A skip early in the intro: 0.5, then 3.08 shows the still stage at once, with no copy made.
    intro.Evaluate(0.5f);
    CheckAll(scene, 3.08f,
             {{"Logo", true, 1.0f},
              {"Glyph0", true, 1.0f},
              {"Aura", true},
              {"CutLine", false},
              {"Slit", false},
              {"HalfA", false},
              {"Ring", false},
              {"ImpactGlow", false},
              {"Reflex", false},
              {"StarLong", false}});
    EXPECT_EQ(engine.AssetCount(), assets);

    // 3.2, then 1.0: the exit copies come off and the stage returns.
    intro.Evaluate(3.2f);
    ASSERT_TRUE(intro.*A::exitInstances);
    const auto copies = *(intro.*A::exitInstances);
    CheckAll(scene, 1.0f, {{"HalfA", true}, {"Background", true}});
    EXPECT_FALSE(intro.*A::exitInstances);
    EXPECT_TRUE((intro.*A::stage).Get()->Object().ActiveSetting());
    EXPECT_FALSE((intro.*A::exit).Get()->ActiveSetting());
    EXPECT_EQ(Pose("ExitBlackA").material, &scene.Cover());
    EXPECT_EQ(Pose("ExitAuraA").material, &scene.Light());
    engine.StepFrame(0.016f);
    for (const auto& copy : copies) EXPECT_FALSE(copy.Exists());
    EXPECT_EQ(engine.AssetCount(), assets);
}

TEST_P(IntroTimeline, HiddenPiecesStayActiveAndFlagsAreWrittenOnlyWhenTheyChange) {
    intro.Evaluate(1.2f);
    auto notices = [this] {
        std::map<std::string, int> counts;
        auto visit = [&counts](auto& self, const SceneObject& object) -> void {
            if (const auto* graphic = object.FindComponent<Graphic>())
                counts[object.Name()] = graphic->CullingNotices();
            for (const SceneObject* child : object.Children()) self(self, *child);
        };
        visit(visit, scene.CanvasObject());
        return counts;
    };
    const auto before = notices();
    intro.Evaluate(1.2f);
    EXPECT_EQ(notices(), before);
    // A hidden piece is culled, its object still active, its pose kept.
    const PiecePose head = Pose("CutHead");
    EXPECT_FALSE(head.shown);
    intro.Evaluate(1.3f);
    EXPECT_EQ(Pose("CutHead"), head);
    auto visit = [](auto& self, const SceneObject& object) -> void {
        if (object.Name() != "Exit") {
            EXPECT_TRUE(object.ActiveSetting()) << object.Name();
        }
        for (const SceneObject* child : object.Children()) self(self, *child);
    };
    visit(visit, scene.CanvasObject());
}

// Every piece's place and alpha between neighbouring times, 1 ms apart, move by less than a bound
// while the piece shows at both, except across the jumps the time line makes on purpose: the impact,
// the split and the end.
TEST_P(IntroTimeline, SweepHasNoJumpsButTheDocumentedOnes) {
    constexpr float PlaceBound = 160;    // the exit cut's head, the fastest piece, moves about 130 a ms
    constexpr float AlphaBound = 0.25f;  // a letter's glow, the fastest fade, changes by about 0.18 a ms
    std::map<std::string, PiecePose> previous;
    Vector3 previousHalf;
    float previousT = 0;
    int shownPairs = 0;
    for (int ms = 0; ms <= 3600; ++ms) {
        const float t = float(ms) / 1000.0f;
        intro.Evaluate(t);
        auto poses = PosesBelow(scene.CanvasObject());
        const Vector3 half = (intro.*A::exitHalfA).Get()->LocalPosition();
        const bool jump = [&] {
            for (float at : {BootIntro::Impact, BootIntro::SplitAt, BootIntro::EndAt})
                if (previousT < at && at <= t) return true;
            return false;
        }();
        for (const auto& [name, pose] : poses) {
            ASSERT_TRUE(std::isfinite(pose.x) && std::isfinite(pose.y) && std::isfinite(pose.alpha))
                << name << " " << t;
            if (ms == 0 || jump) continue;
            const PiecePose& before = previous[name];
            if (!pose.shown || !before.shown) continue;
            ++shownPairs;
            EXPECT_LT(std::hypot(pose.x - before.x, pose.y - before.y), PlaceBound) << name << " at " << t;
            EXPECT_LT(std::fabs(pose.alpha - before.alpha), AlphaBound) << name << " at " << t;
        }
        if (ms > 0 && !jump) {
            EXPECT_LT(std::hypot(half.x - previousHalf.x, half.y - previousHalf.y), PlaceBound) << t;
        }
        previous = std::move(poses);
        previousHalf = half;
        previousT = t;
    }
    EXPECT_GT(shownPairs, 10000);
}

INSTANTIATE_TEST_SUITE_P(Canvases, IntroTimeline,
                         ::testing::Values(Canvas{1440, 3088}, Canvas{1080, 2400}, Canvas{720, 1280}),
                         [](const auto& info) { return Name(info.param); });

TEST(IntroCanvasMeasures, ReferenceAndSmallerCanvas) {
    const Canvas reference{1440, 3088};
    EXPECT_EQ(reference.s(), 1.0f);
    // The reach is capped by the side edge: 0.5 × 1440 / CosPhi, and L = that / 0.8, a little longer
    // than the default cutHalfLength; L′ is the same, as 0.62 × 3088 is shorter; E = 0.8 × 3088.
    EXPECT_EQ(reference.L(), 0.5f * 1440 / CosPhi / 0.8f);
    EXPECT_GT(reference.L(), 1914.56f);
    EXPECT_EQ(reference.ExitL(), reference.L());
    EXPECT_EQ(reference.E(), 0.8f * 3088);
    const Canvas phone{1080, 2400};
    EXPECT_EQ(phone.s(), 0.75f);
    EXPECT_NEAR(phone.L(), reference.L(), 1e-3);
}

// Missing inputs raise an error out of Evaluate, never a crash.
class IntroInputs : public ::testing::Test {
protected:
    Engine engine;
    bool sized = (engine.SetScreenSize(1440, 3088), true);
    IntroScene scene{engine};
    BootIntro& intro = scene.Intro();
};

TEST_F(IntroInputs, MissingPiecesAndShortRecordArraysRaise) {
    // A cutSparks one shorter than its pictures: fine before the blade, an error once it starts.
    (intro.*A::cutSparks).pop_back();
    EXPECT_NO_THROW(intro.Evaluate(Down(0.2f)));
    EXPECT_THROW(intro.Evaluate(0.2f), InvalidOperationFailure);
    (intro.*A::cutSparks).push_back({});

    (intro.*A::hitSparks).pop_back();
    EXPECT_NO_THROW(intro.Evaluate(Down(1.05f)));
    EXPECT_THROW(intro.Evaluate(1.05f), InvalidOperationFailure);
    (intro.*A::hitSparks).push_back({});

    // A shorter halvesB raises during the slide only; extra elements of halvesB are only hidden.
    auto lastB = (intro.*A::halvesB).back();
    (intro.*A::halvesB).pop_back();
    EXPECT_NO_THROW(intro.Evaluate(0.3f));
    EXPECT_THROW(intro.Evaluate(0.6f), InvalidOperationFailure);
    EXPECT_NO_THROW(intro.Evaluate(1.2f));
    (intro.*A::halvesB).push_back(lastB);
    (intro.*A::halvesB).push_back(lastB);
    EXPECT_NO_THROW(intro.Evaluate(0.6f));

    // A destroyed piece counts as missing; a missing raycaster is skipped.
    intro.*A::raycaster = {};
    EXPECT_NO_THROW(intro.Evaluate(2.2f));
    engine.Destroy((intro.*A::starDot).Get()->Object());
    engine.StepFrame(0.016f);
    EXPECT_THROW(intro.Evaluate(2.2f), InvalidOperationFailure);
    EXPECT_NO_THROW(intro.Evaluate(BootIntro::EndAt));
    intro.*A::canvas = {};
    EXPECT_THROW(intro.Evaluate(0), InvalidOperationFailure);
}

TEST_F(IntroInputs, CanvasWithoutRectangleTransformRaisesBelowEndAt) {
    SceneObject& plain = engine.CreateObject("PlainCanvas");
    intro.*A::canvas = Handle<Platform::Canvas>(plain.AddComponent<Platform::Canvas>());
    EXPECT_THROW(intro.Evaluate(1.0f), InvalidOperationFailure);
    EXPECT_NO_THROW(intro.Evaluate(BootIntro::EndAt));
}

TEST_F(IntroInputs, ZeroWidthAndZeroHeightCanvases) {
    for (Vector2 size : {Vector2{0, 3088}, Vector2{1440, 0}, Vector2{0, 0}}) {
        SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
        SceneObject& object = engine.CreateObject("Nested", TransformKind::Rectangle);
        object.SetParent(&scene.CanvasObject());
        static_cast<RectangleTransform&>(object.GetTransform()).SetSizeDelta(size);
        intro.*A::canvas = Handle<Platform::Canvas>(object.AddComponent<Platform::Canvas>());
        for (float t = 0; t < 3.6f; t += 0.01f) {
            intro.Evaluate(t);
            for (const auto& [name, pose] : PosesBelow(scene.CanvasObject()))
                ASSERT_TRUE(std::isfinite(pose.x) && std::isfinite(pose.y) && std::isfinite(pose.alpha) &&
                            std::isfinite(pose.scaleX))
                    << name << " at " << t;
        }
        EXPECT_EQ((intro.*A::stage).Get()->LocalScale().x, 0);
    }
}

TEST(IntroHalves, OneHalfSlidesWithoutTrails) {
    Engine engine;
    IntroSceneOptions options;
    options.halves = 1;
    IntroScene scene(engine, options);
    scene.Intro().Evaluate(0.6f);
    const auto poses = PosesBelow(scene.CanvasObject());
    EXPECT_TRUE(poses.at("HalfA").shown);
    EXPECT_TRUE(poses.at("HalfB").shown);
    EXPECT_EQ(poses.count("HalfA trail 1"), 0u);
}

TEST(IntroSparks, SparkOfNoLifeIsHiddenAndSparkAtRestLiesAtZeroDegrees) {
    Engine engine;
    IntroScene scene(engine);
    BootIntro& intro = scene.Intro();
    RawImage& picture = *(intro.*A::hitSparkImages)[0].Get();
    // Age 0 with life 0: (1 − 0 / 0)^1.5 is NaN; the spark is hidden.
    A::PoseSpark(intro, picture, {5, 5}, BootIntro::Spark{0, 1, 100, 0, 0, 1}, 0, 0);
    EXPECT_TRUE(picture.Renderer().Cull());
    // Speed 0 at age 0: 8 long, its front end at its origin, lying at 0 degrees.
    A::PoseSpark(intro, picture, {5, 5}, BootIntro::Spark{0, 1, 0, 0, 1, 1}, 0, 0);
    const PiecePose pose = Quillfen::Boot::Testing::PoseOf(picture);
    EXPECT_TRUE(pose.shown);
    EXPECT_EQ(pose.scaleX, 8.0f / 192.0f);
    EXPECT_EQ(pose.x, 5 - 0.5f * 8 * 1);
    EXPECT_EQ(pose.y, 5);
    EXPECT_EQ(pose.angle, 0);
    // A spark launched along CutNormal lies along its velocity: at -28 degrees.
    A::PoseSpark(intro, picture, {5, 5}, BootIntro::Spark{0, 1, 100, 0, 1, 1}, 0, 0);
    EXPECT_NEAR(Quillfen::Boot::Testing::PoseOf(picture).angle, -28, 1e-3);
    // At an age equal to its life its alpha is 0: hidden.
    A::PoseSpark(intro, picture, {5, 5}, BootIntro::Spark{0, 1, 100, 0, 0.5f, 1}, 0.5f, 0);
    EXPECT_TRUE(picture.Renderer().Cull());
}

}  // namespace
