// The engine's audio, as far as the boot intro uses it: sound clips with a length, and sound sources
// on objects that play one clip at a volume from a playback time.
//
// No audio device is needed: the headless engine keeps the state and plays by the frame clock. A
// playing source's playback time advances with the engine's unscaled time (so every component sees
// the same position within one frame, whatever order their per-frame calls run in); once it reaches
// the clip's length the source has stopped, with its playback time back at 0, as after Stop. The
// source plays on whether or not its object is active; a destroyed clip stops it.
//
// Seeking (SetTime) takes a time within the clip, 0 up to its length; a time below 0 or past the
// length, or any time but 0 without a clip, is a position no audio back end can play and raises
// InvalidArgumentFailure, leaving the source as it was. Seeking to the length itself ends the clip:
// a playing source has stopped when it is next read.
//
// Main thread only; no locks.
#pragma once

#include <string>

#include "platform/engine/engine.h"

namespace Quillfen::Boot::Platform {

class SceneTypes;

// A piece of sound content: an asset (platform/engine/engine.h) that sources hold by Handle.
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
    // The clip, or none (an empty handle, or a clip that was destroyed). Changing the clip stops
    // the source and puts its playback time back at 0.
    SoundClip* Clip() const { return clip_.Get(); }
    void SetClip(Handle<SoundClip> clip);

    float Volume() const { return volume_; }
    void SetVolume(float volume) { volume_ = volume; }

    // The playback position in the clip, in seconds.
    float Time() const;
    // See the top of this file for the times it takes.
    void SetTime(float seconds);

    bool IsPlaying() const;
    // Plays the clip from the playback time; playing already, it goes on as it is. Without a clip
    // nothing plays.
    void Play();
    // Stops and puts the playback time back at 0.
    void Stop();
    // For a source that is kept across scene changes: its clip, loaded for the open scene, would go
    // with that scene and cut the sound off. The clip stays instead, and goes with this source.
    void KeepClipWithSource();

protected:
    void OnTeardown() override;

private:
    // The position by the frame clock now, clip's end aside.
    double Position() const;
    // Stops the source once its position has reached the clip's end.
    void Catch() const;

    Handle<SoundClip> clip_;
    float volume_ = 1;
    // While playing: the position at the engine's unscaled time `since_`; else the position.
    mutable float time_ = 0;
    double since_ = 0;
    mutable bool playing_ = false;
    bool ownsClip_ = false;
};

// Registers in `types` (nothing for what is there already) the component type "SoundSource", with
// its fields "clip" and "volume", and the reference kind of its clip:
//   {"$ref": "soundClip", "name": "intro-open", "length": 2.6}
// Sound content needs no file here: no audio device plays it, and a clip is its length. Each
// reference makes one clip, loaded for the open scene (it goes when the scene closes). A length that
// is missing or below 0 raises InvalidArgumentFailure.
void RegisterSoundTypes(SceneTypes& types);

}  // namespace Quillfen::Boot::Platform
