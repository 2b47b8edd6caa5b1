// The intro's drawing primitives, easing and run-time material copies, on the pieces of a whole intro
// scene in the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "intro/boot_intro.h"
#include "intro/boot_intro_testing.h"
#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "tests/intro/intro_probe.h"
#include "tests/intro/intro_scene.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using Quillfen::Boot::Testing::BootIntroAccess;
using Quillfen::Boot::Testing::IntroScene;
using Quillfen::Boot::Testing::PoseOf;
using A = BootIntroAccess;

namespace {

class IntroPrimitives : public ::testing::Test {
protected:
    Engine engine;
    bool sized = (engine.SetScreenSize(1440, 3088), true);
    IntroScene scene{engine};
    BootIntro& intro = scene.Intro();
    // Frames stepped here only flush the engine's delayed work: the intro's own per-frame step, which
    // would draw its pose over what a test set up, stays out.
    bool quiet = (intro.SetEnabled(false), true);
    RawImage& Piece(Handle<RawImage> BootIntro::*field) { return *(intro.*field).Get(); }
};

TEST_F(IntroPrimitives, ShowHidesBelowItsThresholdsAndKeepsTheLastPose) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float alpha;
        Vector2 scale;
        bool shown;
        float rendererAlpha;  // when shown
    };
    const Case cases[] = {
        {"alpha exactly 0.0001", 0.0001f, {1, 1}, false, 0},
        {"alpha 0.00011", 0.00011f, {1, 1}, true, 0.00011f},
        {"alpha above 1 shows at full alpha", 3, {1, 1}, true, 1},
        {"y scale 0.000001", 1, {1, 0.000001f}, false, 0},
        {"x scale 0.000001", 1, {0.000001f, 1}, false, 0},
        {"negative scale", 1, {-2, 1}, false, 0},
        // A spark of no life at age 0 gives a NaN alpha: hidden, not shown with an undefined alpha.
        {"NaN alpha", nan, {1, 1}, false, 0},
        {"NaN scale", 1, {nan, 1}, false, 0},
    };
    RawImage& piece = Piece(A::starDot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        A::Show(piece, {10, 20}, 30, {2, 3}, 0.5f);
        const auto before = PoseOf(piece);
        A::Show(piece, {-5, 7}, -118, c.scale, c.alpha);
        const auto after = PoseOf(piece);
        EXPECT_EQ(after.shown, c.shown);
        if (c.shown) {
            EXPECT_EQ(after.alpha, c.rendererAlpha);
            EXPECT_EQ(after.x, -5);
            EXPECT_EQ(after.y, 7);
            EXPECT_NEAR(after.angle, -118, 1e-4);
            EXPECT_EQ(after.scaleX, c.scale.x);
        } else {
            EXPECT_EQ(after.x, before.x);
            EXPECT_EQ(after.y, before.y);
            EXPECT_EQ(after.angle, before.angle);
            EXPECT_EQ(after.scaleX, before.scaleX);
            EXPECT_EQ(after.alpha, before.alpha);
        }
        // The piece's object stays active: culled, not switched off.
        EXPECT_TRUE(piece.Object().ActiveSetting());
    }
}

TEST_F(IntroPrimitives, LightsAndLinesHalveTheTimeLineAlphaAndLinesLieAlongTheCut) {
    RawImage& dot = Piece(A::starDot);
    A::ShowLight(dot, {1, 2}, 0.6666667f, 1, 1);
    EXPECT_EQ(PoseOf(dot).alpha, 0.5f);
    EXPECT_EQ(PoseOf(dot).scaleY, 0.6666667f);
    A::ShowLight(dot, {1, 2}, 1, 3, 1);
    EXPECT_EQ(PoseOf(dot).alpha, 1.0f);
    EXPECT_EQ(A::LightAlpha(1, 2), 1.0f);

    RawImage& line = Piece(A::cutLine);
    A::PoseLine(line, {0, 0}, {3.99f, 0}, 1, 1, 1);
    EXPECT_FALSE(PoseOf(line).shown);
    A::PoseLine(line, {10, 0}, {14, 0}, 1, 2.6f, 1);  // 4 apart, on a horizontal line
    const auto pose = PoseOf(line);
    EXPECT_TRUE(pose.shown);
    EXPECT_EQ(pose.scaleX, 4 * 0.00048828125f * 1.06f);  // length / LineWidth × 1.06
    EXPECT_EQ(pose.scaleY, 2.6f);
    EXPECT_EQ(pose.x, 12);  // the midpoint
    EXPECT_NEAR(pose.angle, BootIntro::CutAngle, 1e-4);
    EXPECT_EQ(pose.alpha, 0.5f);
}

TEST_F(IntroPrimitives, CullFlagsAndActiveSettingsAreWrittenOnlyWhenTheyChange) {
    RawImage& piece = Piece(A::ring);
    A::ShowLight(piece, {0, 0}, 1, 1, 1);  // the first pose at creation hid it
    const int notices = piece.CullingNotices();
    A::Hide(piece);
    A::Hide(piece);
    EXPECT_EQ(piece.CullingNotices(), notices + 1);
    A::ShowLight(piece, {0, 0}, 1, 1, 1);
    A::ShowLight(piece, {0, 0}, 2, 1, 1);
    EXPECT_EQ(piece.CullingNotices(), notices + 2);

    SceneObject& exit = *(intro.*A::exit).Get();
    A::SetActive(exit, true);
    A::SetActive(exit, true);
    EXPECT_TRUE(exit.ActiveSetting());
}

TEST(IntroEasing, ValuesAtTheirEdges) {
    struct Case {
        const char* formula;
        float value;
        float expected;
    };
    const Case cases[] = {
        {"Prog(2, 0, 1)", A::Prog(2, 0, 1), 1},
        {"Prog(-1, 0, 1)", A::Prog(-1, 0, 1), 0},
        {"Prog(0.25, 0, 0.5)", A::Prog(0.25f, 0, 0.5f), 0.5f},
        {"Smooth(0.5) = 0.25 × 2", A::Smooth(0.5f), 0.5f},
        {"Smooth(2) clamps", A::Smooth(2), 1},
        {"EaseOut(0.5, 2) = 1 - 0.25", A::EaseOut(0.5f, 2), 0.75f},
        {"EaseIn(0.5, 2)", A::EaseIn(0.5f, 2), 0.25f},
        {"EaseInOut(0.5) = 1 - 1 / 2", A::EaseInOut(0.5f), 0.5f},
        {"EaseInOut(0.25) = 4 / 64", A::EaseInOut(0.25f), 0.0625f},
        {"EaseInOut(1)", A::EaseInOut(1), 1},
        {"Bell at its peak", A::Bell(0.8f, 0.4f, 0.8f, 1.05f), 1},
        {"Bell at a", A::Bell(0.4f, 0.4f, 0.8f, 1.05f), 0},
        {"Bell before a", A::Bell(0.1f, 0.4f, 0.8f, 1.05f), 0},
        {"Bell at b", A::Bell(1.05f, 0.4f, 0.8f, 1.05f), 0},
        {"Bell after b", A::Bell(2, 0.4f, 0.8f, 1.05f), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.formula;
}

TEST_F(IntroPrimitives, ToneAndTextureFromCanvas) {
    RawImage& glow = Piece(A::impactGlow);
    glow.SetColor({1, 1, 1, 1});
    EXPECT_EQ(A::Tone(glow, 1, 1), (Vector4{1, 1, 1, 0}));
    EXPECT_EQ(A::Tone(glow, 4, 1), (Vector4{2, 2, 2, 0}));  // the renderer alpha is capped at 1

    // An unrotated 200 × 100 piece of unit scale centred at canvas point (50, 0): the exit cut's head
    // lies directly under the canvas.
    RawImage& head = Piece(A::exitCutHead);
    auto& rect = *head.Rectangle();
    rect.SetSizeDelta({200, 100});
    rect.SetLocalPosition({50, 0, 0});
    EXPECT_EQ(A::TextureFromCanvas(intro, head), (Vector4{0.005f, 0.01f, 0.25f, 0.5f}));
    rect.SetSizeDelta({0, 0});
    const Vector4 none = A::TextureFromCanvas(intro, head);
    EXPECT_EQ(none.x, 1 / 0.001f);
    EXPECT_EQ(none.y, 1 / 0.001f);

    // A piece turned by 90 degrees under a stage scaled by s = 0.5 and anchored 0.1 × hc above the
    // canvas centre: its width and height swap and halve, and its centre is carried through both.
    auto& stage = *(intro.*A::stage).Get();
    stage.SetLocalScale({0.5f, 0.5f, 1});
    RawImage& ring = Piece(A::ring);
    auto& ringRect = *ring.Rectangle();
    ringRect.SetSizeDelta({200, 100});
    ringRect.SetLocalPosition({40, -60, 0});
    ringRect.SetLocalRotation(Quaternion::TurnAboutZ(90));
    const float w = 100 * 0.5f, h = 200 * 0.5f;
    const float cx = 40 * 0.5f, cy = 0.1f * 3088 + -60 * 0.5f;
    const Vector4 uv = A::TextureFromCanvas(intro, ring);
    EXPECT_NEAR(uv.x, 1 / w, 1e-6);
    EXPECT_NEAR(uv.y, 1 / h, 1e-6);
    EXPECT_NEAR(uv.z, 0.5f - cx / w, 1e-4);
    EXPECT_NEAR(uv.w, 0.5f - cy / h, 1e-4);
}

TEST_F(IntroPrimitives, ExitCopiesAreMadeOnceAndPutBack) {
    const std::size_t assets = engine.AssetCount();
    A::UseExitMaterials(intro, true);
    A::UseExitMaterials(intro, true);
    ASSERT_TRUE(intro.*A::exitInstances);
    EXPECT_EQ(engine.AssetCount(), assets + 4);
    const auto& copies = *(intro.*A::exitInstances);
    const char* names[] = {"Intro Cover (exit A)", "Intro Cover (exit B)", "Intro Light (exit A)",
                           "Intro Light (exit B)"};
    for (int i = 0; i < 4; ++i) {
        const Material& copy = *copies[i].Get();
        EXPECT_EQ(copy.Name(), names[i]);
        EXPECT_TRUE(copy.IsKeptOutOfSavedData());
        EXPECT_EQ(copy.GetFloat("_BandSpace"), 1);
        EXPECT_EQ(copy.GetVector("_BandAxis"),
                  (Vector4{BootIntro::CutNormal.x, BootIntro::CutNormal.y, 0, 0}));
    }
    EXPECT_EQ((intro.*A::exitCoverA)[1].Get()->GetMaterial().Get(), copies[0].Get());
    EXPECT_EQ((intro.*A::exitCoverB)[0].Get()->GetMaterial().Get(), copies[1].Get());
    EXPECT_EQ((intro.*A::exitLightA)[0].Get()->GetMaterial().Get(), copies[2].Get());
    EXPECT_EQ((intro.*A::exitLightB)[0].Get()->GetMaterial().Get(), copies[3].Get());

    const auto first = copies;
    A::UseExitMaterials(intro, false);
    EXPECT_FALSE(intro.*A::exitInstances);
    EXPECT_EQ((intro.*A::exitCoverA)[0].Get()->GetMaterial().Get(), &scene.Cover());
    EXPECT_EQ((intro.*A::exitLightB)[0].Get()->GetMaterial().Get(), &scene.Light());
    A::UseExitMaterials(intro, true);
    engine.StepFrame(0.016f);  // the first copies go at the end of the frame
    for (const auto& gone : first) EXPECT_FALSE(gone.Exists());
    EXPECT_EQ(engine.AssetCount(), assets + 4);
    EXPECT_EQ((*(intro.*A::exitInstances))[3].Get()->Name(), "Intro Light (exit B)");
}

TEST_F(IntroPrimitives, OverGlowAndLitLogoCopies) {
    const std::size_t assets = engine.AssetCount();
    A::LightOverGlow(intro, 0, 0, 0);
    EXPECT_EQ(engine.AssetCount(), assets);
    ASSERT_TRUE(intro.*A::overGlow);
    // cutLine, cutHead, slit, aura, ring, then the cut and hit spark pictures.
    EXPECT_EQ((intro.*A::overGlow)->size(),
              5 + (intro.*A::cutSparkImages).size() + (intro.*A::hitSparkImages).size());

    A::LightOverGlow(intro, 0, 0.5f, 0);
    EXPECT_EQ(engine.AssetCount(), assets + 1);
    EXPECT_FALSE((intro.*A::overGlowInstance).Exists());
    const Material& lit = *(intro.*A::litLogoInstance).Get();
    EXPECT_EQ(lit.Name(), "Intro Cover (lit)");
    EXPECT_TRUE(lit.IsKeywordEnabled("BOOT_INTRO_LIT"));
    EXPECT_EQ(lit.GetTexture("_GlowTex").Get(), Piece(A::impactGlow).GetTexture().Get());
    EXPECT_EQ(lit.GetTexture("_SeamTex").Get(), Piece(A::seamA).GetTexture().Get());
    EXPECT_EQ(lit.GetTexture("_RingTex").Get(), Piece(A::ring).GetTexture().Get());
    EXPECT_EQ(lit.GetVector("_Band"), (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(lit.GetVector("_GlowColor"), (Vector4{0, 0, 0, 0}));
    // The ring's tone: its colour × min(0.5 × ringScale × 0.5, 1) × 2 × its colour alpha.
    EXPECT_EQ(lit.GetVector("_RingColor"), (Vector4{0.5f, 0.5f, 0.5f, 0}));
    // The seam shows the light material, whose band's second component is 0.25.
    EXPECT_EQ(lit.GetVector("_SeamColor"), (Vector4{0, 0, 0, 0.25f}));
    EXPECT_EQ(Piece(A::logo).GetMaterial().Get(), &lit);

    A::LightOverGlow(intro, 0.6f, 0.5f, 1);
    const Material& over = *(intro.*A::overGlowInstance).Get();
    EXPECT_EQ(over.Name(), "Intro Light (over glow)");
    for (const auto& piece : *(intro.*A::overGlow)) EXPECT_EQ(piece.Get()->GetMaterial().Get(), &over);
    EXPECT_EQ(over.GetVector("_GlowColor"), A::Tone(Piece(A::impactGlow), 0.6f, 1));

    A::LightOverGlow(intro, 0, 0, 0);
    EXPECT_FALSE((intro.*A::overGlowInstance).Exists());
    EXPECT_FALSE((intro.*A::litLogoInstance).Exists());
    EXPECT_EQ(Piece(A::logo).GetMaterial().Get(), &scene.Cover());
    for (const auto& piece : *(intro.*A::overGlow))
        EXPECT_EQ(piece.Get()->GetMaterial().Get(), &scene.Light());
    engine.StepFrame(0.016f);
    EXPECT_EQ(engine.AssetCount(), assets);
}

TEST_F(IntroPrimitives, ShineCopyIsMadeOnceAndAnOutsideDestructionCountsAsAbsent) {
    Material& shine = A::ReflexMaterial(intro);
    EXPECT_EQ(&A::ReflexMaterial(intro), &shine);
    EXPECT_EQ(shine.Name(), "Intro Light (reflex)");
    EXPECT_EQ(shine.GetFloat("_BandSpace"), 0);
    EXPECT_EQ(shine.GetVector("_BandAxis"),
              (Vector4{BootIntro::CutNormal.x, BootIntro::CutNormal.y, 674, 926}));
    EXPECT_EQ(Piece(A::reflex).GetMaterial().Get(), &shine);

    engine.DestroyNow(shine);
    Material& again = A::ReflexMaterial(intro);
    EXPECT_EQ(again.Name(), "Intro Light (reflex)");
    A::DropReflexMaterial(intro);
    EXPECT_EQ(Piece(A::reflex).GetMaterial().Get(), &scene.Light());
    EXPECT_FALSE((intro.*A::reflexInstance).Exists());
    A::DropReflexMaterial(intro);  // nothing to drop

    Handle<Material> empty;
    A::DestroyInstance(empty);
}

TEST_F(IntroPrimitives, AnEmptyElementOfAnExitArrayIsSkippedBothWays) {
    // A scene may leave a slot of an exit array empty; the pieces around it still change material.
    auto& coversA = intro.*A::exitCoverA;
    coversA.insert(coversA.begin(), Handle<Graphic>());
    (intro.*A::exitLightB).push_back(Handle<Graphic>());
    A::UseExitMaterials(intro, true);
    ASSERT_TRUE(intro.*A::exitInstances);
    const auto& copies = *(intro.*A::exitInstances);
    EXPECT_EQ(coversA[1].Get()->GetMaterial().Get(), copies[0].Get());
    EXPECT_EQ(coversA[2].Get()->GetMaterial().Get(), copies[0].Get());
    EXPECT_EQ((intro.*A::exitLightB)[0].Get()->GetMaterial().Get(), copies[3].Get());
    A::UseExitMaterials(intro, false);
    EXPECT_EQ(coversA[1].Get()->GetMaterial().Get(), &scene.Cover());
    EXPECT_EQ((intro.*A::exitLightB)[0].Get()->GetMaterial().Get(), &scene.Light());
}

TEST_F(IntroPrimitives, AMissingLightMaterialLeavesNoExitCopyBehind) {
    // The cover copies come first: a check made only when the light copies are due would leave
    // cover copies that nothing holds or destroys.
    intro.*A::lightMaterial = {};
    const std::size_t assets = engine.AssetCount();
    EXPECT_THROW(A::UseExitMaterials(intro, true), InvalidOperationFailure);
    engine.StepFrame(0.016f);
    EXPECT_EQ(engine.AssetCount(), assets);
    EXPECT_FALSE(intro.*A::exitInstances);
    EXPECT_EQ((intro.*A::exitCoverA)[0].Get()->GetMaterial().Get(), &scene.Cover());
}

TEST_F(IntroPrimitives, TheLitLogoFollowsTheGlowAndTheRingAtEveryLitCall) {
    RawImage& glow = Piece(A::impactGlow);
    RawImage& ring = Piece(A::ring);
    // Lit by the ring alone: no over-glow copy, yet the lit logo reads both places.
    A::LightOverGlow(intro, 0, 0.5f, 0);
    ASSERT_FALSE((intro.*A::overGlowInstance).Exists());
    const Material& lit = *(intro.*A::litLogoInstance).Get();
    EXPECT_EQ(lit.GetVector("_GlowUV"), A::TextureFromCanvas(intro, glow));
    EXPECT_EQ(lit.GetVector("_RingUV"), A::TextureFromCanvas(intro, ring));
    // The ring grows and the flash moves: the next lit call carries both.
    const Vector4 ringBefore = lit.GetVector("_RingUV");
    const Vector4 glowBefore = lit.GetVector("_GlowUV");
    ring.Rectangle()->SetLocalScale({2.5f, 2.5f, 1});
    glow.Rectangle()->SetLocalPosition({120, -80, 0});
    A::LightOverGlow(intro, 0, 0.4f, 0);
    EXPECT_NE(lit.GetVector("_RingUV"), ringBefore);
    EXPECT_NE(lit.GetVector("_GlowUV"), glowBefore);
    EXPECT_EQ(lit.GetVector("_RingUV"), A::TextureFromCanvas(intro, ring));
    EXPECT_EQ(lit.GetVector("_GlowUV"), A::TextureFromCanvas(intro, glow));
}

TEST_F(IntroPrimitives, TheSeamsBandOnTheLitLogoNeverFallsBelowAThousandth) {
    struct Case {
        const char* what;
        std::optional<Vector4> band;  // on the seam's own material; none: the seam wears no material
        float expected;
    };
    const Case cases[] = {
        {"a band of 0.25", Vector4{0, 0.25f, 0, 1}, 0.25f},
        {"a band of 0", Vector4{0, 0, 0, 1}, 0.001f},
        {"a band below the floor", Vector4{0, 0.0004f, 0, 1}, 0.001f},
        {"a negative band", Vector4{0, -0.5f, 0, 1}, 0.001f},
        {"no material on the seam", std::nullopt, 0.001f},
    };
    RawImage& seam = Piece(A::seamA);
    Material& own = engine.AddAsset<Material>("Seam", "boot/intro");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.band) {
            own.SetVector("_Band", *c.band);
            seam.SetMaterial(Handle<Material>(own));
        } else {
            seam.SetMaterial(Handle<Material>());
        }
        A::LightOverGlow(intro, 0, 0, 1);
        ASSERT_TRUE((intro.*A::litLogoInstance).Exists());
        EXPECT_EQ((intro.*A::litLogoInstance).Get()->GetVector("_SeamColor").w, c.expected);
    }
}

TEST_F(IntroPrimitives, TheOverGlowPiecesLeaveOutEmptyAndDestroyedOnes) {
    // One cut spark slot left empty and one hit spark gone before the pieces are gathered (the
    // first pose at creation gathered them already: they are gathered afresh here).
    intro.*A::overGlow = std::nullopt;
    (intro.*A::cutSparkImages)[1] = Handle<RawImage>();
    const Handle<RawImage> gone = (intro.*A::hitSparkImages)[0];
    engine.Destroy(gone.Get()->Object());
    engine.StepFrame(0.016f);
    ASSERT_FALSE(gone.Exists());
    A::LightOverGlow(intro, 0.6f, 0, 0);
    ASSERT_TRUE(intro.*A::overGlow);
    const auto& pieces = *(intro.*A::overGlow);
    EXPECT_EQ(pieces.size(),
              5 + (intro.*A::cutSparkImages).size() - 1 + (intro.*A::hitSparkImages).size() - 1);
    const Material* over = (intro.*A::overGlowInstance).Get();
    ASSERT_NE(over, nullptr);
    for (const auto& piece : pieces) {
        ASSERT_TRUE(piece.Exists());
        EXPECT_EQ(piece.Get()->GetMaterial().Get(), over);
    }
    EXPECT_EQ(pieces.back().Get(), (intro.*A::hitSparkImages).back().Get());
}

TEST_F(IntroPrimitives, MissingMaterialsAndPiecesRaiseWhenFirstNeeded) {
    intro.*A::lightMaterial = {};
    EXPECT_THROW(A::ReflexMaterial(intro), InvalidOperationFailure);
    EXPECT_THROW(A::UseExitMaterials(intro, true), InvalidOperationFailure);
    EXPECT_FALSE(intro.*A::exitInstances);
    // A missing material raises only when a copy is made: nothing lit, nothing made.
    EXPECT_NO_THROW(A::LightOverGlow(intro, 0, 0, 0));
    EXPECT_THROW(A::LightOverGlow(intro, 0.5f, 0, 0), InvalidOperationFailure);
}

}  // namespace
