#include "platform/system/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/engine/routine.h"
#include "tests/support/frame_pump.h"

using namespace Quillfen::Boot::Platform;

namespace {

// Polls as a main thread without an engine would, publishing each time, without sleeping; bounded
// so that a task that never ends fails the test instead of hanging it.
void WaitUntilDoneHere(const WorkerTask& task) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!task.IsDone() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
        PublishWorkerCompletions();
    }
    ASSERT_TRUE(task.IsDone());
}

// A task on a one-thread pool whose start proves that every task queued before it has ended (the
// thread ends one before it takes the next); it holds the thread until `release` opens.
// The latches are shared with the work, which may still be leaving `release.wait()` when the
// follower is gone.
class Follower {
public:
    explicit Follower(WorkerPool& pool)
        : gates_(std::make_shared<Gates>()), task_(pool.Start([gates = gates_] {
              gates->started.count_down();
              gates->release.wait();
              return true;
          })) {}
    ~Follower() { Release(); }
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    void WaitUntilStarted() { gates_->started.wait(); }
    void Release() {
        if (!released_) gates_->release.count_down();
        released_ = true;
    }
    const WorkerTask& Task() const { return task_; }

private:
    struct Gates {
        std::latch started{1};
        std::latch release{1};
    };
    std::shared_ptr<Gates> gates_;
    WorkerTask task_;
    bool released_ = false;
};

TEST(WorkerTask, GivesTheFlagTheWorkReturned) {
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        std::latch release(1);
        WorkerTask task = WorkerTask::Start([&release, flag] {
            release.wait();
            return flag;
        });
        EXPECT_FALSE(task.IsDone());
        EXPECT_THROW((void)task.Result(), InvalidOperationFailure);
        release.count_down();
        WaitUntilDoneHere(task);
        EXPECT_EQ(task.Result(), flag);
        EXPECT_EQ(task.TakeFault(), nullptr);
    }
}

TEST(WorkerTask, HandsOverTheFaultOnce) {
    WorkerTask task = WorkerTask::Start([]() -> bool { throw AccessDeniedFailure("no entry"); });
    WaitUntilDoneHere(task);
    EXPECT_FALSE(task.Result());
    std::exception_ptr fault = task.TakeFault();
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(DescribeException(fault), "AccessDeniedFailure: no entry");
    EXPECT_EQ(task.TakeFault(), nullptr);
}

TEST(WorkerTask, DroppingTheHandleOfARunningTaskDoesNotWaitForIt) {
    std::latch release(1);
    std::latch finished(1);
    std::atomic<bool> ran{false};
    {
        WorkerTask task = WorkerTask::Start([&] {
            release.wait();
            ran = true;
            finished.count_down();
            return true;
        });
    }  // would never get past here if dropping the handle waited for the work
    EXPECT_FALSE(ran);
    release.count_down();
    finished.wait();
    EXPECT_TRUE(ran);
}

Routine WaitsForWorker(const WorkerTask& task, bool& result) {
    co_await WaitUntilDone(task);
    result = task.Result();
}

TEST(WorkerTask, ReadsAsDoneOnlyFromThePublicationAfterItsWorkEnded) {
    WorkerPool pool(1);
    WorkerTask ended = pool.Start([] { return true; });
    Follower follower(pool);
    follower.WaitUntilStarted();
    EXPECT_FALSE(ended.IsDone()) << "its work has ended, but no publication has seen it";
    EXPECT_THROW((void)ended.Result(), InvalidOperationFailure);
    PublishWorkerCompletions();
    EXPECT_TRUE(ended.IsDone());
    EXPECT_TRUE(ended.Result());
    EXPECT_FALSE(follower.Task().IsDone()) << "a task still running is not published";
    follower.Release();
    WaitUntilDoneHere(follower.Task());
}

// The engine publishes at its frame-pump step, after the HTTP poll and before the pumps added later:
// a task that ends during a frame reads as running for the rest of that frame, and as done from the
// pump step of the next one on, for every reader alike.
Routine EndsATaskInsideTheFrame(WorkerPool& pool, std::vector<std::string>& events) {
    std::latch release(1);
    WorkerTask task = pool.Start([&release] {
        release.wait();
        return true;
    });
    co_await NextFrame{};
    release.count_down();
    {
        Follower follower(pool);
        follower.WaitUntilStarted();  // the task's work has ended, in the middle of this routine step
        events.push_back(std::string("routine step, frame ") + (task.IsDone() ? "done" : "running"));
    }
    co_await WaitUntilDone(task);
    events.push_back("resumed at frame " + std::to_string(Engine::Current().FrameCount()));
}

TEST(WorkerTask, AnEngineSeesATaskEndAtThePumpStepOfTheNextFrame) {
    Engine engine;
    WorkerPool pool(1);
    std::vector<std::string> events;
    const WorkerTask* watched = nullptr;
    engine.AddFramePump([&] {
        if (watched && watched->IsDone())
            events.push_back("pump sees it at frame " + std::to_string(engine.FrameCount()));
    });

    // Started between frames and ended before the first: done inside frame 1's pumps, never before.
    WorkerTask quick = pool.Start([] { return true; });
    {
        Follower follower(pool);
        follower.WaitUntilStarted();
    }
    watched = &quick;
    bool result = false;
    RoutineHandle waiting = engine.StartRoutine(WaitsForWorker(quick, result));
    EXPECT_TRUE(waiting.IsRunning()) << "a wait for a task started in the same step never goes on at once";
    EXPECT_FALSE(quick.IsDone());
    engine.StepFrame(Quillfen::Boot::Testing::FrameDelta);
    EXPECT_FALSE(waiting.IsRunning());
    EXPECT_TRUE(result);
    watched = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"pump sees it at frame 1"}));

    events.clear();
    RoutineHandle ending = engine.StartRoutine(EndsATaskInsideTheFrame(pool, events));
    Quillfen::Boot::Testing::StepFrames(engine, 3);
    EXPECT_FALSE(ending.IsRunning());
    EXPECT_EQ(events, (std::vector<std::string>{"routine step, frame running", "resumed at frame 3"}));
}

TEST(WorkerTask, ARoutineWaitsForIt) {
    Engine engine;
    std::latch release(1);
    WorkerTask task = WorkerTask::Start([&release] {
        release.wait();
        return true;
    });
    bool result = false;
    RoutineHandle routine = engine.StartRoutine(WaitsForWorker(task, result));
    Quillfen::Boot::Testing::StepFrames(engine, 3);
    EXPECT_TRUE(routine.IsRunning());
    release.count_down();
    WaitUntilDoneHere(task);
    engine.StepFrame(Quillfen::Boot::Testing::FrameDelta);
    EXPECT_FALSE(routine.IsRunning());
    EXPECT_TRUE(result);
}

TEST(WorkerPool, RunsTasksSideBySideOnItsThreads) {
    WorkerPool pool(2);
    // Each of the two tasks waits for the other: they end only when both run at once.
    std::latch both(2);
    std::vector<WorkerTask> tasks;
    for (int i = 0; i < 2; ++i)
        tasks.push_back(pool.Start([&both] {
            both.arrive_and_wait();
            return true;
        }));
    // More tasks than threads queue up and all run.
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) tasks.push_back(pool.Start([&ran] { return ++ran > 0; }));
    for (const WorkerTask& task : tasks) {
        WaitUntilDoneHere(task);
        EXPECT_TRUE(task.Result());
    }
    EXPECT_EQ(ran, 20);
}

TEST(WorkerPool, ShutdownEndsQueuedTasksWithAFailureAndLetsARunningOneGo) {
    std::latch started(1);
    std::latch release(1);
    auto owned = std::make_shared<int>(7);
    std::weak_ptr<int> ownedWatch = owned;
    auto pool = std::make_unique<WorkerPool>(1, std::chrono::milliseconds(20));
    WorkerTask running = pool->Start([&started, &release] {
        started.count_down();
        release.wait();
        return true;
    });
    started.wait();
    WorkerTask queued = pool->Start([owned = std::move(owned)] { return *owned == 7; });
    // The running task blocks until after the shutdown: the shutdown must not wait for it.
    pool.reset();

    PublishWorkerCompletions();
    ASSERT_TRUE(queued.IsDone()) << "a queued task must not read as running forever";
    EXPECT_FALSE(queued.Result());
    EXPECT_EQ(DescribeException(queued.TakeFault()),
              "InvalidOperationFailure: The worker pool shut down before the task could run.");
    EXPECT_TRUE(ownedWatch.expired()) << "what the unrun task captured is released";

    EXPECT_FALSE(running.IsDone());
    release.count_down();
    WaitUntilDoneHere(running);
    EXPECT_TRUE(running.Result());
}

}  // namespace
