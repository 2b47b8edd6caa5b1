// The intro's time line: what BootIntro::Evaluate draws for one intro time.
//
// Every value here is a 32-bit float and every expression is evaluated in the order the time line's
// formulas are written, without fused multiply-adds (this unit is compiled with -ffp-contract=off):
// the windows and the pieces' thresholds (an alpha of 0.0001, a line shorter than 4, a trail 6 units
// from its half) are decided on those exact values, so a reordering could show or hide a piece one
// frame early. Windows that start at the impact end at the 32-bit sum Impact + w, and the divisors
// that derive from the stage anchor are 32-bit differences, never rounded literals.
#include <algorithm>
#include <cmath>
#include <string>

#include "intro/boot_intro.h"
#include "intro/boot_intro_vectors.h"
#include "platform/core/failure.h"

namespace Quillfen::Boot {

using namespace IntroVectors;

namespace {

// The record that goes with picture `index`; a record array shorter than its pictures fails at the
// first picture without a record.
const BootIntro::Spark& RecordFor(const std::vector<BootIntro::Spark>& records, std::size_t index,
                                  const char* field) {
    if (index >= records.size())
        throw Platform::InvalidOperationFailure(std::string("BootIntro: ") + field + " has no record " +
                                                std::to_string(index) + " for its picture.");
    return records[index];
}

}  // namespace

// Keeps no elapsed time of its own: the pose follows from t, so times may be skipped or revisited.
// Each branch below therefore also switches off what the other one shows.
void BootIntro::Evaluate(float t) {
    const bool on = t < EndAt;
    Platform::Canvas& introCanvas = Required(canvas, "canvas");
    if (introCanvas.Enabled() != on) introCanvas.SetEnabled(on);
    if (Platform::Raycaster* caster = raycaster.Get())
        if (caster->Enabled() != on) caster->SetEnabled(on);
    Platform::Graphic& backdrop = Required(background, "background");
    if (backdrop.IsTapTarget() != on) backdrop.SetTapTarget(on);
    // At EndAt or later just the canvas, the raycaster and the backdrop's tap target are switched;
    // the pieces keep their last pose.
    if (!on) return;

    const Platform::Rect area = CanvasRect(introCanvas);
    const float wc = area.width;
    const float hc = area.height;
    // The tighter side decides, and larger screens do not enlarge: at half the reference height
    // and full width s is 0.5, at twice both it is 1.
    const float s = std::min(std::min(hc / ReferenceHeight, wc / ReferenceWidth), 1.0f);

    if (t < SplitAt) {
        SetActive(Required(exit, "exit"), false);
        UseExitMaterials(false);
        Platform::RectangleTransform& stageTransform = Required(stage, "stage");
        SetActive(stageTransform.Object(), true);
        SetCull(backdrop, false);
        stageTransform.SetLocalScale({s, s, 1});
        // From HoldAt on the stage is posed at the fixed time PoseAt, so it stands still while
        // PoseExitCut, given the real t, runs its cut.
        PoseStage(t < HoldAt ? t : PoseAt, wc, hc, s);
        PoseExitCut(t, wc, hc, s);
    } else {
        SetActive(Required(stage, "stage").Object(), false);
        Hide(backdrop);
        Hide(Required(exitCut, "exitCut"));
        Hide(Required(exitCutHead, "exitCutHead"));
        SetActive(Required(exit, "exit"), true);
        UseExitMaterials(true);
        PoseSplit(t, wc, hc, s);
    }
}

void BootIntro::PoseStage(float t, float wc, float hc, float s) {
    const V2 d = CutDirection;

    // Blade geometry: the distances along the cut from the stage's anchor to the top and to the bottom
    // of the screen, each limited by the distance to a side edge.
    const float above = 1.0f - StageAnchorY;  // 0.39999998
    const float W = 0.5f * wc / CosPhi;
    const float reach = std::max(std::min(above * hc / SinPhi, W), std::min(StageAnchorY * hc / SinPhi, W));
    // Dividing by s turns the canvas distance into stage units, and 0.8 makes the line a quarter
    // longer than needed: a reach of 800 at s = 0.5 gives 2000, which is 1000 on the canvas. The
    // floor of 0.001 keeps a zero scale from dividing by zero.
    const float L = std::max(cutHalfLength, reach / (0.8f * std::max(s, 0.001f)));
    const V2 A = Scale(Neg(d), L);
    const V2 B = Scale(d, L);

    // Blade.
    if (t < SlashStart) {
        Hide(Required(cutLine, "cutLine"));
        Hide(Required(cutHead, "cutHead"));
        Hide(Required(slit, "slit"));
        HideAll(cutSparkImages, "cutSparkImages");
    } else {
        const float k = EaseOut(Prog(t, SlashStart, SlashEnd), 2);
        const V2 head = Add(A, Scale(Sub(B, A), Clamp01(k)));
        PoseLine(Required(cutLine, "cutLine"), A, head, 1 - Smooth(Prog(t, Impact, Impact + 0.35f)),
                 1 + 0.6f * Smooth(Prog(t, SlashEnd, 0.55f)), bladeScale);
        if (k < 1)
            ShowLight(Required(cutHead, "cutHead"), head, 0.55f, 1, 1);
        else
            Hide(Required(cutHead, "cutHead"));
        PoseLine(Required(slit, "slit"), A, B, 0.55f * Bell(t, 0.3f, 0.62f, Impact + 0.4f), 2.6f,
                 streakScale);
        for (std::size_t i = 0; i < cutSparkImages.size(); ++i) {
            Platform::RawImage& picture = Required(cutSparkImages[i], "cutSparkImages");
            const Spark& r = RecordFor(cutSparks, i, "cutSparks");
            // Sparks farther along the cut start later: r.s = 0 at 0.2 s, 0.5 at 0.244 s, 1 at
            // 0.288 s. Before that the age is negative and PoseSpark hides the picture.
            PoseSpark(picture, Add(A, Scale(Sub(B, A), Clamp01(r.s))), r, t - (r.s * 0.11f * 0.8f + 0.2f),
                      0.8f);
        }
    }

    // Shake: the table is stepped through at Fps offsets a second, from j = 31 at the impact, and its
    // amplitude falls from 16 times to nothing in 0.24 s.
    V2 o{0, 0};
    // An empty table leaves o at zero and must not reach the modulo below.
    if (!(t < Impact) && !shake.empty()) {
        // The 0.001 keeps a frame time that rounds just under a whole step, such as 30.9995, from
        // falling back to step 30.
        const long j = static_cast<long>(std::floor(Fps * t + 0.001f));
        const std::size_t i = static_cast<std::size_t>(j % static_cast<long>(shake.size()));
        const float fall = 1 - Prog(t, Impact, Impact + 0.24f);
        o = V2{shake[i].x * 16 * fall, shake[i].y * 16 * fall};
    }

    // Aura, pop and seam.
    float auraAlpha, pop, seam;
    if (t < Impact) {
        auraAlpha = 0.25f * Bell(t, 0.4f, 0.8f, Impact);
        pop = 1;
        seam = 0;
    } else {
        // At the impact these jump to an aura of 1, a pop of 1.035 and a seam of 1.6, then settle
        // at 0.35, 1 and 0.
        auraAlpha = 1 - 0.65f * EaseOut(Prog(t, Impact, Impact + 0.6f), 3);
        pop = 1 + 0.035f * (1 - EaseOut(Prog(t, Impact, Impact + 0.3f), 3));
        seam = 1.6f * (1 - EaseOut(Prog(t, Impact, Impact + 0.45f), 3));
    }
    ShowLight(Required(aura, "aura"), o, pop, auraAlpha, 1);

    if (!(t < SlideStart) && t < Impact) {
        // The halves slide together; trail i shows where its half was i/120 s earlier.
        const float off0 = SlideOffset(t);
        const float fade = Smooth(Prog(t, SlideStart, 0.61f));
        // Counts down to the half itself at n = 0; testing before the decrement lets an unsigned
        // index reach 0 and stop.
        for (std::size_t n = halvesA.size(); n-- > 0;) {
            const float i = static_cast<float>(n);
            const float off = SlideOffset(t - i / 120.0f);
            Platform::RawImage& halfA = Required(halvesA[n], "halvesA");
            if (n >= halvesB.size())
                throw Platform::InvalidOperationFailure("BootIntro: halvesB has no element " +
                                                        std::to_string(n) + " for its half of halvesA.");
            Platform::RawImage& halfB = Required(halvesB[n], "halvesB");
            // A trail this close to its half is dropped. The half itself has a distance of 0 and
            // must be exempt, or it would vanish.
            if (n > 0 && std::fabs(off - off0) < 6) {
                Hide(halfA);
                Hide(halfB);
                continue;
            }
            // The trails weigh 0.3, 0.15, 0.1 and so on; the half is set apart because its i is 0
            // and cannot be a divisor.
            const float w = n == 0 ? 1.0f : 0.3f / i;
            Show(halfA, Sub(o, Scale(d, off)), 0, V2{1, 1}, fade * w);
            Show(halfB, Add(o, Scale(d, off)), 0, V2{1, 1}, fade * w);
        }
        ShowLight(Required(seamA, "seamA"), Sub(o, Scale(d, off0)), 1, 1.2f * fade, 1);
        ShowLight(Required(seamB, "seamB"), Add(o, Scale(d, off0)), 1, 1.2f * fade, 1);
        Hide(Required(logo, "logo"));
        PoseBeforeImpact();
    } else {
        HideAll(halvesA, "halvesA");
        HideAll(halvesB, "halvesB");
        if (t < Impact) {
            Hide(Required(logo, "logo"));
            Hide(Required(seamA, "seamA"));
            Hide(Required(seamB, "seamB"));
            PoseBeforeImpact();
        } else {
            // The impact: the ring, the flash and the hit sparks stay at the stage centre; the shake
            // moves the logo and its seams.
            Show(Required(logo, "logo"), o, 0, V2{pop, pop}, 1);
            ShowLight(Required(seamA, "seamA"), o, pop, seam, 1);
            ShowLight(Required(seamB, "seamB"), o, pop, seam, 1);
            const float age = t - Impact;
            const float e = EaseOut(age / 0.55f, 3);
            const float ringAlpha = 0.75f * std::pow(1 - e, 1.4f);
            // With e going from 0 to 1 the ring grows from 0.25 to 3.25 while ringAlpha falls from
            // 0.75 to 0.
            ShowLight(Required(ring, "ring"), V2{0, 0}, 0.25f + 3 * e, ringAlpha, ringScale);
            for (std::size_t i = 0; i < hitSparkImages.size(); ++i) {
                Platform::RawImage& picture = Required(hitSparkImages[i], "hitSparkImages");
                const Spark& r = RecordFor(hitSparks, i, "hitSparks");
                // Here r.s is a distance from the centre in stage units, not the share of the cut
                // that it is for the cut sparks.
                PoseSpark(picture, Scale(d, r.s), r, age, 0);
            }
            const float glow = 0.6f * (1 - EaseOut(age / 0.28f, 3));
            ShowLight(Required(impactGlow, "impactGlow"), V2{0, 0}, 6.5f, glow, 1);
            LightOverGlow(glow, ringAlpha, seam);
        }
    }

    PoseName(t);
    PoseShine(t);
}

// Called on both paths before the impact. It clears what a later time may have left, so that going
// back in t shows no ring, sparks or glow.
void BootIntro::PoseBeforeImpact() {
    Hide(Required(ring, "ring"));
    HideAll(hitSparkImages, "hitSparkImages");
    Hide(Required(impactGlow, "impactGlow"));
    LightOverGlow(0, 0, 0);
}

// Three pieces that must agree where they join: with a slideDistance of 500 the offset is 500 at
// SlideStart, 60 at 0.8 s, 35 at 1.0 s and 0 at the impact. Changing one factor alone makes the
// halves jump.
float BootIntro::SlideOffset(float t) const {
    const float D = slideDistance;
    if (t < 0.8f) return D * (1 - 0.88f * EaseOut(Prog(t, SlideStart, 0.8f), 3));
    if (t < 1.0f) return D * (0.12f - 0.05f * EaseInOut(Prog(t, 0.8f, 1.0f)));
    const float x = Prog(t, 1.0f, Impact);
    // The square makes the last gap close slowly at first and fast at the end: at x = 0.5 three
    // quarters of it remain.
    return 0.07f * D * (1 - x * x);
}

// Solves the flight directly from age, with drag and gravity, so no state is carried from frame to
// frame.
void BootIntro::PoseSpark(Platform::RawImage& graphic, V2 origin, const Spark& spark, float age,
                          float forward) {
    if (age < 0 || age > spark.life) {
        Hide(graphic);
        return;
    }
    const V2 n = CutNormal;
    const V2 d = CutDirection;
    const float theta = std::atan2(spark.side * n.y, spark.side * n.x) - spark.spread;
    const V2 launch =
        Add(Scale(V2{std::cos(theta), std::sin(theta)}, spark.speed), Scale(d, spark.speed * forward));
    const float e = std::exp(-age / 0.22f);
    const V2 vel = Add(Scale(launch, e), V2{0, -1040 * age});
    // Position is the integral of vel, so 0.22, 1040 and 520 must change together: at age 0.5
    // gravity has added -520 to the vertical speed and -130 to the height.
    const V2 pos = Add(Add(origin, Scale(launch, 0.22f * (1 - e))), V2{0, -520 * (age * age)});

    const float speed = Length(vel);
    // Speed sets the length before size is applied: 2000 gives 90, while 6000 would give 270 and
    // is held at 220. The next line keeps a young streak from reaching more than 8 units behind
    // its origin; at age 0 the length is 8.
    float len = std::max(std::min(speed * 0.045f, 220.0f), 20.0f) * spark.size;
    len = std::min(len, Length(Sub(pos, origin)) + 8);
    len = std::max(len, 8.0f);
    const V2 u = speed > 0.000001f ? V2{vel.x / speed, vel.y / speed} : V2{1, 0};
    // Placed half a length back along the flight, so that pos is the streak's front end and not
    // its middle. At half its life the alpha is about 0.18 times sparkScale.
    Show(graphic, Sub(pos, Scale(u, 0.5f * len)), std::atan2(vel.y, vel.x) * 57.29578f,
         V2{len / SparkWidth, spark.size}, 0.5f * sparkScale * std::pow(1 - age / spark.life, 1.5f));
}

void BootIntro::PoseName(float t) {
    Platform::RawImage& stroke = Required(nameStroke, "nameStroke");
    Platform::RawImage& head = Required(nameHead, "nameHead");
    if (t < 1.45f || letters.empty()) {
        for (const Letter& letter : letters) {
            Hide(Required(letter.glyph, "letters.glyph"));
            Hide(Required(letter.glow, "letters.glow"));
        }
        Hide(stroke);
        Hide(head);
        return;
    }
    // The sweep runs from 140 units left of the first letter to 140 units right of the last.
    const float x0 = letters.front().position.x - 60;
    const float x1 = letters.back().position.x + 60;
    // The first and last letters must be the outermost ones, since they alone set the range:
    // letters from -200 to 200 give a sweep from -340 to 340.
    const float sweep = (x0 - 80) + ((x1 - x0) + 160) * EaseInOut(Prog(t, 1.45f, 1.88f));
    for (const Letter& letter : letters) {
        Platform::RawImage& glyph = Required(letter.glyph, "letters.glyph");
        Platform::RawImage& glow = Required(letter.glow, "letters.glow");
        // Zero until the sweep reaches the letter and full once it is 72 units past. The sweep
        // ends 140 units past the last letter, so that one is completed too.
        const float a = Smooth((sweep - letter.position.x) / 72);
        if (a <= 0) {
            Hide(glyph);
            Hide(glow);
            continue;
        }
        // The letter slides in from up to 24 units on the left: at a = 0.5 it is 3 units short of
        // its place.
        const V2 place{letter.position.x - 24 * std::pow(1 - a, 3.0f), letter.position.y};
        Show(glyph, place, 0, V2{1, 1}, a);
        // The product 4a(1 - a) peaks at 1 for a = 0.5 and is 0 for a = 1, so the glow is gone
        // once the letter has settled.
        ShowLight(glow, place, 1, 0.9f * 4 * a * (1 - a), 1);
    }
    if (t <= 1.95f) {
        const float f = 1 - Prog(t, 1.86f, 1.95f);
        Show(stroke, V2{sweep - 120, nameY}, 0, V2{0.126953125f, 0.7f}, 0.5f * f * bladeScale);
        ShowLight(head, V2{sweep, nameY}, 0.35f, f, 1);
    } else {
        Hide(stroke);
        Hide(head);
    }
}

void BootIntro::PoseShine(float t) {
    Platform::RawImage& shine = Required(reflex, "reflex");
    if (!(t < 1.95f) && t <= StillAt) {
        const float e = EaseInOut(Prog(t, 1.95f, 2.4f));
        // The band's first value runs from -0.65 to 0.65 of the logo's height: from -260 to 260
        // for a height of 400.
        ReflexMaterial().SetVector("_Band", {logoSize.y * (1.3f * e - 0.65f), reflexSigma, 0, halfSoftness});
        ShowLight(shine, V2{0, 0}, 1, 0.75f * Bell(t, 1.95f, 2.15f, StillAt), 1);
    } else {
        Hide(shine);
        DropReflexMaterial();
    }

    Platform::RawImage& rayLong = Required(starLong, "starLong");
    Platform::RawImage& rayShort = Required(starShort, "starShort");
    Platform::RawImage& dot = Required(starDot, "starDot");
    const float b = Bell(t, 2.05f, 2.2f, 2.5f);
    if (b > 0) {
        Show(rayLong, iTop, 8.594f, V2{0.1953125f, 0.55f}, 0.5f * b * streakScale);
        // The two angles are 90 degrees apart, so the rays cross.
        Show(rayShort, iTop, -81.406f, V2{0.0625f, 0.45f}, 0.5f * 0.8f * b * streakScale);
        ShowLight(dot, iTop, 0.6666667f, b, 1);
    } else {
        Hide(rayLong);
        Hide(rayShort);
        Hide(dot);
    }
}

void BootIntro::PoseExitCut(float t, float wc, float hc, float s) {
    Platform::RawImage& line = Required(exitCut, "exitCut");
    Platform::RawImage& head = Required(exitCutHead, "exitCutHead");
    if (t < HoldAt) {
        Hide(line);
        Hide(head);
        return;
    }
    const V2 d = CutDirection;
    // Canvas units here, so s scales the thickness and not the length; PoseStage divides by s
    // because its line lies inside the scaled stage.
    const float Lx = std::max(0.62f * hc, std::min(0.5f * hc / SinPhi, 0.5f * wc / CosPhi) / 0.8f);
    const V2 Ax = Scale(Neg(d), Lx);
    const float k = EaseOut(Prog(t, HoldAt, SplitAt), 2);
    const V2 tip = Add(Ax, Scale(Scale(Scale(d, 2), Lx), Clamp01(k)));
    PoseLine(line, Ax, tip, 1, 1.3f * s, bladeScale);
    ShowLight(head, tip, 0.6f * s, 1, 1);
}

void BootIntro::PoseSplit(float t, float wc, float hc, float s) {
    const V2 n = CutNormal;
    const V2 d = CutDirection;
    const float a = Prog(t, SplitAt, 3.24f);
    const float open = EaseIn(Prog(t, SplitAt, EndAt), 2.2f);
    ShowLight(Required(exitGlow, "exitGlow"), V2{0, 0}, 6 * s, 0.5f * (1 - Prog(t, SplitAt, 3.40f)), 1);

    // The second term is the screen's half extent along n.
    const float push = 80 * s * Smooth(a) + open * (0.5f * wc * SinPhi + 0.5f * hc * CosPhi);
    const float slide = 0.35f * hc * open;
    const V2 half = Sub(Scale(n, push), Scale(d, slide));
    Required(exitHalfA, "exitHalfA").SetLocalPosition({half.x, half.y, 0});
    Required(exitHalfB, "exitHalfB").SetLocalPosition({-half.x, -half.y, 0});

    const float anchor = StageAnchorY - 0.5f;  // 0.10000002
    Platform::RectangleTransform& stageA = Required(exitStageA, "exitStageA");
    Platform::RectangleTransform& stageB = Required(exitStageB, "exitStageB");
    // The anchor is measured from the middle, so a canvas height of 2000 puts both stages about
    // 200 units up, at the scale Evaluate gave the single stage.
    stageA.SetLocalPosition({0, anchor * hc, 0});
    stageB.SetLocalPosition({0, anchor * hc, 0});
    stageA.SetLocalScale({s, s, 1});
    stageB.SetLocalScale({s, s, 1});

    if (exitInstances) {
        // The signs alternate with the halves' opposite travel, so this order must be that of
        // exitInstances.
        const Platform::Vector4 bands[4] = {{push, 0, 1, ScreenSoftness},
                                            {-push, 0, -1, ScreenSoftness},
                                            {push, 0, 1, ScreenSoftness},
                                            {-push, 0, -1, ScreenSoftness}};
        for (std::size_t i = 0; i < 4; ++i)
            if (Platform::Material* copy = (*exitInstances)[i].Get()) copy->SetVector("_Band", bands[i]);
    }

    const float E = std::max(0.8f * hc, std::min(0.5f * wc / CosPhi, 0.5f * hc / SinPhi) / 0.8f);
    const float edgeAlpha = 0.9f * (1 - open);
    const V2 np = Scale(n, push);
    const V2 dE = Scale(d, E);
    // The edges move with push alone, since the halves' slide runs along the line itself. They
    // fade out as open reaches 1.
    PoseLine(Required(exitEdgeA, "exitEdgeA"), Sub(np, dE), Add(np, dE), edgeAlpha, 1.2f * s, bladeScale);
    const V2 nq = Scale(Neg(n), push);
    PoseLine(Required(exitEdgeB, "exitEdgeB"), Sub(nq, dE), Add(nq, dE), edgeAlpha, 1.2f * s, bladeScale);
}

}  // namespace Quillfen::Boot
