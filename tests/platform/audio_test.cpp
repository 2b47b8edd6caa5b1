// Sound sources on the headless engine: the playback time follows the frame clock while playing, the
// source stops at its clip's end, and seeking takes only times within the clip.
#include "platform/engine/audio.h"

#include <gtest/gtest.h>

#include "platform/core/failure.h"
#include "platform/engine/scene_format.h"

namespace P = Quillfen::Boot::Platform;

namespace {

// Members are built in declaration order, so engine must stay first: clip and source are
// references to objects it creates. GoogleTest builds a new fixture for each test, so a clip
// destroyed or a time moved in one test doesn't reach the next.
class SoundSourceTest : public ::testing::Test {
protected:
    P::Engine engine;
    P::SoundClip& clip = engine.AddAsset<P::SoundClip>("Chime", 1.0f);
    P::SoundSource& source = engine.CreateObject("Speaker").AddComponent<P::SoundSource>();
};

TEST_F(SoundSourceTest, PlaysByTheFrameClockAndStopsAtTheClipsEnd) {
    source.SetClip(P::Handle<P::SoundClip>(clip));
    engine.StepFrame(0.25f);
    EXPECT_EQ(source.Time(), 0.0f) << "not playing: the time stands";
    source.Play();
    EXPECT_TRUE(source.IsPlaying());
    engine.StepFrame(0.25f);
    engine.StepFrame(0.25f);
    // Quarter-second steps add up exactly in binary floating point, which is why these times can
    // be compared with EXPECT_EQ.
    EXPECT_EQ(source.Time(), 0.5f);
    source.Play();  // playing already: it goes on
    engine.StepFrame(0.25f);
    EXPECT_EQ(source.Time(), 0.75f);
    // Inactive objects play on.
    source.Object().SetActive(false);
    // 0.75 + 0.2 gives 0.95, still short of the 1.0 second clip; the 0.05 step after it reaches
    // the end, which stops the source and puts its time back to 0.
    engine.StepFrame(0.2f);
    EXPECT_TRUE(source.IsPlaying());
    engine.StepFrame(0.05f);
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(source.Time(), 0.0f);
    // There is no looping: once ended, the source ignores further frames until Play is called
    // again.
    engine.StepFrame(0.25f);
    EXPECT_EQ(source.Time(), 0.0f);
}

TEST_F(SoundSourceTest, SeeksOnlyWithinTheClip) {
    source.SetClip(P::Handle<P::SoundClip>(clip));
    source.Play();
    engine.StepFrame(0.1f);
    source.SetTime(0.5f);
    // The seek replaces the 0.1 already played, so this step runs from 0.5 to 0.6.
    engine.StepFrame(0.1f);
    EXPECT_FLOAT_EQ(source.Time(), 0.6f);
    // A refused seek must leave both the time and the playing state as they were, whether it
    // misses the range by a little or by a lot.
    for (float outside : {-0.01f, 1.01f, 5.0f}) {
        SCOPED_TRACE(outside);
        EXPECT_THROW(source.SetTime(outside), P::InvalidArgumentFailure);
        EXPECT_FLOAT_EQ(source.Time(), 0.6f);
        EXPECT_TRUE(source.IsPlaying());
    }
    // The clip's very end ends it.
    source.SetTime(1.0f);
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(source.Time(), 0.0f);
    source.SetTime(0.0f);
    source.Play();
    EXPECT_TRUE(source.IsPlaying());
}

TEST_F(SoundSourceTest, WithoutAClipNothingPlaysAndOnlyZeroIsATime) {
    source.Play();
    EXPECT_FALSE(source.IsPlaying());
    source.SetTime(0);
    EXPECT_THROW(source.SetTime(0.1f), P::InvalidArgumentFailure);

    // A clip destroyed while it plays stops the source; a new clip starts from 0, stopped.
    source.SetClip(P::Handle<P::SoundClip>(clip));
    source.Play();
    engine.StepFrame(0.1f);
    // From here on the fixture's clip reference dangles, so the rest of the test must use only the
    // new clip.
    engine.DestroyNow(clip);
    EXPECT_EQ(source.Clip(), nullptr);
    EXPECT_FALSE(source.IsPlaying());
    P::SoundClip& other = engine.AddAsset<P::SoundClip>("Other", 2.0f);
    source.SetClip(P::Handle<P::SoundClip>(other));
    source.Play();
    source.SetTime(1.5f);
    // Setting a clip resets the source even when it is the clip already set: the time goes from
    // 1.5 back to 0 and playing stops.
    source.SetClip(P::Handle<P::SoundClip>(other));
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(source.Time(), 0.0f);
}

TEST_F(SoundSourceTest, ASceneGivesSourcesTheirClipAndVolume) {
    P::SceneTypes types;
    P::RegisterSoundTypes(types);
    P::RegisterSoundTypes(types);  // a second registration changes nothing
    P::InMemorySceneAssets assets(engine);
    const P::LoadedScene scene = P::BuildScene(engine, R"({
      "format": 1,
      "objects": [
        {"id": "open", "components": [{"type": "SoundSource", "fields": {
           "clip": {"$ref": "soundClip", "name": "intro-open", "length": 2.6}, "volume": 0.8}}]},
        {"id": "silent", "components": [{"type": "SoundSource"}]}
      ]})",
                                               assets, types);
    const P::SoundSource* open = scene.Find<P::SoundSource>("open");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(open->Clip(), nullptr);
    EXPECT_EQ(open->Clip()->Name(), "intro-open");
    EXPECT_EQ(open->Clip()->Length(), 2.6f);
    EXPECT_EQ(open->Volume(), 0.8f);
    EXPECT_FALSE(open->IsPlaying());
    EXPECT_EQ(scene.Find<P::SoundSource>("silent")->Clip(), nullptr);
    // The clip goes with its scene.
    engine.ChangeScene();
    engine.StepFrame(0);
    // Before the scene change there were two assets, the fixture's clip and the scene's
    // "intro-open".
    EXPECT_EQ(engine.AssetCount(), 1u);  // the fixture's own clip

    // This clip reference has a name but no length, and that makes the whole build throw.
    EXPECT_THROW(P::BuildScene(engine, R"({"format": 1, "objects": [{"id": "bad", "components": [
        {"type": "SoundSource", "fields": {"clip": {"$ref": "soundClip", "name": "x"}}}]}]})",
                               assets, types),
                 P::InvalidArgumentFailure);
}

}  // namespace
