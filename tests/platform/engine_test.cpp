/*
 * Steps an engine by hand and checks the result through an event log, the clocks, handles and the
 * tree of scene objects. Recorder components, frame pumps and one routine append to a shared
 * vector, so a test can state the expected order of calls as a single list. Tests build objects
 * first, step frames next and compare last; clearing the list in between drops the calls made
 * during setup. Handles are taken before a step that destroys something, because a plain reference
 * says nothing about whether its object still exists. Only one engine may exist at a time, so
 * tests that build their own don't use the fixture.
 */
#include "platform/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/failure.h"
#include "platform/engine/transform.h"
#include "platform/system/log.h"
#include "tests/support/frame_pump.h"

using namespace Quillfen::Boot::Platform;
using Quillfen::Boot::Testing::ManualRealTime;
using Quillfen::Boot::Testing::StepFrames;
using Quillfen::Boot::Testing::StepUntil;

namespace {

using Events = std::vector<std::string>;

// Writes "<name> <call>" for each engine call it receives.
class Recorder : public Component {
public:
    // Keeps a reference to the caller's vector, which therefore has to outlive the component,
    // including a teardown made while the engine shuts down.
    Recorder(Events& events, std::string name) : events_(events), name_(std::move(name)) {}
    // Both hooks are optional and run after the entry for their call is written, so the log shows
    // the call even when the hook throws.
    std::function<void()> onFrame;
    std::function<void()> onTeardown;

protected:
    void OnCreate() override { events_.push_back(name_ + " create"); }
    void OnStart() override { events_.push_back(name_ + " start"); }
    void OnFrame() override {
        events_.push_back(name_ + " frame");
        if (onFrame) onFrame();
    }
    void OnTeardown() override {
        events_.push_back(name_ + " teardown");
        if (onTeardown) onTeardown();
    }

private:
    Events& events_;
    std::string name_;
};

// Overrides nothing and so leaves no trace in the log; it serves as a second component type for
// lookups and scene changes.
class Other : public Component {};

// Waits before its first write, so starting it logs nothing and each later resumption adds one
// entry. The loop never ends by itself, and the vector is held by reference, so it must live as
// long as the routine can be resumed.
Routine RecordEachFrame(Events& events) {
    for (;;) {
        co_await NextFrame{};
        events.push_back("routine");
    }
}

class EngineTest : public ::testing::Test {
protected:
    // Declared before the engine: its shut-down still writes to them.
    LogCapture log;
    Events events;
    Engine engine;
};

TEST_F(EngineTest, OneFrameRunsClocksPumpsCallsRoutinesThenDestruction) {
    // The unscaled clock starts at zero, so -1 can only remain if the pump never ran.
    double timeSeenByPump = -1;
    engine.AddFramePump([&] {
        timeSeenByPump = engine.UnscaledTime();
        events.push_back("pump");
    });
    SceneObject& victim = engine.CreateObject("victim");
    victim.AddComponent<Recorder>(events, "victim");
    auto& actor = engine.CreateObject("actor").AddComponent<Recorder>(events, "actor");
    actor.StartRoutine(RecordEachFrame(events));
    // The frame count is already 2 while the second frame's calls run, so this request is made in
    // the middle of that frame.
    actor.onFrame = [&] {
        if (engine.FrameCount() == 2) engine.Destroy(victim);
    };
    // Creation happens inside AddComponent on an active object; no frame has been stepped yet.
    EXPECT_EQ(events, (Events{"victim create", "actor create"}));

    events.clear();
    engine.StepFrame(0.5f);
    // The pump sees 0.5, not 0: the clock moves before the pumps are called.
    EXPECT_EQ(timeSeenByPump, 0.5);
    // All starts come before the first per-frame call, not start and frame object by object. The
    // routine resumes after both components.
    EXPECT_EQ(events,
              (Events{"pump", "victim start", "actor start", "victim frame", "actor frame", "routine"}));

    events.clear();
    Handle<SceneObject> victimHandle(victim);
    engine.StepFrame(0.5f);
    // The victim was called before the actor asked for its destruction, and its teardown waits
    // until the routine has run, at the very end of the frame.
    EXPECT_EQ(events, (Events{"pump", "victim frame", "actor frame", "routine", "victim teardown"}));
    EXPECT_FALSE(victimHandle.Exists());
}

TEST_F(EngineTest, ClocksAdvanceByTheFrameDeltaAndRealTimeByItsOwnSource) {
    ManualRealTime realTime(engine, 100.0);
    // Three steps of 0.25 make 0.75, and these values are exact in binary, so the clocks can be
    // compared for equality without a tolerance.
    StepFrames(engine, 3, 0.25f);
    EXPECT_EQ(engine.FrameCount(), 3u);
    EXPECT_EQ(engine.UnscaledTime(), 0.75);
    EXPECT_EQ(engine.UnscaledFrameDelta(), 0.25f);
    // Real time stays at its starting 100 although three frames went by; only Advance moves it,
    // and that in turn leaves the frame clock at 0.75.
    EXPECT_EQ(engine.RealTimeSinceStartup(), 100.0);
    realTime.Advance(6.5);
    EXPECT_EQ(engine.RealTimeSinceStartup(), 106.5);
    EXPECT_EQ(engine.UnscaledTime(), 0.75);

    // A negative delta is refused before anything moves: the count is still 3 afterwards.
    EXPECT_THROW(engine.StepFrame(-0.1f), InvalidArgumentFailure);
    EXPECT_EQ(engine.FrameCount(), 3u);
}

TEST_F(EngineTest, RealTimeByDefaultIsMonotonicFromStartUp) {
    // The default source keeps running between two reads, so only the order of the values can be
    // checked, not the values.
    const double first = engine.RealTimeSinceStartup();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(engine.RealTimeSinceStartup(), first);
}

TEST_F(EngineTest, ComponentsAreCreatedWhenActiveAndCalledOnlyWhileActiveAndEnabled) {
    SceneObject& parent = engine.CreateObject("parent");
    parent.SetActive(false);
    SceneObject& child = engine.CreateObject("child");
    child.SetParent(&parent);
    auto& recorder = child.AddComponent<Recorder>(events, "child");
    // ActiveSetting is the object's own switch, while IsActive also takes in its ancestors: the
    // child is switched on yet inactive under its parent.
    EXPECT_TRUE(child.ActiveSetting());
    EXPECT_FALSE(child.IsActive());
    EXPECT_FALSE(recorder.IsActiveAndEnabled());
    StepFrames(engine, 1);
    EXPECT_TRUE(events.empty());  // not even created while its parent is inactive

    parent.SetActive(true);
    // The delayed creation runs inside SetActive itself, before another frame is stepped.
    EXPECT_EQ(events, (Events{"child create"}));
    // Disabled after its creation but before its first frame, the component gets neither start nor
    // frame calls until it is enabled again.
    recorder.SetEnabled(false);
    StepFrames(engine, 1);
    EXPECT_EQ(events, (Events{"child create"}));

    recorder.SetEnabled(true);
    StepFrames(engine, 1);
    EXPECT_EQ(events, (Events{"child create", "child start", "child frame"}));

    events.clear();
    parent.SetActive(false);
    StepFrames(engine, 1);
    parent.SetActive(true);
    StepFrames(engine, 1);
    // Two frames were stepped, but the one with the parent switched off adds nothing. Coming back
    // repeats neither the creation nor the start.
    EXPECT_EQ(events, (Events{"child frame"}));  // started once only
}

TEST_F(EngineTest, TeardownRunsOnlyForCreatedComponents) {
    SceneObject& sleeping = engine.CreateObject("sleeping");
    sleeping.SetActive(false);
    sleeping.AddComponent<Recorder>(events, "never created");
    engine.Destroy(sleeping);
    StepFrames(engine, 1);
    EXPECT_TRUE(events.empty());
}

TEST_F(EngineTest, ParentingRefusesCyclesAndDestructionTakesTheChildren) {
    SceneObject& root = engine.CreateObject("root");
    SceneObject& middle = engine.CreateObject("middle");
    SceneObject& leaf = engine.CreateObject("leaf");
    middle.SetParent(&root);
    leaf.SetParent(&middle);
    leaf.AddComponent<Recorder>(events, "leaf");
    // The leaf is a grandchild of the root, so this link would close a loop root, middle, leaf,
    // root. A refused call leaves the tree as it was, which the next checks confirm.
    EXPECT_THROW(root.SetParent(&leaf), InvalidArgumentFailure);
    EXPECT_THROW(root.SetParent(&root), InvalidArgumentFailure);
    EXPECT_EQ(root.Parent(), nullptr);
    EXPECT_EQ(root.Children(), (std::vector<SceneObject*>{&middle}));

    SceneObject& kept = engine.CreateObject("kept");
    Handle<SceneObject> keptHandle(kept);
    kept.SetParent(&middle);
    kept.SetParent(nullptr);  // back to the root: not taken along
    Handle<SceneObject> leafHandle(leaf);
    engine.Destroy(root);
    EXPECT_TRUE(leafHandle.Exists());  // until the end of the frame
    StepFrames(engine, 1);
    EXPECT_FALSE(leafHandle.Exists());
    EXPECT_EQ(leafHandle.Get(), nullptr);
    // Get answers null for an object that is gone, whereas the arrow operator throws, so code that
    // may meet a dead handle has to test it first.
    EXPECT_THROW((void)leafHandle->Name(), InvalidOperationFailure);
    EXPECT_TRUE(keptHandle.Exists());
    // The one left is the object moved back to the top; root, middle and leaf went together.
    EXPECT_EQ(engine.ObjectCount(), 1u);
    // The leaf went only as a descendant of the root, so it is still started and called in that
    // last frame. An object or component named in the request itself is not.
    EXPECT_EQ(events, (Events{"leaf create", "leaf start", "leaf frame", "leaf teardown"}));
}

TEST_F(EngineTest, ComponentLookupAndDestructionOfOneComponent) {
    SceneObject& object = engine.CreateObject("object");
    auto& recorder = object.AddComponent<Recorder>(events, "recorder");
    auto& other = object.AddComponent<Other>();
    // A lookup made on a component searches the object that carries it, so siblings find each
    // other in both directions.
    EXPECT_EQ(recorder.FindComponent<Other>(), &other);
    EXPECT_EQ(other.FindComponent<Recorder>(), &recorder);
    // The first one of the kind: every object's transform comes first.
    EXPECT_EQ(other.FindComponent<Component>(), static_cast<Component*>(&object.GetTransform()));
    EXPECT_EQ(engine.CreateObject("empty").FindComponent<Other>(), nullptr);

    Handle<Recorder> recorderHandle(recorder);
    Handle<SceneObject> objectHandle(object);
    // Given a component, Destroy removes that one alone; the object and its other components stay.
    engine.Destroy(recorder);
    StepFrames(engine, 1);
    EXPECT_FALSE(recorderHandle.Exists());
    EXPECT_TRUE(objectHandle.Exists());
    EXPECT_EQ(object.FindComponent<Recorder>(), nullptr);
    EXPECT_EQ(object.FindComponent<Other>(), &other);
    // Asked for before its first frame: it never started.
    EXPECT_EQ(events, (Events{"recorder create", "recorder teardown"}));
}

struct DelayCase {
    const char* name;
    std::vector<double> delays;  // asked for in this order at time 0
    float frameDelta;
    // Counts frames from 1 and names the last one after which the object still exists; 0 means
    // that the first frame already removed it.
    int lastFrameAlive;
};

// With a delay of 1.0 and frames of 0.25 the clock reaches 1.0 in frame 4, so frame 3 is the last
// one alive. A delay of 1.1 is still ahead at 1.0 and is met at 1.25, in frame 5.
TEST(EngineDelayedDestruction, GoesOnceTheUnscaledClockHasAdvancedByTheDelay) {
    const DelayCase cases[] = {
        {"one second in quarter-second frames", {1.0}, 0.25f, 3},
        {"not yet due within the frame", {1.1}, 0.25f, 4},
        {"the earliest request wins", {5.0, 0.5}, 0.25f, 1},
        {"a later request does not postpone", {0.5, 5.0}, 0.25f, 1},
        {"no delay: the end of the next frame", {0.0}, 0.25f, 0},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        ManualRealTime realTime(engine);
        SceneObject& object = engine.CreateObject("carrier");
        Handle<SceneObject> handle(object);
        for (double delay : c.delays) engine.Destroy(object, delay);
        int frame = 0;
        // Forty frames of 0.25 make 10 seconds, twice the longest delay in the table, so an object
        // that never goes ends the loop and fails the check instead of hanging the test.
        while (handle.Exists() && frame < 40) {
            ++frame;
            realTime.Advance(100);  // real time does not count: only the frame clock does
            engine.StepFrame(c.frameDelta);
        }
        EXPECT_EQ(frame - 1, c.lastFrameAlive);
    }
}

TEST_F(EngineTest, ASceneChangeKeepsMarkedRootsAndTheirDelayedDestructionStillRuns) {
    SceneObject& intro = engine.CreateObject("intro");
    intro.AddComponent<Recorder>(events, "intro");
    SceneObject& carrier = engine.CreateObject("sound carrier");
    carrier.SetParent(&intro);
    carrier.AddComponent<Recorder>(events, "carrier");
    SceneObject& markedChild = engine.CreateObject("marked child");
    markedChild.SetParent(&intro);
    markedChild.KeepAcrossSceneChanges();  // counts only on a root
    SceneObject& keptRoot = engine.CreateObject("kept root");
    keptRoot.KeepAcrossSceneChanges();
    SceneObject& keptRootChild = engine.CreateObject("kept root's child");
    keptRootChild.SetParent(&keptRoot);
    StepFrames(engine, 1, 0.1f);

    // What the intro does when its exit starts: detach, keep, destroy later.
    carrier.SetParent(nullptr);
    carrier.KeepAcrossSceneChanges();
    // Asked for at time 0.1, so it is due at 0.6 on the unscaled clock, in the middle of the next
    // scene.
    engine.Destroy(carrier, 0.5);
    engine.ChangeScene();
    // Made after the change was asked for but before the frame that carries it out, this object
    // already belongs to the new scene and stays.
    SceneObject& nextScene = engine.CreateObject("next scene");
    Handle<SceneObject> introHandle(intro), carrierHandle(carrier), markedChildHandle(markedChild),
        keptRootHandle(keptRoot), keptRootChildHandle(keptRootChild), nextSceneHandle(nextScene);
    events.clear();
    StepFrames(engine, 1, 0.1f);
    EXPECT_FALSE(introHandle.Exists());
    EXPECT_FALSE(markedChildHandle.Exists());
    EXPECT_TRUE(carrierHandle.Exists());
    EXPECT_TRUE(keptRootHandle.Exists());
    EXPECT_TRUE(keptRootChildHandle.Exists());
    EXPECT_TRUE(nextSceneHandle.Exists());
    // Already on its way out: no per-frame call, only its teardown.
    EXPECT_EQ(events, (Events{"carrier frame", "intro teardown"}));

    StepFrames(engine, 3, 0.1f);  // time 0.5: 0.4 s since the request
    EXPECT_TRUE(carrierHandle.Exists());
    // This brings the clock to about 0.625, past the due time of 0.6 by more than the rounding of
    // the 0.1 steps.
    StepFrames(engine, 1, 0.125f);
    EXPECT_FALSE(carrierHandle.Exists());
}

TEST_F(EngineTest, TeardownMayDestroyMoreInTheSameFrame) {
    SceneObject& first = engine.CreateObject("first");
    SceneObject& second = engine.CreateObject("second");
    second.AddComponent<Recorder>(events, "second");
    // The second object is asked to go while the first is being torn down, so the engine has to
    // pick up requests that arrive during destruction.
    first.AddComponent<Recorder>(events, "first").onTeardown = [&] { engine.Destroy(second); };
    Handle<SceneObject> secondHandle(second);
    engine.Destroy(first);
    events.clear();
    StepFrames(engine, 1);
    EXPECT_FALSE(secondHandle.Exists());
    // Asked to go before the frame: no start or per-frame call for it, only its teardown.
    EXPECT_EQ(events, (Events{"second start", "second frame", "first teardown", "second teardown"}));
}

TEST_F(EngineTest, FaultsInComponentCallsAndPumpsAreLoggedAndTheFrameGoesOn) {
    engine.AddFramePump([] { throw InputOutputFailure("pump broke"); });
    auto& broken = engine.CreateObject("broken").AddComponent<Recorder>(events, "broken");
    broken.onFrame = [] { throw InvalidOperationFailure("frame broke"); };
    engine.CreateObject("fine").AddComponent<Recorder>(events, "fine");
    events.clear();
    StepFrames(engine, 1);
    EXPECT_EQ(events, (Events{"broken start", "fine start", "broken frame", "fine frame"}));
    // Each entry is the failure's type name and its message, in the order they were thrown: pumps
    // come before component calls.
    EXPECT_EQ(
        log.Texts(LogLevel::Exception),
        (std::vector<std::string>{"InputOutputFailure: pump broke", "InvalidOperationFailure: frame broke"}));
}

TEST_F(EngineTest, FramePumpsRunInOrderUntilRemovedEvenFromInsideAPump) {
    // Captured by reference because the pump that removes it is registered first, before the id is
    // known.
    Engine::FramePumpId second = 0;
    engine.AddFramePump([&] {
        events.push_back("first");
        // In frame 2 the removal happens before the second pump's turn, so that pump is skipped in
        // the same frame and logs only once, in frame 1.
        if (engine.FrameCount() == 2) engine.RemoveFramePump(second);
    });
    second = engine.AddFramePump([&] { events.push_back("second"); });
    StepFrames(engine, 3);
    EXPECT_EQ(events, (Events{"first", "second", "first", "first"}));
}

TEST_F(EngineTest, RunningFlagEndsTheRealTimeLoopAndIsOffDuringShutDown) {
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(&Engine::Current(), &engine);
    EXPECT_THROW(Engine second, InvalidOperationFailure);

    int frames = 0;
    engine.AddFramePump([&] {
        if (++frames == 3) engine.Quit();
    });
    // The condition never holds, so the loop ends through Quit and answers false. The frame that
    // asked to quit is the last: the count stops at 3.
    EXPECT_FALSE(engine.RunUntil([] { return false; }, 1000));
    EXPECT_EQ(frames, 3);
    EXPECT_FALSE(engine.IsRunning());
}

TEST(EngineShutDown, TeardownSeesTheRunningFlagOff) {
    // Starts as true, so a teardown that never ran would fail the check too.
    bool runningAtTeardown = true;
    {
        Events events;
        Engine engine;
        engine.CreateObject("object").AddComponent<Recorder>(events, "object").onTeardown = [&] {
            // The engine can still be reached through Current while it shuts down; only after its
            // destructor does Current throw.
            runningAtTeardown = Engine::Current().IsRunning();
        };
    }
    EXPECT_FALSE(runningAtTeardown);
    EXPECT_THROW(Engine::Current(), InvalidOperationFailure);
}

TEST_F(EngineTest, RealTimeLoopStopsWhenDoneAndRecordsEachFrameStep) {
    int frames = 0;
    engine.AddFramePump([&] { ++frames; });
    // The condition is looked at between frames, so the loop stops after exactly three, without a
    // surplus one.
    EXPECT_TRUE(engine.RunUntil([&] { return frames == 3; }, 1000));
    EXPECT_EQ(engine.FrameCount(), 3u);
    EXPECT_EQ(engine.StepTimes().frames, 3u);
    EXPECT_GE(engine.StepTimes().longest, engine.StepTimes().last);
    EXPECT_GE(engine.StepTimes().total, engine.StepTimes().longest);
    EXPECT_GT(engine.UnscaledTime(), 0.0);  // measured deltas
    engine.ResetStepTimes();
    EXPECT_EQ(engine.StepTimes().frames, 0u);
}

TEST_F(EngineTest, StepUntilStepsUntilTheConditionHolds) {
    EXPECT_TRUE(StepUntil(
        engine, [&] { return engine.FrameCount() == 4; }, 10));
    EXPECT_EQ(engine.FrameCount(), 4u);
}

}  // namespace

namespace {

class Sample : public Asset {};

TEST_F(EngineTest, SiblingOrderAndAssetsLiveAsTheEngineSays) {
    SceneObject& first = engine.CreateObject("first");
    SceneObject& second = engine.CreateObject("second");
    SceneObject& child = engine.CreateObject("child");
    child.SetParent(&first);
    // Only objects without a parent are listed, in sibling order; the child is counted in its
    // parent's own list, where its index is 0.
    EXPECT_EQ(engine.RootObjects(), (std::vector<SceneObject*>{&first, &second}));
    first.MoveToLastSibling();
    EXPECT_EQ(engine.RootObjects(), (std::vector<SceneObject*>{&second, &first}));
    EXPECT_EQ(first.SiblingIndex(), 1u);
    EXPECT_EQ(child.SiblingIndex(), 0u);
    // An object's transform cannot be destroyed on its own, only together with the object.
    EXPECT_THROW(engine.Destroy(child.GetTransform()), InvalidOperationFailure);

    // Four assets with four fates: gone at the end of the frame, gone inside the call, gone with
    // the scene, and kept, since a scene change leaves unmarked assets alone.
    Sample& atFrameEnd = engine.AddAsset<Sample>();
    Sample& atOnce = engine.AddAsset<Sample>();
    Sample& withScene = engine.AddAsset<Sample>();
    Sample& kept = engine.AddAsset<Sample>();
    withScene.UnloadWithScene();
    Handle<Sample> a(atFrameEnd), b(atOnce), c(withScene), d(kept);
    engine.DestroyNow(atOnce);
    EXPECT_FALSE(b.Exists());
    engine.Destroy(atFrameEnd);
    EXPECT_TRUE(a.Exists());
    engine.ChangeScene();
    StepFrames(engine, 1);
    EXPECT_FALSE(a.Exists());
    EXPECT_FALSE(c.Exists());
    EXPECT_TRUE(d.Exists());
    EXPECT_EQ(engine.AssetCount(), 1u);
    EXPECT_TRUE(engine.RootObjects().empty());
}

}  // namespace

TEST_F(EngineTest, TheSceneVersionChangesWithWhatIsInTheSceneAndWhereAndWithNothingElse) {
    SceneObject& parent = engine.CreateObject("parent");
    SceneObject& child = engine.CreateObject("child");
    SceneObject& other = engine.CreateObject("other");
    struct Case {
        std::string what;
        std::function<void()> act;
        bool changes;
    };
    // The cases share one engine and run in order, and later ones build on earlier ones: the frame
    // that changes the version does so by removing the object whose destruction was asked for just
    // before, and the component destroyed later is the one added in the second case.
    const Case cases[] = {
        {"an object made", [&] { engine.CreateObject("new"); }, true},
        {"a component added", [&] { parent.AddComponent<Other>(); }, true},
        {"a new parent", [&] { child.SetParent(&parent); }, true},
        {"a new sibling place", [&] { parent.MoveToLastSibling(); }, true},
        {"an object's destruction asked for", [&] { engine.Destroy(other); }, false},
        {"its frame ends", [&] { engine.StepFrame(0.1f); }, true},
        {"a frame with no change", [&] { engine.StepFrame(0.1f); }, false},
        {"an object switched off", [&] { child.SetActive(false); }, false},
        {"a component destroyed in a frame",
         [&] {
             engine.Destroy(*parent.FindComponent<Other>());
             engine.StepFrame(0.1f);
         },
         true},
        {"a scene change done",
         [&] {
             engine.ChangeScene();
             engine.StepFrame(0.1f);
         },
         true},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = engine.SceneVersion();
        c.act();
        // Only whether the version differs is checked, not by how much, since one action may move
        // it more than once.
        EXPECT_EQ(engine.SceneVersion() != before, c.changes) << c.what;
    }
}

TEST(EngineSceneVersion, IsNeverTheSameForTwoEnginesThatBothChanged) {
    std::uint64_t first = 0;
    {
        Engine engine;
        engine.CreateObject("a");
        // The first engine has to be gone before the second is built. Both then do the same single
        // thing, so a counter that began afresh in each engine would give equal versions.
        first = engine.SceneVersion();
    }
    Engine engine;
    engine.CreateObject("a");
    EXPECT_NE(engine.SceneVersion(), first);
}
