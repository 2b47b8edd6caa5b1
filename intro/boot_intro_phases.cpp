// The intro in time: when it begins after the boot scene opens, how its time advances, the hold, the
// exit on a release, a press or a hold that has lasted long enough, its two sounds and the hand-over
// of the opening sound's carrier, the abort after a fault, teardown, and the boot driver's waits.
// Compiled with -ffp-contract=off like every unit of the intro: the window bounds (StillAt, HoldAt,
// EndAt and the ±0.1 s sound window) are decided on exact 32-bit values.
#include <algorithm>
#include <exception>

#include "intro/boot_intro.h"
#include "platform/engine/preferences.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

using Platform::SoundSource;

namespace {

// How far the opening sound and the picture may drift apart before one is moved to the other.
constexpr float SoundSlack = 0.1f;
// How long the opening sound fades out when the exit begins, in unscaled seconds.
constexpr float FadeDuration = 0.12f;
// How long the detached sound carrier outlives the exit clip.
constexpr float CarrierGrace = 0.2f;

}  // namespace

// --- Engine calls ---

void BootIntro::OnCreate() {
    try {
        Evaluate(0);
    } catch (...) {
        Platform::Log::Exception(std::current_exception());
        Abort();
    }
}

void BootIntro::OnFrame() {
    if (phase == Phase::Finished) return;
    try {
        const float dt = GetEngine().UnscaledFrameDelta();
        const float step = std::min(dt, MaxStep);
        switch (phase) {
            case Phase::Waiting:
                // The start counts raw frame time: the frame rate must settle before the picture
                // moves, and a device that never settles starts after StartTimeout all the same.
                waited += dt;
                stableFrames = dt <= MaxStep ? stableFrames + 1 : 0;
                if (stableFrames > 2 || waited >= StartTimeout) Begin();
                break;
            case Phase::Playing:
                time += step;
                if (time < StillAt) KeepSoundInStep();
                if (time >= HoldAt) {
                    time = HoldAt;
                    if (released)
                        BeginExit();
                    else
                        phase = Phase::Holding;
                }
                break;
            case Phase::Holding:
                held += dt;
                if (released || held >= MaxHold) BeginExit();
                break;
            case Phase::Exiting:
                time += step;
                if (time >= EndAt) {
                    Finish();
                    return;
                }
                break;
            case Phase::Finished:
                return;
        }
        Evaluate(time);
    } catch (...) {
        Platform::Log::Exception(std::current_exception());
        Abort();
    }
}

void BootIntro::OnTeardown() {
    DestroyInstance(reflexInstance);
    DestroyInstance(overGlowInstance);
    DestroyInstance(litLogoInstance);
    if (exitInstances) {
        for (Ref<Platform::Material>& copy : *exitInstances) DestroyInstance(copy);
        exitInstances.reset();
    }
}

void BootIntro::OnPress(const Platform::PressEvent&) {
    Skip();
}

// --- The phases ---

bool BootIntro::SoundOn() {
    return Platform::Preferences::GetInt(SoundKey, 1) != 0;
}

void BootIntro::Begin() {
    phase = Phase::Playing;
    time = 0;
    SoundSource* open = openSource.Get();
    if (open && open->Clip() && SoundOn()) open->Play();
}

void BootIntro::KeepSoundInStep() {
    SoundSource* open = openSource.Get();
    if (!open || !open->IsPlaying()) return;
    const float position = open->Time();
    const float d = position - time;
    // Whichever is ahead wins; neither is ever moved back.
    if (d > SoundSlack) {
        time = position;
    } else if (d < -SoundSlack) {
        // The picture has run ahead of the sound. A position past the clip's end is no place a
        // sound can play from: the sound has nothing left to match the picture with, so it stops.
        const Platform::SoundClip* clip = open->Clip();
        if (clip && time < clip->Length())
            open->SetTime(time);
        else
            open->Stop();
    }
}

void BootIntro::BeginExit() {
    released = true;
    phase = Phase::Exiting;
    time = std::max(time, HoldAt);

    SoundSource* open = openSource.Get();
    Platform::Engine& engine = GetEngine();
    if (!engine.IsRunning() || !open) return;

    SoundSource* exitSound = exitSource.Get();
    const Platform::SoundClip* exitClip = exitSound ? exitSound->Clip() : nullptr;
    // The carrier leaves the scene with the intro's exit, so that the opening sound's fade is not cut
    // off by the scene change; it lives for the exit clip (whether or not sound is on) and a little.
    Platform::SceneObject& carrier = open->Object();
    if (&carrier != &Object()) {
        carrier.SetParent(nullptr);
        carrier.KeepAcrossSceneChanges();
        // The clips the carrier plays were loaded for the boot scene; they stay with the carrier.
        open->KeepClipWithSource();
        for (Platform::SceneObject* o = exitSound ? &exitSound->Object() : nullptr; o; o = o->Parent())
            if (o == &carrier) exitSound->KeepClipWithSource();
        engine.Destroy(carrier, exitClip ? exitClip->Length() + CarrierGrace : CarrierGrace);
    }
    if (exitClip && SoundOn()) exitSound->Play();
    if (open->IsPlaying()) StartRoutine(FadeOut(Ref<SoundSource>(*open), FadeDuration));
}

void BootIntro::Finish() {
    phase = Phase::Finished;
    time = EndAt;
    Evaluate(EndAt);
}

void BootIntro::Release() {
    released = true;
}

void BootIntro::Skip() {
    released = true;
    if (phase <= Phase::Holding) BeginExit();
}

void BootIntro::Abort() {
    // Outside the guard: whatever fails below, the intro counts as finished and the waits end.
    phase = Phase::Finished;
    released = true;
    try {
        if (Platform::Canvas* surface = canvas.Get()) surface->SetEnabled(false);
        if (Platform::Raycaster* caster = raycaster.Get()) caster->SetEnabled(false);
        if (SoundSource* open = openSource.Get()) open->Stop();
        if (SoundSource* exitSound = exitSource.Get()) exitSound->Stop();
    } catch (...) {
        Platform::Log::Exception(std::current_exception());
    }
}

Platform::Routine BootIntro::FadeOut(Ref<SoundSource> source, float duration) {
    const SoundSource* first = source.Get();
    const float start = first ? first->Volume() : 0.0f;
    float t = 0;
    for (;;) {
        SoundSource* playing = source.Get();
        if (!playing || !(t < duration)) {
            // The volume stays where the fade left it: the source is stopped, not reset.
            if (playing) playing->Stop();
            co_return;
        }
        playing->SetVolume(start * (1 - t / duration));
        co_await Platform::NextFrame{};
        t += Platform::Engine::Current().UnscaledFrameDelta();
    }
}

// --- Waits ---

Platform::Routine BootIntro::WaitForStill() {
    return WaitForStillOf(Ref<BootIntro>(*this));
}

Platform::Routine BootIntro::WaitUntilFinished() {
    return WaitUntilFinishedOf(Ref<BootIntro>(*this));
}

Platform::Routine BootIntro::WaitForStillOf(Ref<BootIntro> intro) {
    const float start = float(Platform::Engine::Current().RealTimeSinceStartup());
    for (;;) {
        const BootIntro* watched = intro.Get();
        if (!watched || !watched->IsActiveAndEnabled() || watched->phase == Phase::Finished) co_return;
        const float now = float(Platform::Engine::Current().RealTimeSinceStartup());
        if (now - start >= StillTimeout) co_return;
        if (watched->phase == Phase::Holding) co_return;
        if (watched->phase == Phase::Playing && watched->time >= StillAt) co_return;
        co_await Platform::NextFrame{};
    }
}

Platform::Routine BootIntro::WaitUntilFinishedOf(Ref<BootIntro> intro) {
    const float start = float(Platform::Engine::Current().RealTimeSinceStartup());
    for (;;) {
        BootIntro* watched = intro.Get();
        if (!watched || !watched->IsActiveAndEnabled() || watched->phase == Phase::Finished) co_return;
        const float now = float(Platform::Engine::Current().RealTimeSinceStartup());
        if (now - start > FinishTimeout) {
            Platform::Log::Warning("[Boot] Intro did not finish in time; turning it off.");
            watched->Abort();
            co_return;
        }
        co_await Platform::NextFrame{};
    }
}

}  // namespace Quillfen::Boot
