/*
 * Keeps a sound source's playback state by the engine's unscaled clock. While a source plays,
 * time_ stays fixed and Position adds the time passed since since_. No per-frame step runs: Catch,
 * called when the state is read, seeked or played, notices that the clip has ended or is gone and
 * stops the source then.
 */
#include "platform/engine/audio.h"

#include <string>

namespace Quillfen::Boot::Platform {

void SoundSource::SetClip(Handle<SoundClip> clip) {
    if (ownsClip_) {
        if (SoundClip* owned = clip_.Get()) GetEngine().Destroy(*owned);
        ownsClip_ = false;
    }
    clip_ = std::move(clip);
    Stop();
}

double SoundSource::Position() const {
    // Reckoned from where the source last started or seeked, so that reading it never rounds.
    return playing_ ? double(time_) + (GetEngine().UnscaledTime() - since_) : double(time_);
}

void SoundSource::Catch() const {
    if (!playing_) return;
    const SoundClip* clip = Clip();
    // The negated comparison stops at the exact end (position 2 in a clip of 2 s) and on NaN too.
    if (!clip || !(Position() < double(clip->Length()))) {
        playing_ = false;
        time_ = 0;
    }
}

float SoundSource::Time() const {
    Catch();
    return float(Position());
}

void SoundSource::SetTime(float seconds) {
    const SoundClip* clip = Clip();
    const float length = clip ? clip->Length() : 0.0f;
    // Written as negations so that NaN is refused as well.
    if (!(seconds >= 0) || !(seconds <= length))
        throw InvalidArgumentFailure("A playback time must lie within the clip (0 to " +
                                     std::to_string(length) + " s), not " + std::to_string(seconds) + " s.");
    time_ = seconds;
    // Restarts the reckoning, or time played before the seek would be added to the new position.
    since_ = GetEngine().UnscaledTime();
    Catch();
}

bool SoundSource::IsPlaying() const {
    Catch();
    return playing_;
}

void SoundSource::Play() {
    // IsPlaying first settles a clip that has run out, so Play after the end starts again from 0.
    if (IsPlaying() || !Clip()) return;
    playing_ = true;
    since_ = GetEngine().UnscaledTime();
    // A source seeked to its clip's very end has nothing left to play.
    Catch();
}

void SoundSource::Stop() {
    playing_ = false;
    time_ = 0;
}

void SoundSource::KeepClipWithSource() {
    SoundClip* clip = clip_.Get();
    if (!clip || !clip->IsUnloadedWithScene()) return;
    clip->KeepAcrossSceneChanges();
    ownsClip_ = true;
}

void SoundSource::OnTeardown() {
    if (ownsClip_)
        if (SoundClip* clip = clip_.Get()) GetEngine().Destroy(*clip);
}

}  // namespace Quillfen::Boot::Platform
