// The engine's audio, as far as the boot intro uses it: sound clips with a length, and sound sources
// on objects that play one clip at a volume from a playback time.
//
// State only for now: Play and Stop set the playing flag and the playback time does not advance
// with the frame clock. The intro's phase machine, which follows the playing sound, brings the
// frame-clock behaviour (the time advancing while playing, the source stopping at the clip's end).
//
// Main thread only; no locks.
#pragma once

#include <string>

#include "platform/engine.h"

namespace Quillfen::Boot::Platform {

// A piece of sound content: an asset (platform/engine.h) that sources hold by Handle.
class SoundClip : public Asset {
public:
    SoundClip(std::string name, float lengthSeconds) : length_(lengthSeconds) { SetName(std::move(name)); }

    // In seconds.
    float Length() const { return length_; }

private:
    float length_;
};

class SoundSource : public Component {
public:
    // The clip, or none (an empty handle, or a clip that was destroyed).
    SoundClip* Clip() const { return clip_.Get(); }
    void SetClip(Handle<SoundClip> clip) { clip_ = clip; }

    float Volume() const { return volume_; }
    void SetVolume(float volume) { volume_ = volume; }

    // The playback position in the clip, in seconds.
    float Time() const { return time_; }
    void SetTime(float seconds) { time_ = seconds; }

    bool IsPlaying() const { return playing_; }
    // Starts the clip from the playback time; without a clip nothing plays.
    void Play() { playing_ = Clip() != nullptr; }
    void Stop() {
        playing_ = false;
        time_ = 0;
    }

private:
    Handle<SoundClip> clip_;
    float volume_ = 1;
    float time_ = 0;
    bool playing_ = false;
};

}  // namespace Quillfen::Boot::Platform
