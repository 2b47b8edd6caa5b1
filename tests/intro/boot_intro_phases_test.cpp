// The intro's phase machine driven through the real engine's frame loop with given frame deltas:
// the start rules, the hold and the ways out of it, the end, the opening sound kept in step, the
// sound preference, the sound carrier's hand-over, the fade, the abort, teardown and the two waits
// (with the engine's real-time source injected).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "intro/boot_intro.h"
#include "intro/boot_intro_testing.h"
#include "platform/engine/audio.h"
#include "platform/engine/materials.h"
#include "platform/engine/preferences.h"
#include "platform/engine/ui.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/frame_pump.h"
#include "tests/support/temp_folder.h"

namespace Quillfen::Boot::Testing {

namespace P = Platform;
using Phase = BootIntro::Phase;

// Reaches the intro's run-time state and sets its scene fields the way a scene would, before its
// creation step runs.
struct BootIntroPhasesAccess {
    static Phase PhaseOf(const BootIntro& intro) { return intro.phase; }
    static bool Released(const BootIntro& intro) { return intro.released; }
    // Puts a playing intro at intro time `t` (as if it had played there).
    static void PlayAt(BootIntro& intro, float t) {
        intro.phase = Phase::Playing;
        intro.time = t;
    }
    static std::vector<P::Handle<P::Material>> Copies(const BootIntro& intro) {
        std::vector<P::Handle<P::Material>> copies{intro.reflexInstance, intro.overGlowInstance,
                                                   intro.litLogoInstance};
        if (intro.exitInstances)
            copies.insert(copies.end(), intro.exitInstances->begin(), intro.exitInstances->end());
        return copies;
    }
    static bool HasExitCopies(const BootIntro& intro) { return intro.exitInstances.has_value(); }
    static P::SoundSource* OpenSource(const BootIntro& intro) { return intro.openSource.Get(); }
    static P::SoundSource* ExitSource(const BootIntro& intro) { return intro.exitSource.Get(); }
    static P::Raycaster& RaycasterOf(const BootIntro& intro) { return *intro.raycaster; }
    static P::SceneObject& LogoObject(const BootIntro& intro) { return intro.logo->Object(); }

    struct Scene {
        bool withCanvas = true;
        // Where the opening sound's source sits: none, on the intro's own object, or on an object of
        // its own under the intro's canvas (the usual place).
        enum class Carrier { None, Own, Child } carrier = Carrier::Child;
        std::optional<float> openClip = 3.0f;  // the clips' lengths; none: no clip
        bool withExitSource = true;
        std::optional<float> exitClip = 0.5f;
    };

    // Builds the intro's objects, every piece the time line poses and the two sounds, and switches
    // the root on, which runs the intro's creation step.
    static BootIntro& Build(P::Engine& engine, const Scene& scene) {
        P::SceneObject& root = engine.CreateObject("Intro", P::TransformKind::Rectangle);
        root.SetActive(false);
        if (scene.withCanvas) root.AddComponent<P::Canvas>();
        P::Raycaster& caster = root.AddComponent<P::Raycaster>();
        BootIntro& intro = root.AddComponent<BootIntro>();
        if (scene.withCanvas) intro.canvas = P::Handle<P::Canvas>(*root.FindComponent<P::Canvas>());
        intro.raycaster = caster;

        auto child = [&engine](P::SceneObject& parent, const std::string& name) -> P::SceneObject& {
            P::SceneObject& object = engine.CreateObject(name, P::TransformKind::Rectangle);
            object.SetParent(&parent);
            return object;
        };
        auto rectangle = [](P::SceneObject& object) -> P::RectangleTransform& {
            return static_cast<P::RectangleTransform&>(object.GetTransform());
        };
        auto raw = [&](P::SceneObject& parent, const std::string& name) {
            return P::Handle<P::RawImage>(child(parent, name).AddComponent<P::RawImage>());
        };

        P::SceneObject& backdrop = child(root, "Background");
        rectangle(backdrop).SetAnchorMin({0, 0});
        rectangle(backdrop).SetAnchorMax({1, 1});
        rectangle(backdrop).SetSizeDelta({0, 0});
        intro.background = P::Handle<P::Graphic>(backdrop.AddComponent<P::Image>());

        P::SceneObject& stage = child(root, "Stage");
        intro.stage = rectangle(stage);
        intro.cutLine = raw(stage, "CutLine");
        intro.cutHead = raw(stage, "CutHead");
        intro.slit = raw(stage, "Slit");
        intro.aura = raw(stage, "Aura");
        intro.seamA = raw(stage, "SeamA");
        intro.seamB = raw(stage, "SeamB");
        intro.logo = raw(stage, "Logo");
        intro.ring = raw(stage, "Ring");
        intro.impactGlow = raw(stage, "ImpactGlow");
        intro.nameStroke = raw(stage, "NameStroke");
        intro.nameHead = raw(stage, "NameHead");
        intro.reflex = raw(stage, "Reflex");
        intro.starLong = raw(stage, "StarLong");
        intro.starShort = raw(stage, "StarShort");
        intro.starDot = raw(stage, "StarDot");
        intro.exitCut = raw(root, "ExitCut");
        intro.exitCutHead = raw(root, "ExitCutHead");

        P::SceneObject& exit = child(root, "Exit");
        intro.exit = P::Handle<P::SceneObject>(exit);
        intro.exitGlow = raw(exit, "ExitGlow");
        P::SceneObject& halfA = child(exit, "HalfA");
        P::SceneObject& halfB = child(exit, "HalfB");
        intro.exitHalfA = rectangle(halfA);
        intro.exitHalfB = rectangle(halfB);
        intro.exitStageA = rectangle(child(halfA, "StageA"));
        intro.exitStageB = rectangle(child(halfB, "StageB"));
        intro.exitCoverA = {P::Handle<P::Graphic>(*raw(halfA, "CoverA").Get())};
        intro.exitCoverB = {P::Handle<P::Graphic>(*raw(halfB, "CoverB").Get())};
        intro.exitLightA = {P::Handle<P::Graphic>(*raw(halfA, "LightA").Get())};
        intro.exitLightB = {P::Handle<P::Graphic>(*raw(halfB, "LightB").Get())};
        intro.exitEdgeA = raw(halfA, "EdgeA");
        intro.exitEdgeB = raw(halfB, "EdgeB");

        intro.coverMaterial = P::Handle<P::Material>(engine.AddAsset<P::Material>("Cover", "boot/intro"));
        intro.lightMaterial = P::Handle<P::Material>(engine.AddAsset<P::Material>("Light", "boot/intro"));

        auto clip = [&engine](const std::optional<float>& length, const char* name) {
            return length ? P::Handle<P::SoundClip>(engine.AddAsset<P::SoundClip>(name, *length))
                          : P::Handle<P::SoundClip>();
        };
        if (scene.carrier != Scene::Carrier::None) {
            P::SceneObject& carrier = scene.carrier == Scene::Carrier::Own ? root : child(root, "OpenSound");
            P::SoundSource& open = carrier.AddComponent<P::SoundSource>();
            open.SetClip(clip(scene.openClip, "Open"));
            intro.openSource = open;
        }
        if (scene.withExitSource) {
            P::SoundSource& exitSound = child(root, "ExitSound").AddComponent<P::SoundSource>();
            exitSound.SetClip(clip(scene.exitClip, "Exit"));
            intro.exitSource = exitSound;
        }
        root.SetActive(true);
        return intro;
    }
};

namespace {

using Access = BootIntroPhasesAccess;
using Scene = Access::Scene;

class BootIntroPhases : public ::testing::Test {
public:
    void SetUp() override { P::AppFolders::SetDataFolder(data.Path()); }

    BootIntro& Build(const Scene& scene = {}) {
        BootIntro& built = Access::Build(engine, scene);
        intro = built;
        return built;
    }
    // The intro from the last Build; the test fails when it is gone.
    BootIntro& Intro() { return *intro; }
    Phase PhaseNow() { return Access::PhaseOf(Intro()); }
    P::SoundSource* Open() { return Access::OpenSource(Intro()); }
    P::SoundSource* Exit() { return Access::ExitSource(Intro()); }

    // Steps frames of `delta` until the phase is `wanted`; false after `limit` frames.
    bool StepUntilPhase(Phase wanted, float delta = 0.05f, int limit = 200) {
        return StepUntil(
            engine, [&] { return PhaseNow() == wanted; }, limit, delta);
    }
    // Plays a new intro up to its hold.
    void ToHold() {
        StepFrames(engine, 3, 0.05f);
        ASSERT_EQ(PhaseNow(), Phase::Playing);
        ASSERT_TRUE(StepUntilPhase(Phase::Holding));
    }

    TempFolder data;
    P::LogCapture log;
    P::Engine engine;
    ManualRealTime realTime{engine, 100};
    P::Handle<BootIntro> intro;
};

// --- Start ---

struct StartCase {
    const char* name;
    std::vector<float> frames;  // unscaled deltas, one per per-frame step
    std::size_t beginsIn;       // the step (from 1) in which the intro begins
};

TEST_F(BootIntroPhases, BeginsAfterThreeShortFramesInARowOrOneSecondInAllDrawnAtTimeZero) {
    const StartCase cases[] = {
        {"three short frames", {0.05f, 0.05f, 0.05f}, 3},
        {"a long first frame resets the run", {0.2f, 0.05f, 0.05f, 0.05f}, 4},
        {"a long frame breaks the run", {0.05f, 0.05f, 0.5f, 0.1f, 0.1f, 0.1f}, 6},
        {"at most MaxStep counts as short", {0.1f, 0.1f, 0.1f}, 3},
        {"long frames until the sum reaches 1 s", {0.25f, 0.25f, 0.25f, 0.25f}, 4},
        {"the sum over a mixed run", {0.3f, 0.05f, 0.3f, 0.05f, 0.3f}, 5},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an opening sound, which would pull the picture along (see below).
        BootIntro& built = Build({.carrier = Scene::Carrier::None});
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            engine.StepFrame(c.frames[i]);
            EXPECT_EQ(Access::PhaseOf(built), i + 1 < c.beginsIn ? Phase::Waiting : Phase::Playing)
                << "step " << i + 1;
            EXPECT_EQ(built.CurrentTime(), 0.0f);
        }
        // From the next step on the intro time grows by each frame, at most MaxStep a frame.
        engine.StepFrame(0.05f);
        EXPECT_EQ(built.CurrentTime(), 0.05f);
        engine.StepFrame(0.5f);
        EXPECT_EQ(built.CurrentTime(), 0.05f + 0.1f);
        engine.Destroy(built.Object());
        engine.StepFrame(0);
    }
    EXPECT_TRUE(log.Entries().empty());
}

// --- Hold, exit and end ---

TEST_F(BootIntroPhases, HoldsAtHoldAtUntilMaxHoldOfRawFrameTimeThenExitsAndFinishesAtEndAt) {
    Build();
    ToHold();
    EXPECT_EQ(Intro().CurrentTime(), BootIntro::HoldAt);
    // A long frame counts in full towards the hold.
    for (int i = 0; i < 3; ++i) {
        engine.StepFrame(0.5f);
        EXPECT_EQ(PhaseNow(), Phase::Holding);
    }
    engine.StepFrame(0.5f);
    EXPECT_EQ(PhaseNow(), Phase::Exiting);
    EXPECT_EQ(Intro().CurrentTime(), BootIntro::HoldAt);
    EXPECT_TRUE(Exit()->IsPlaying());

    ASSERT_TRUE(StepUntilPhase(Phase::Finished));
    EXPECT_EQ(Intro().CurrentTime(), BootIntro::EndAt);
    EXPECT_TRUE(Intro().IsFinished());
    EXPECT_FALSE(Intro().IntroCanvas()->Enabled());
    EXPECT_FALSE(Access::RaycasterOf(Intro()).Enabled());
    EXPECT_FALSE(Intro().Background()->IsTapTarget());
    // Finished does nothing more.
    StepFrames(engine, 3, 0.05f);
    EXPECT_EQ(Intro().CurrentTime(), BootIntro::EndAt);
    EXPECT_TRUE(log.Entries().empty());
}

struct ExitCase {
    const char* name;
    std::function<void(BootIntroPhases&)> act;  // brings the intro into its exit
    bool openPlayed;                            // whether the opening sound ever started
};

TEST_F(BootIntroPhases, EachWayOutOfTheHoldStartsTheExitFromHoldAt) {
    auto press = [](BootIntroPhases& t) {
        // Near the lower left corner of the backdrop, away from the pieces.
        const P::RectangleTransform& backdrop = *t.Intro().Background()->Rectangle();
        const P::Rect r = backdrop.GetRect();
        const P::Vector3 at = backdrop.TransformPoint({r.x + 10, r.y + 10, 0});
        const P::UserInterface::TapOutcome outcome = P::UserInterface::Tap(t.engine, {at.x, at.y});
        EXPECT_EQ(outcome.hit, t.Intro().Background().Get());
        EXPECT_EQ(outcome.handler, static_cast<P::PressHandler*>(&t.Intro()));
    };
    const ExitCase cases[] = {
        {"released before HoldAt: exits in the step that reaches it",
         [](BootIntroPhases& t) {
             t.engine.StepFrame(0.05f);
             t.Intro().Release();
             while (t.PhaseNow() != Phase::Exiting) {
                 t.engine.StepFrame(0.05f);
                 ASSERT_NE(t.PhaseNow(), Phase::Holding);
             }
         },
         true},
        {"released while holding: exits at the next step",
         [](BootIntroPhases& t) {
             t.ToHold();
             t.Intro().Release();
             EXPECT_EQ(t.PhaseNow(), Phase::Holding);
             t.engine.StepFrame(0.05f);
         },
         true},
        {"skip while holding: at once",
         [](BootIntroPhases& t) {
             t.ToHold();
             t.Intro().Skip();
         },
         true},
        {"press while playing: at once",
         [press](BootIntroPhases& t) {
             StepFrames(t.engine, 5, 0.05f);
             press(t);
         },
         true},
        {"press while waiting: at once, the opening sound never plays",
         [press](BootIntroPhases& t) {
             t.engine.StepFrame(0.05f);
             press(t);
         },
         false},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        bool openPlayed = false;
        P::Engine::FramePumpId watch =
            engine.AddFramePump([&] { openPlayed = openPlayed || Open()->IsPlaying(); });
        c.act(*this);
        EXPECT_EQ(PhaseNow(), Phase::Exiting);
        EXPECT_EQ(Intro().CurrentTime(), BootIntro::HoldAt);
        EXPECT_TRUE(Access::Released(Intro()));
        EXPECT_TRUE(Exit()->IsPlaying());
        engine.StepFrame(0.05f);
        EXPECT_EQ(Intro().CurrentTime(), BootIntro::HoldAt + 0.05f);
        EXPECT_EQ(openPlayed, c.openPlayed);
        engine.RemoveFramePump(watch);
        engine.Destroy(Intro().Object());
        engine.StepFrame(0);
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroPhases, ASkipWhileExitingOrFinishedOnlySetsReleased) {
    Build();
    Intro().Skip();
    engine.StepFrame(0.05f);
    const float exitingAt = Intro().CurrentTime();
    Intro().Skip();
    EXPECT_EQ(PhaseNow(), Phase::Exiting);
    EXPECT_EQ(Intro().CurrentTime(), exitingAt);

    ASSERT_TRUE(StepUntilPhase(Phase::Finished));
    Intro().Skip();
    engine.StepFrame(0.05f);
    EXPECT_EQ(PhaseNow(), Phase::Finished);
    EXPECT_EQ(Intro().CurrentTime(), BootIntro::EndAt);
}

// --- The opening sound in step with the picture ---

struct StepCase {
    const char* name;
    float introTime;
    float soundTime;
    float introAfter;
    float soundAfter;
    bool playingAfter = true;
};

TEST_F(BootIntroPhases, KeepsTheOpeningSoundAndThePictureWithinATenthOfASecondBeforeStillAt) {
    // A 1 s opening clip, so that the picture can run past the clip's end.
    const StepCase cases[] = {
        {"sound 0.15 s ahead: the picture jumps to it", 0.5f, 0.65f, 0.65f, 0.65f},
        {"sound 0.15 s behind: it jumps to the picture", 0.65f, 0.5f, 0.65f, 0.65f},
        {"exactly 0.1f ahead: nothing moves", 0.1f, 0.2f, 0.1f, 0.2f},
        {"exactly 0.1f behind: nothing moves", 0.2f, 0.1f, 0.2f, 0.1f},
        {"0.100000024 ahead is outside", 0.5f, 0.6f, 0.6f, 0.6f},
        {"0.100000024 behind is outside", 0.6f, 0.5f, 0.6f, 0.6f},
        {"past StillAt neither follows the other", 2.5f, 0.5f, 2.5f, 0.5f},
        {"the picture past the clip's end: the sound stops rather than seek past it", 1.2f, 0.9f, 1.2f, 0.0f,
         false},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build({.openClip = 3.0f});
        // The 1 s clip only for the case past its end; the others need room past StillAt.
        if (!c.playingAfter)
            Open()->SetClip(P::Handle<P::SoundClip>(engine.AddAsset<P::SoundClip>("Short", 1.0f)));
        StepFrames(engine, 3, 0.05f);
        Open()->Play();
        ASSERT_TRUE(Open()->IsPlaying());
        Access::PlayAt(Intro(), c.introTime);
        Open()->SetTime(c.soundTime);
        // A frame of no length: neither the picture nor the sound moves by itself.
        engine.StepFrame(0);
        EXPECT_EQ(Intro().CurrentTime(), c.introAfter);
        EXPECT_EQ(Open()->Time(), c.soundAfter);
        EXPECT_EQ(Open()->IsPlaying(), c.playingAfter);
        EXPECT_EQ(PhaseNow(), Phase::Playing);
        engine.Destroy(Intro().Object());
        engine.StepFrame(0);
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroPhases, ASoundThatRunsAheadOverLongFramesPullsThePictureAlong) {
    Build();
    StepFrames(engine, 3, 0.05f);
    // Each 0.3 s frame moves the sound 0.3 s and the picture 0.1 s; more than 0.1 s apart, the
    // picture catches up.
    engine.StepFrame(0.3f);
    EXPECT_EQ(Intro().CurrentTime(), Open()->Time());
    EXPECT_FLOAT_EQ(Intro().CurrentTime(), 0.3f);
}

// --- Sound preference and the carrier ---

struct SoundCase {
    const char* name;
    std::optional<std::int32_t> preference;  // "audio.sound"; none: absent
    bool sound;
};

TEST_F(BootIntroPhases, TheSoundPreferenceSwitchesBothSoundsButNotTheCarrier) {
    const SoundCase cases[] = {
        {"absent", std::nullopt, true}, {"1", 1, true}, {"0", 0, false}, {"-1", -1, true}, {"2", 2, true},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.preference)
            P::Preferences::SetInt("audio.sound", *c.preference);
        else
            P::Preferences::DeleteKey("audio.sound");
        BootIntro& built = Build();
        StepFrames(engine, 3, 0.05f);
        EXPECT_EQ(Open()->IsPlaying(), c.sound);
        P::SceneObject& carrier = Open()->Object();
        built.Skip();
        EXPECT_EQ(Exit()->IsPlaying(), c.sound);
        EXPECT_EQ(carrier.Parent(), nullptr);
        EXPECT_TRUE(carrier.IsKeptAcrossSceneChanges());
        engine.Destroy(built.Object());
        engine.Destroy(carrier);
        engine.StepFrame(0);
    }
    EXPECT_TRUE(log.Entries().empty());
}

struct CarrierCase {
    const char* name;
    Scene scene;
    bool handedOver;  // detached, kept across scene changes and destroyed after `life`
    float life;
    bool exitSound;  // whether the exit sound plays
};

TEST_F(BootIntroPhases, TheOpeningSoundsCarrierOutlivesTheSceneForTheExitClipAndALittle) {
    using Carrier = Scene::Carrier;
    const CarrierCase cases[] = {
        {"own object under the canvas", {.carrier = Carrier::Child, .exitClip = 0.5f}, true, 0.7f, true},
        {"exit source without a clip",
         {.carrier = Carrier::Child, .exitClip = std::nullopt},
         true,
         0.2f,
         false},
        {"no exit source", {.carrier = Carrier::Child, .withExitSource = false}, true, 0.2f, false},
        {"on the intro's own object", {.carrier = Carrier::Own}, false, 0, true},
        {"no opening source: no hand-over and no exit sound", {.carrier = Carrier::None}, false, 0, false},
        {"an opening source without a clip still hands over",
         {.carrier = Carrier::Child, .openClip = std::nullopt},
         true,
         0.7f,
         true},
    };
    for (const CarrierCase& c : cases) {
        SCOPED_TRACE(c.name);
        BootIntro& built = Build(c.scene);
        P::SceneObject* carrier = Open() ? &Open()->Object() : nullptr;
        P::SceneObject* parentBefore = carrier ? carrier->Parent() : nullptr;
        if (carrier && carrier != &built.Object()) carrier->GetTransform().SetLocalPosition({12, 34, 5});
        const P::Handle<P::SceneObject> kept = P::Handle<P::SceneObject>::Of(carrier);
        StepFrames(engine, 3, 0.05f);

        built.Skip();
        const double exitAt = engine.UnscaledTime();
        EXPECT_EQ(Exit() && Exit()->IsPlaying(), c.exitSound);
        if (c.handedOver) {
            EXPECT_EQ(carrier->Parent(), nullptr);
            EXPECT_TRUE(carrier->IsKeptAcrossSceneChanges());
            // The local values stay, not the world placement.
            EXPECT_EQ(carrier->GetTransform().LocalPosition(), (P::Vector3{12, 34, 5}));
            // The scene goes with the intro; the carrier stays until its time is up.
            engine.ChangeScene();
            engine.StepFrame(0.05f);
            EXPECT_FALSE(intro.Exists());
            while (engine.UnscaledTime() - exitAt <= c.life - 0.05f) {
                EXPECT_TRUE(kept.Exists()) << "after " << engine.UnscaledTime() - exitAt << " s";
                engine.StepFrame(0.05f);
            }
            while (engine.UnscaledTime() - exitAt < c.life + 0.05f) engine.StepFrame(0.05f);
            EXPECT_FALSE(kept.Exists());
        } else {
            if (carrier) {
                EXPECT_EQ(carrier->Parent(), parentBefore);
                EXPECT_FALSE(carrier->IsKeptAcrossSceneChanges());
            }
            StepFrames(engine, 30, 0.05f);
            EXPECT_EQ(kept.Exists(), carrier != nullptr);
            engine.Destroy(built.Object());
            engine.StepFrame(0);
        }
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroPhases, TheCarrierKeepsTheClipsItPlaysWhenTheBootSceneCloses) {
    // Clips that a scene names are loaded for that scene; the carrier outlives it and must not go
    // silent when they would be unloaded with it.
    BootIntro& built = Build({.exitClip = 0.5f});
    P::SceneObject& carrier = Open()->Object();
    P::SoundSource& exitSound = *Exit();
    exitSound.Object().SetParent(&carrier);
    P::SoundClip& openClip = *Open()->Clip();
    P::SoundClip& exitClip = *exitSound.Clip();
    openClip.UnloadWithScene();
    exitClip.UnloadWithScene();
    const P::Handle<P::SoundClip> openKept(openClip), exitKept(exitClip);
    const P::Handle<P::SoundSource> exitHeld(exitSound);
    StepFrames(engine, 3, 0.05f);

    built.Skip();
    engine.ChangeScene();
    engine.StepFrame(0.05f);
    ASSERT_FALSE(intro.Exists());
    EXPECT_TRUE(openKept.Exists());
    ASSERT_TRUE(exitKept.Exists());
    EXPECT_TRUE(exitHeld->IsPlaying()) << "the exit sound plays on over the next scene";
    StepFrames(engine, 6, 0.05f);
    EXPECT_TRUE(exitHeld->IsPlaying());
    // The clips go with the carrier, after the exit clip and a little.
    StepFrames(engine, 10, 0.05f);
    EXPECT_FALSE(exitHeld.Exists());
    EXPECT_FALSE(openKept.Exists());
    EXPECT_FALSE(exitKept.Exists());
}

TEST_F(BootIntroPhases, WithoutARunningAppTheExitHandsNothingOverAndPlaysNothing) {
    BootIntro& built = Build();
    StepFrames(engine, 3, 0.05f);
    P::SceneObject& carrier = Open()->Object();
    P::SceneObject* parent = carrier.Parent();
    engine.Quit();
    built.Skip();
    EXPECT_EQ(PhaseNow(), Phase::Exiting);
    EXPECT_EQ(carrier.Parent(), parent);
    EXPECT_FALSE(carrier.IsKeptAcrossSceneChanges());
    EXPECT_FALSE(Exit()->IsPlaying());
    EXPECT_TRUE(Open()->IsPlaying()) << "no fade without a running app";
}

TEST_F(BootIntroPhases, TheOpeningSoundFadesOverATenthAndAHalfOfRawFrameTimeThenStops) {
    Build();
    StepFrames(engine, 3, 0.05f);
    Open()->SetVolume(0.8f);
    engine.StepFrame(0.05f);
    Intro().Skip();
    // The fade's first step leaves the volume as it was.
    EXPECT_EQ(Open()->Volume(), 0.8f);
    float t = 0;
    for (int frame = 0; frame < 2; ++frame) {
        engine.StepFrame(0.05f);
        t += 0.05f;
        EXPECT_EQ(Open()->Volume(), 0.8f * (1 - t / 0.12f)) << "frame " << frame;
        EXPECT_TRUE(Open()->IsPlaying());
    }
    const float last = Open()->Volume();
    engine.StepFrame(0.05f);
    EXPECT_FALSE(Open()->IsPlaying());
    EXPECT_EQ(Open()->Volume(), last) << "the volume is not put back";
}

TEST_F(BootIntroPhases, TheFadeEndsWithTheIntroAndStopsAtADestroyedSource) {
    Build();
    StepFrames(engine, 3, 0.05f);
    Intro().Skip();
    engine.Destroy(Open()->Object());
    engine.StepFrame(0.05f);
    engine.StepFrame(0.05f);
    EXPECT_EQ(Open(), nullptr);

    Build();
    StepFrames(engine, 3, 0.05f);
    Intro().Skip();
    P::SoundSource& open = *Open();
    engine.Destroy(Intro().Object());
    engine.StepFrame(0.05f);
    const float volume = open.Volume();
    engine.StepFrame(0.05f);
    EXPECT_EQ(open.Volume(), volume) << "the fade went with the intro";
    EXPECT_TRUE(open.IsPlaying());
    EXPECT_TRUE(log.Entries().empty());
}

// --- The exit once begun ---

TEST_F(BootIntroPhases, ASkipAfterTheExitSoundHasEndedDoesNotStartTheExitAgain) {
    // An exit clip much shorter than the exit, so that it ends while the intro is still exiting.
    Build({.exitClip = 0.1f});
    ToHold();
    Intro().Skip();
    ASSERT_TRUE(Exit()->IsPlaying());
    P::SceneObject& carrier = Open()->Object();
    while (Exit()->IsPlaying()) {
        engine.StepFrame(0.05f);
        ASSERT_EQ(PhaseNow(), Phase::Exiting);
    }
    const float exitingAt = Intro().CurrentTime();
    Intro().Skip();
    EXPECT_FALSE(Exit()->IsPlaying()) << "the exit sound played a second time";
    EXPECT_EQ(PhaseNow(), Phase::Exiting);
    EXPECT_EQ(Intro().CurrentTime(), exitingAt);
    engine.StepFrame(0.05f);
    EXPECT_FALSE(Exit()->IsPlaying());
    EXPECT_EQ(Intro().CurrentTime(), exitingAt + 0.05f);
    EXPECT_TRUE(carrier.IsKeptAcrossSceneChanges());
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroPhases, ALongFrameWhileExitingAdvancesTheIntroByMaxStepOnly) {
    Build();
    ToHold();
    Intro().Skip();
    ASSERT_EQ(Intro().CurrentTime(), BootIntro::HoldAt);
    // Raw, the frame would carry the intro past EndAt at once (3.08 + 0.5 = 3.58).
    engine.StepFrame(0.5f);
    EXPECT_EQ(PhaseNow(), Phase::Exiting);
    EXPECT_EQ(Intro().CurrentTime(), BootIntro::HoldAt + 0.1f);
    EXPECT_TRUE(Intro().IntroCanvas()->Enabled());
    engine.StepFrame(0.5f);
    EXPECT_EQ(Intro().CurrentTime(), BootIntro::HoldAt + 0.1f + 0.1f);
    ASSERT_TRUE(StepUntilPhase(Phase::Finished, 0.5f, 10));
    EXPECT_EQ(Intro().CurrentTime(), BootIntro::EndAt);
}

// --- The opening sound and the hold ---

TEST_F(BootIntroPhases, WhileHoldingTheOpeningSoundPlaysOnWithoutMovingThePicture) {
    // A clip that lasts well past the hold: the sound runs on ahead of the held pose.
    Build({.openClip = 10.0f});
    ToHold();
    ASSERT_TRUE(Open()->IsPlaying());
    float sound = Open()->Time();
    for (int frame = 0; frame < 20; ++frame) {
        engine.StepFrame(0.05f);
        ASSERT_EQ(PhaseNow(), Phase::Holding) << "frame " << frame;
        EXPECT_EQ(Intro().CurrentTime(), BootIntro::HoldAt) << "frame " << frame;
        EXPECT_GT(Open()->Time(), sound) << "frame " << frame;
        sound = Open()->Time();
    }
    // By now the sound is more than 0.1 s ahead of the pose: the picture did not follow it.
    EXPECT_GT(Open()->Time() - BootIntro::HoldAt, 0.5f);
    EXPECT_TRUE(Open()->IsPlaying());
}

// --- The sound preference at the exit ---

struct PreferenceTurnCase {
    const char* name;
    std::int32_t atStart;  // "audio.sound" when the intro begins
    std::int32_t atExit;   // and when its exit begins
};

TEST_F(BootIntroPhases, TheSoundPreferenceIsReadAfreshWhenTheExitBegins) {
    const PreferenceTurnCase cases[] = {
        {"on at the start, off at the exit", 1, 0},
        {"off at the start, on at the exit", 0, 1},
    };
    for (const PreferenceTurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        P::Preferences::SetInt("audio.sound", c.atStart);
        BootIntro& built = Build();
        StepFrames(engine, 3, 0.05f);
        ASSERT_EQ(PhaseNow(), Phase::Playing);
        EXPECT_EQ(Open()->IsPlaying(), c.atStart != 0);
        engine.StepFrame(0.05f);
        P::Preferences::SetInt("audio.sound", c.atExit);
        built.Skip();
        EXPECT_EQ(Exit()->IsPlaying(), c.atExit != 0);
        P::SceneObject& carrier = Open()->Object();
        engine.Destroy(built.Object());
        engine.Destroy(carrier);
        engine.StepFrame(0);
    }
    P::Preferences::DeleteKey("audio.sound");
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroPhases, WithSoundOffTheCarrierStillGoesAfterTheExitClipAndALittle) {
    P::Preferences::SetInt("audio.sound", 0);
    Build({.exitClip = 0.5f});
    StepFrames(engine, 3, 0.05f);
    const P::Handle<P::SceneObject> carrier(Open()->Object());
    Intro().Skip();
    const double exitAt = engine.UnscaledTime();
    EXPECT_FALSE(Exit()->IsPlaying());
    // The carrier lives for the exit clip's 0.5 s and 0.2 s more, heard or not.
    while (engine.UnscaledTime() - exitAt <= 0.7 - 0.05) {
        EXPECT_TRUE(carrier.Exists()) << "after " << engine.UnscaledTime() - exitAt << " s";
        engine.StepFrame(0.05f);
    }
    while (engine.UnscaledTime() - exitAt < 0.7 + 0.05) engine.StepFrame(0.05f);
    EXPECT_FALSE(carrier.Exists());
    P::Preferences::DeleteKey("audio.sound");
    EXPECT_TRUE(log.Entries().empty());
}

// --- Faults and abort ---

TEST_F(BootIntroPhases, AbortSwitchesOffAndStopsTheSoundsAndLeavesTheRestAsItIs) {
    Build();
    StepFrames(engine, 3, 0.05f);
    engine.StepFrame(0.05f);
    Intro().Skip();
    engine.StepFrame(0.05f);
    P::SceneObject& carrier = Open()->Object();
    const float time = Intro().CurrentTime();
    const float volume = Open()->Volume();

    Intro().Abort();
    EXPECT_TRUE(Intro().IsFinished());
    EXPECT_TRUE(Access::Released(Intro()));
    EXPECT_FALSE(Intro().IntroCanvas()->Enabled());
    EXPECT_FALSE(Access::RaycasterOf(Intro()).Enabled());
    EXPECT_FALSE(Open()->IsPlaying());
    EXPECT_FALSE(Exit()->IsPlaying());
    EXPECT_EQ(Intro().CurrentTime(), time);
    EXPECT_TRUE(Intro().Background()->IsTapTarget());
    EXPECT_TRUE(carrier.IsKeptAcrossSceneChanges());
    // The fade runs on.
    engine.StepFrame(0.05f);
    EXPECT_LT(Open()->Volume(), volume);
    EXPECT_EQ(Intro().CurrentTime(), time);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroPhases, AFaultInAFrameIsLoggedOnceAndAbortsTheIntro) {
    Build();
    StepFrames(engine, 5, 0.05f);
    ASSERT_TRUE(Open()->IsPlaying());
    engine.Destroy(Access::LogoObject(Intro()));
    StepFrames(engine, 3, 0.05f);
    EXPECT_TRUE(Intro().IsFinished());
    EXPECT_FALSE(Intro().IntroCanvas()->Enabled());
    EXPECT_FALSE(Open()->IsPlaying());
    EXPECT_EQ(log.Texts(P::LogLevel::Exception),
              (std::vector<std::string>{"InvalidOperationFailure: BootIntro: logo is missing."}));
    EXPECT_EQ(log.Entries().size(), 1u);
}

// --- Waits ---

// Awaits `wait` from a routine of the engine, as the boot driver awaits it from its own, and records
// the frame in which it ended.
P::Routine Await(P::Routine wait, std::shared_ptr<std::optional<std::uint64_t>> endedIn) {
    co_await wait;
    *endedIn = P::Engine::Current().FrameCount();
}

class BootIntroWaits : public BootIntroPhases {
public:
    // Starts the wait; its first step runs now.
    void Start(P::Routine wait) {
        ended = std::make_shared<std::optional<std::uint64_t>>();
        engine.StartRoutine(Await(std::move(wait), ended));
    }
    bool EndedNow() const { return ended->has_value() && **ended == engine.FrameCount(); }
    std::shared_ptr<std::optional<std::uint64_t>> ended;
};

struct AtOnceCase {
    const char* name;
    std::function<void(BootIntroWaits&)> prepare;
};

TEST_F(BootIntroWaits, BothWaitsEndAtTheirFirstStepForAGoneOffOrFinishedIntro) {
    const AtOnceCase cases[] = {
        {"finished", [](BootIntroWaits& t) { t.Intro().Abort(); }},
        {"disabled", [](BootIntroWaits& t) { t.Intro().SetEnabled(false); }},
        {"inactive", [](BootIntroWaits& t) { t.Intro().Object().SetActive(false); }},
    };
    for (const AtOnceCase& c : cases) {
        for (bool untilFinished : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (untilFinished ? ", until finished" : ", for still"));
            Build();
            engine.StepFrame(0.05f);
            c.prepare(*this);
            Start(untilFinished ? Intro().WaitUntilFinished() : Intro().WaitForStill());
            EXPECT_TRUE(ended->has_value());
            Intro().Object().SetActive(true);
            engine.Destroy(Intro().Object());
            engine.StepFrame(0);
        }
    }
    // Destroyed after the wait was made but before it is awaited.
    for (bool untilFinished : {false, true}) {
        Build();
        P::Routine wait = untilFinished ? Intro().WaitUntilFinished() : Intro().WaitForStill();
        engine.Destroy(Intro().Object());
        engine.StepFrame(0.05f);
        Start(std::move(wait));
        EXPECT_TRUE(ended->has_value());
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroWaits, WaitForStillEndsWhenHoldingOrPlayingAtStillAt) {
    Build();
    ToHold();
    Start(Intro().WaitForStill());
    EXPECT_TRUE(ended->has_value()) << "holding: at the first step";

    Build();
    Start(Intro().WaitForStill());
    while (!ended->has_value()) {
        const float before = Intro().CurrentTime();
        engine.StepFrame(0.05f);
        if (ended->has_value()) {
            EXPECT_EQ(PhaseNow(), Phase::Playing);
            EXPECT_GE(Intro().CurrentTime(), BootIntro::StillAt);
            EXPECT_LT(before, BootIntro::StillAt);
        }
        ASSERT_LT(engine.FrameCount(), 500u);
    }
}

TEST_F(BootIntroWaits, WaitForStillGoesOnThroughAnExitUntilTheIntroFinishes) {
    Build();
    engine.StepFrame(0.05f);
    Intro().Skip();
    Start(Intro().WaitForStill());
    while (!Intro().IsFinished()) {
        EXPECT_FALSE(ended->has_value()) << "at " << Intro().CurrentTime();
        engine.StepFrame(0.05f);
    }
    EXPECT_TRUE(EndedNow());
}

TEST_F(BootIntroWaits, WaitForStillGivesUpAfterSixSecondsOfRealTimeAndLeavesTheIntroRunning) {
    Build();
    // Frames of no length: the intro begins and then stands at intro time 0.
    StepFrames(engine, 3, 0);
    ASSERT_EQ(PhaseNow(), Phase::Playing);
    Start(Intro().WaitForStill());
    realTime.Set(105.9);
    engine.StepFrame(0);
    EXPECT_FALSE(ended->has_value());
    realTime.Set(106);
    engine.StepFrame(0);
    EXPECT_TRUE(EndedNow());
    EXPECT_EQ(PhaseNow(), Phase::Playing);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroWaits, WaitUntilFinishedEndsWithTheIntro) {
    Build();
    Intro().Release();
    Start(Intro().WaitUntilFinished());
    while (!Intro().IsFinished()) {
        EXPECT_FALSE(ended->has_value());
        engine.StepFrame(0.05f);
    }
    EXPECT_TRUE(EndedNow());
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroWaits, WaitUntilFinishedAbortsAnIntroThatTakesMoreThanTenSeconds) {
    Build();
    StepFrames(engine, 3, 0);
    Start(Intro().WaitUntilFinished());
    realTime.Set(110);
    engine.StepFrame(0);
    EXPECT_FALSE(ended->has_value()) << "exactly 10 s waits one more frame";
    EXPECT_FALSE(Intro().IsFinished());
    realTime.Set(110.5);
    engine.StepFrame(0);
    EXPECT_TRUE(EndedNow());
    EXPECT_TRUE(Intro().IsFinished());
    EXPECT_FALSE(Intro().IntroCanvas()->Enabled());
    EXPECT_FALSE(Open()->IsPlaying());
    StepFrames(engine, 2, 0);
    EXPECT_EQ(log.Entries(),
              (std::vector<P::LogEntry>{
                  {P::LogLevel::Warning, "[Boot] Intro did not finish in time; turning it off."}}));
}

TEST_F(BootIntroWaits, WaitUntilFinishedStartedBeforeTheHoldLeavesTheIntroHolding) {
    Build();
    Start(Intro().WaitUntilFinished());
    ToHold();
    // Well within MaxHold: only a release, which the wait does not give, would end the hold now.
    for (int frame = 0; frame < 20; ++frame) {
        engine.StepFrame(0.05f);
        ASSERT_EQ(PhaseNow(), Phase::Holding) << "frame " << frame;
    }
    EXPECT_FALSE(Access::Released(Intro()));
    EXPECT_FALSE(ended->has_value());
    // Released, it goes on to its end and the wait with it.
    Intro().Release();
    ASSERT_TRUE(StepUntilPhase(Phase::Finished));
    EXPECT_TRUE(EndedNow());
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroWaits, ASceneWithoutACanvasAbortsAtCreationAndBothWaitsEndAtOnce) {
    Build({.withCanvas = false});
    EXPECT_TRUE(Intro().IsFinished());
    EXPECT_FALSE(Access::RaycasterOf(Intro()).Enabled());
    EXPECT_EQ(log.Texts(P::LogLevel::Exception),
              (std::vector<std::string>{"InvalidOperationFailure: BootIntro: canvas is missing."}));
    EXPECT_EQ(log.Entries().size(), 1u);
    Start(Intro().WaitForStill());
    EXPECT_TRUE(ended->has_value());
    Start(Intro().WaitUntilFinished());
    EXPECT_TRUE(ended->has_value());
    // No sound ever starts.
    StepFrames(engine, 5, 0.05f);
    EXPECT_FALSE(Open()->IsPlaying());
}

// --- Teardown ---

TEST_F(BootIntroPhases, TeardownAlsoDestroysTheShineOverGlowAndLitLogoCopies) {
    using Parts = BootIntroAccess;
    BootIntro& built = Build();
    // Off, so that no pose of its own takes a copy off before the teardown.
    built.SetEnabled(false);
    // Every copy the intro can hold at once: the shine's, the impact light's two and the exit's four.
    Parts::ReflexMaterial(built);
    Parts::LightOverGlow(built, 0.6f, 0.5f, 1);
    Parts::UseExitMaterials(built, true);
    const std::vector<P::Handle<P::Material>> copies = Access::Copies(built);
    ASSERT_EQ(copies.size(), 7u);
    for (const P::Handle<P::Material>& copy : copies) ASSERT_TRUE(copy.Exists());
    engine.Destroy(built.Object());
    engine.StepFrame(0.05f);
    const char* names[] = {"shine",        "over glow",    "lit logo",    "exit cover A",
                           "exit cover B", "exit light A", "exit light B"};
    for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_FALSE(copies[i].Exists()) << names[i];
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootIntroPhases, TeardownDestroysEveryMaterialCopy) {
    Build();
    Intro().Release();
    // Played to its end, the intro still holds the exit copies of the split.
    while (!Intro().IsFinished()) engine.StepFrame(0.05f);
    ASSERT_TRUE(Access::HasExitCopies(Intro()));
    std::vector<P::Handle<P::Material>> left;
    for (const P::Handle<P::Material>& copy : Access::Copies(Intro()))
        if (copy.Exists()) left.push_back(copy);
    ASSERT_GE(left.size(), 4u);
    engine.Destroy(Intro().Object());
    engine.StepFrame(0.05f);
    for (const P::Handle<P::Material>& copy : left) EXPECT_FALSE(copy.Exists());

    // An intro that never made a copy.
    Build({.withCanvas = false});
    log.Clear();
    engine.Destroy(Intro().Object());
    engine.StepFrame(0.05f);
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace

}  // namespace Quillfen::Boot::Testing
