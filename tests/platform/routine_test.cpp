/*
 * Checks when a routine's steps run, what ends it and where its faults go. Small coroutines write
 * labels into a Trace, which adds the frame number, so that one string such as "a@0 b@1" states
 * both order and timing. A routine is started through a component or the engine, runs its first
 * step inside StartRoutine, and is resumed by the frames stepped afterwards. Probe objects count
 * destroyed coroutine frames, and the captured log shows faults that no routine caught. Traces,
 * flags and counters are passed by reference, so they must outlive the coroutines that use them.
 */
#include "platform/engine/routine.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/system/log.h"
#include "tests/support/frame_pump.h"

using namespace Quillfen::Boot::Platform;
using Quillfen::Boot::Testing::StepFrames;

namespace {

// Records "label@frame" lines.
struct Trace {
    explicit Trace(const Engine& engine) : engine(engine) {}
    const Engine& engine;
    std::vector<std::string> lines;
    void operator()(const std::string& label) {
        // The count is 0 until the first frame is stepped, so "a@0" marks a step that ran within
        // the start call itself.
        lines.push_back(label + "@" + std::to_string(engine.FrameCount()));
    }
    std::string Text() const {
        std::string text;
        for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
        return text;
    }
};

class Host : public Component {};

// Counts its own destruction: stands for the clean-up that a routine's frame holds.
struct Probe {
    int& destroyed;
    ~Probe() { ++destroyed; }
};

struct FlagOperation : AsyncOperation {
    bool done = false;
    mutable int checks = 0;
    bool IsDone() const override {
        ++checks;
        return done;
    }
};

Routine TwoSteps(Trace& trace) {
    trace("a");
    co_await NextFrame{};
    trace("b");
}

Routine Inner(Trace& trace) {
    trace("inner-1");
    co_await NextFrame{};
    trace("inner-2");
}

// Making the inner routine and awaiting it are separate here, to show that the call alone runs
// nothing: "made" comes before "inner-1".
Routine MadeThenAwaited(Trace& trace) {
    trace("outer-1");
    Routine inner = Inner(trace);
    trace("made");
    co_await inner;
    trace("outer-2");
}

// The co_return makes this a coroutine although it does not suspend on a wait, so its caller goes
// on in the same step.
Routine EndsAtOnce(Trace& trace) {
    trace("inner");
    co_return;
}

Routine AwaitsQuickInner(Trace& trace) {
    co_await EndsAtOnce(trace);
    trace("after");
    co_await NextFrame{};
    trace("next");
}

// Depth 3 builds four coroutine frames, one inside the other. The leaf alone waits for the next
// frame; once it ends, levels 1, 2 and 3 all end in that same frame.
Routine Chain(Trace& trace, int depth) {
    if (depth == 0) {
        co_await NextFrame{};
        trace("leaf");
        co_return;
    }
    co_await Chain(trace, depth - 1);
    trace("level" + std::to_string(depth));
}

// With a count of 3 it ticks in frames 0, 1 and 2, and the last wait puts "end" in frame 3.
Routine Ticks(Trace& trace, int count) {
    for (int i = 0; i < count; ++i) {
        trace("tick");
        co_await NextFrame{};
    }
    trace("end");
}

Routine WaitsForOperation(Trace& trace, const FlagOperation& operation) {
    trace("wait");
    co_await WaitUntilDone(operation);
    trace("done");
}

class RoutineTest : public ::testing::Test {
protected:
    // Must stay the first member, because the object, the component and the trace below are
    // initialised from it.
    Engine engine;
    LogCapture log;
    SceneObject& object = engine.CreateObject("host");
    Host& host = object.AddComponent<Host>();
    Trace trace{engine};
};

struct StepCase {
    const char* name;
    std::function<Routine(Trace&)> routine;
    int frames;
    const char* expected;
    bool stillRunning;
};

TEST(RoutineSteps, RunWhenTheRulesSay) {
    const StepCase cases[] = {
        {"first step runs at start", TwoSteps, 0, "a@0", true},
        {"a one-frame wait resumes at the next frame", TwoSteps, 1, "a@0 b@1", false},
        {"nested first step runs when its caller waits", MadeThenAwaited, 0, "outer-1@0 made@0 inner-1@0",
         true},
        {"caller goes on in the frame its nested routine ends", MadeThenAwaited, 1,
         "outer-1@0 made@0 inner-1@0 inner-2@1 outer-2@1", false},
        {"a nested routine that ends at once", AwaitsQuickInner, 1, "inner@0 after@0 next@1", false},
        {"a chain of nested routines unwinds in one step", [](Trace& t) { return Chain(t, 3); }, 1,
         "leaf@1 level1@1 level2@1 level3@1", false},
        {"one resumption per frame", [](Trace& t) { return Ticks(t, 3); }, 5, "tick@0 tick@1 tick@2 end@3",
         false},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Engine engine;
        Host& host = engine.CreateObject("host").AddComponent<Host>();
        Trace trace{engine};
        RoutineHandle handle = host.StartRoutine(c.routine(trace));
        StepFrames(engine, c.frames);
        EXPECT_EQ(trace.Text(), c.expected);
        EXPECT_EQ(handle.IsRunning(), c.stillRunning);
        EXPECT_TRUE(log.Entries().empty());
    }
}

TEST_F(RoutineTest, WaitForAnOperationIsCheckedOncePerFrame) {
    FlagOperation operation;
    engine.AddFramePump([&] {
        if (engine.FrameCount() == 3) operation.done = true;
    });
    host.StartRoutine(WaitsForOperation(trace, operation));
    // Steps two frames past the one that sets the flag: the count of checks would exceed 4 if the
    // operation were still asked after it was done.
    StepFrames(engine, 5);
    // Set by the pump of frame 3, seen by the routine step of the same frame.
    EXPECT_EQ(trace.Text(), "wait@0 done@3");
    EXPECT_EQ(operation.checks, 4);  // at the wait, then frames 1, 2 and 3
}

TEST_F(RoutineTest, WaitForAnOperationAlreadyDoneGoesOnAtOnce) {
    FlagOperation operation;
    operation.done = true;
    RoutineHandle handle = host.StartRoutine(WaitsForOperation(trace, operation));
    EXPECT_EQ(trace.Text(), "wait@0 done@0");
    EXPECT_FALSE(handle.IsRunning());
}

// --- disposal ---

Routine HoldsInner(int& destroyed, bool& reported) {
    Probe probe{destroyed};
    // The condition never holds, so disposal has to end this wait; reported would turn true if the
    // body were resumed past it.
    co_await WaitUntil([] { return false; });
    reported = true;
}

Routine HoldsOuter(int& destroyed, bool& reported) {
    // The second Probe: together with the one in HoldsInner, a complete clean-up brings the count
    // to 2, and 1 would mean that a frame was left.
    Probe probe{destroyed};
    co_await HoldsInner(destroyed, reported);
    reported = true;
}

struct World {
    // Optional so that a case can end the engine while the routine handle lives on; the object
    // pointers below must not be used after that.
    std::optional<Engine> engine;
    SceneObject* parent;
    SceneObject* object;
    Host* host;
    RoutineHandle routine;
    World() {
        engine.emplace();
        parent = &engine->CreateObject("parent");
        object = &engine->CreateObject("object");
        object->SetParent(parent);
        host = &object->AddComponent<Host>();
    }
};

struct DisposalCase {
    const char* name;
    bool engineOwned;
    std::function<void(World&)> dispose;
};

TEST(RoutineDisposal, RunsTheCleanUpOfNestedFramesAndReportsNothing) {
    const DisposalCase cases[] = {
        {"stopped through its handle", false, [](World& w) { w.routine.Stop(); }},
        {"owner stops all its routines", false, [](World& w) { w.host->StopAllRoutines(); }},
        {"component destroyed", false,
         [](World& w) {
             // Destroying is put off until a frame ends, so a step has to follow before the count
             // is checked.
             w.engine->Destroy(*w.host);
             w.engine->StepFrame(0.1f);
         }},
        {"object destroyed", false,
         [](World& w) {
             w.engine->Destroy(*w.object);
             w.engine->StepFrame(0.1f);
         }},
        {"parent destroyed", false,
         [](World& w) {
             w.engine->Destroy(*w.parent);
             w.engine->StepFrame(0.1f);
         }},
        {"scene changed", false,
         [](World& w) {
             w.engine->ChangeScene();
             w.engine->StepFrame(0.1f);
         }},
        {"engine shut down", false, [](World& w) { w.engine.reset(); }},
        {"engine-owned, stopped through its handle", true, [](World& w) { w.routine.Stop(); }},
        {"engine-owned, engine shut down", true, [](World& w) { w.engine.reset(); }},
    };
    for (const DisposalCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Declared before world so that they outlive it: the Probe destructors write to the count
        // when the engine is torn down.
        int destroyed = 0;
        bool reported = false;
        World world;
        world.routine = c.engineOwned ? world.engine->StartRoutine(HoldsOuter(destroyed, reported))
                                      : world.host->StartRoutine(HoldsOuter(destroyed, reported));
        if (world.engine) StepFrames(*world.engine, 2);
        ASSERT_EQ(destroyed, 0);
        ASSERT_TRUE(world.routine.IsRunning());

        c.dispose(world);
        EXPECT_EQ(destroyed, 2);
        EXPECT_FALSE(reported);
        EXPECT_FALSE(world.routine.IsRunning());
        if (world.engine) StepFrames(*world.engine, 2);
        EXPECT_EQ(destroyed, 2);
        EXPECT_TRUE(log.Entries().empty());
    }
}

Routine StopsItself(const RoutineHandle& self, int& destroyed, Trace& trace) {
    Probe probe{destroyed};
    // Needed before the stop: the first step runs inside StartRoutine, when the caller has not yet
    // assigned self, so the reference would still name an empty handle.
    co_await NextFrame{};
    self.Stop();
    trace("after stop");  // the step goes on to its next suspension
    co_await NextFrame{};
    trace("never");
}

TEST_F(RoutineTest, ARoutineThatStopsItselfEndsAtItsNextSuspension) {
    int destroyed = 0;
    RoutineHandle self;
    self = host.StartRoutine(StopsItself(self, destroyed, trace));
    StepFrames(engine, 3);
    EXPECT_EQ(trace.Text(), "after stop@1");
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(self.IsRunning());
}

Routine StopsItsOwnerInFirstStep(Host& host, int& destroyed) {
    Probe probe{destroyed};
    // This runs before StartRoutine has returned, so the routine must already count among those of
    // its owner. It goes on to the wait below and is destroyed there, which is why the test steps
    // no frame.
    host.StopAllRoutines();
    co_await NextFrame{};
}

TEST_F(RoutineTest, StoppingTheOwnersRoutinesInAFirstStepStopsThatRoutineToo) {
    int destroyed = 0;
    RoutineHandle handle = host.StartRoutine(StopsItsOwnerInFirstStep(host, destroyed));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(handle.IsRunning());
}

// --- runs once ---

Routine AwaitsTwice(Trace& trace) {
    Routine inner = EndsAtOnce(trace);
    co_await inner;
    try {
        // The inner routine has already run, and a second await raises the failure here in the
        // caller instead of running it again.
        co_await inner;
    } catch (const NotSupportedFailure&) {
        trace("refused");
    }
}

TEST_F(RoutineTest, ARoutineRunsOnce) {
    Routine routine = TwoSteps(trace);
    host.StartRoutine(routine);
    // Refused while the first run still waits for frame 1. Unlike a fault in a routine's body,
    // this failure goes to the caller of StartRoutine, and moving the routine to the engine
    // instead changes nothing.
    EXPECT_THROW(host.StartRoutine(routine), NotSupportedFailure);
    EXPECT_THROW(engine.StartRoutine(std::move(routine)), NotSupportedFailure);

    host.StartRoutine(AwaitsTwice(trace));
    EXPECT_EQ(trace.Text(), "a@0 inner@0 refused@0");
}

// --- faults ---

Routine Throws(Trace& trace, int& destroyed) {
    Probe probe{destroyed};
    trace("throw");
    co_await NextFrame{};
    throw InvalidArgumentFailure("bad input");
}

Routine Catches(Trace& trace, int& destroyed) {
    try {
        co_await Throws(trace, destroyed);
        trace("not reached");
    } catch (const InvalidArgumentFailure& failure) {
        trace(std::string("caught ") + failure.what());
    }
    co_await NextFrame{};
    trace("goes on");
}

Routine ConditionThrows(Trace& trace) {
    try {
        co_await WaitUntil([&trace]() -> bool {
            // The checks in frames 0 and 1 give false; the one in frame 2 throws, and the failure
            // comes out of the co_await.
            if (trace.engine.FrameCount() == 2) throw InvalidOperationFailure("broken condition");
            return false;
        });
    } catch (const InvalidOperationFailure& failure) {
        trace(std::string("caught ") + failure.what());
    }
}

TEST_F(RoutineTest, AFaultInANestedRoutineReachesItsCaller) {
    int destroyed = 0;
    host.StartRoutine(Catches(trace, destroyed));
    StepFrames(engine, 3);
    EXPECT_EQ(trace.Text(), "throw@0 caught bad input@1 goes on@2");
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(RoutineTest, AFaultOfAWaitConditionReachesTheWaitingRoutine) {
    host.StartRoutine(ConditionThrows(trace));
    StepFrames(engine, 3);
    EXPECT_EQ(trace.Text(), "caught broken condition@2");
    EXPECT_TRUE(log.Entries().empty());
}

Routine ThrowsAtOnce() {
    throw InputOutputFailure("disk gone");
    // Not reached, but without it this would be a plain function that throws when called, before
    // StartRoutine is given a routine.
    co_return;
}

TEST_F(RoutineTest, AFaultEscapingAStartedRoutineIsLoggedAndEndsOnlyThatRoutine) {
    int destroyed = 0;
    RoutineHandle faulty = host.StartRoutine(Throws(trace, destroyed));
    RoutineHandle other = host.StartRoutine(Ticks(trace, 3));
    RoutineHandle atOnce;
    EXPECT_NO_THROW(atOnce = engine.StartRoutine(ThrowsAtOnce()));
    EXPECT_FALSE(atOnce.IsRunning());
    StepFrames(engine, 1);
    EXPECT_FALSE(faulty.IsRunning());
    EXPECT_EQ(destroyed, 1);
    // The order is that of the faults, not of the starts: ThrowsAtOnce fails at frame 0 in its
    // start call, while Throws, started earlier, fails in frame 1.
    EXPECT_EQ(
        log.Texts(LogLevel::Exception),
        (std::vector<std::string>{"InputOutputFailure: disk gone", "InvalidArgumentFailure: bad input"}));
    StepFrames(engine, 3);
    EXPECT_EQ(trace.Text(), "throw@0 tick@0 tick@1 tick@2 end@3");
    EXPECT_FALSE(other.IsRunning());
}

// --- no second resumption in one frame ---

class StartsInItsStartCall : public Component {
public:
    explicit StartsInItsStartCall(Trace& trace) : trace_(trace) {}

protected:
    // The start call comes before the routine step of the same frame, so "a" runs in frame 1 and
    // the step that follows must leave "b" for frame 2.
    void OnStart() override { StartRoutine(TwoSteps(trace_)); }

private:
    Trace& trace_;
};

// The new routine joins while the engine is going through its routines in frame 1: "a" runs at
// once, but "b" must wait for frame 2.
Routine StartsAnother(Host& host, Trace& trace) {
    co_await NextFrame{};
    host.StartRoutine(TwoSteps(trace));
}

Routine WaitsForFlagAfterAStep(Trace& trace, const bool& flag) {
    co_await NextFrame{};
    trace("first");
    co_await WaitUntil([&flag] { return flag; });
    trace("second");
}

Routine SetsFlag(bool& flag) {
    co_await NextFrame{};
    flag = true;
}

struct ResumptionCase {
    const char* name;
    std::function<void(Engine&, Host&, Trace&, bool&)> start;
    const char* expected;
};

TEST(RoutineResumption, NoRoutineResumesTwiceInOneFrame) {
    const ResumptionCase cases[] = {
        {"started during the routine step",
         [](Engine&, Host& h, Trace& t, bool&) { h.StartRoutine(StartsAnother(h, t)); }, "a@1 b@2"},
        {"started in a start call, before the routine step",
         [](Engine& e, Host&, Trace& t, bool&) {
             e.CreateObject("starter").AddComponent<StartsInItsStartCall>(t);
         },
         "a@1 b@2"},
        {"its condition turns true later in the step that resumed it",
         [](Engine&, Host& h, Trace& t, bool& flag) {
             // The order of the two starts matters. The waiter goes first and finds the flag false
             // in frame 1, then SetsFlag turns it true in that same frame, and "second" must still
             // wait for frame 2. Started the other way round, the flag would already be true at
             // the wait.
             h.StartRoutine(WaitsForFlagAfterAStep(t, flag));
             h.StartRoutine(SetsFlag(flag));
         },
         "first@1 second@2"},
    };
    for (const ResumptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        Host& host = engine.CreateObject("host").AddComponent<Host>();
        Trace trace{engine};
        bool flag = false;
        c.start(engine, host, trace, flag);
        StepFrames(engine, 3);
        EXPECT_EQ(trace.Text(), c.expected);
    }
}

}  // namespace
