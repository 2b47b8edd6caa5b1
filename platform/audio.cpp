#include "platform/audio.h"

#include <cmath>

namespace Quillfen::Boot::Platform {

void SoundSource::SetClip(Handle<SoundClip> clip) {
    clip_ = std::move(clip);
    Stop();
}

void SoundSource::Catch() const {
    if (!playing_) return;
    const SoundClip* clip = Clip();
    const double now = GetEngine().UnscaledTime();
    const double position = double(time_) + (now - since_);
    if (!clip || !(position < double(clip->Length()))) {
        playing_ = false;
        time_ = 0;
        return;
    }
    time_ = float(position);
    since_ = now;
}

float SoundSource::Time() const {
    Catch();
    return time_;
}

void SoundSource::SetTime(float seconds) {
    const SoundClip* clip = Clip();
    const float length = clip ? clip->Length() : 0.0f;
    if (!(seconds >= 0) || !(seconds <= length))
        throw InvalidArgumentFailure("A playback time must lie within the clip (0 to " + std::to_string(length) +
                                     " s), not " + std::to_string(seconds) + " s.");
    Catch();
    time_ = seconds;
    since_ = GetEngine().UnscaledTime();
}

bool SoundSource::IsPlaying() const {
    Catch();
    return playing_;
}

void SoundSource::Play() {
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

}  // namespace Quillfen::Boot::Platform
