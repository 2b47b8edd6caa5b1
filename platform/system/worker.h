// Worker tasks: a function that returns a flag, run on a worker thread while the main thread polls
// it once per frame (a routine waits for it with WaitUntilDone). The task and its handle share their
// state: dropping the handle never waits for the work, so the work must own, or share, everything it
// touches.
//
// When the main thread sees a task end: only at a publication (PublishWorkerCompletions), never at
// the moment the worker finishes. Every engine publishes once per frame, at its frame-pump step right
// after the HTTP client's poll (platform/engine/engine.h). So a task never reads as done inside the
// call that started it, whatever the worker's speed; it reads as done from the first publication
// after its work has ended, and every reader in one frame (the later frame pumps, the per-frame
// calls, the routines) sees the same answer. Code that runs no engine (a tool, a
// test without frames) publishes itself, as it polls the HTTP client itself.
//
// The tasks run on a small pool of worker threads (WorkerPool::Shared), not on a thread each: a
// download starts up to three tasks per file, and detached threads could outlive the process's
// static objects at exit. The pool shuts down in order when it is destroyed (for the shared pool, at
// exit): a task still queued then ends at once with a failure, so it never reads as running forever;
// a running one is waited for only up to a short bound, and its thread then touches nothing of the
// pool's but what the thread itself keeps alive.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/system/async_operation.h"

namespace Quillfen::Boot::Platform {

class WorkerTask final : public AsyncOperation {
public:
    // Starts `work` on the shared pool. After the pool has shut down (at exit) the task is ended at
    // once with the pool's failure.
    static WorkerTask Start(std::function<bool()> work);

    WorkerTask(WorkerTask&&) noexcept = default;
    WorkerTask& operator=(WorkerTask&&) noexcept = default;
    ~WorkerTask() override = default;

    // Whether the work has ended (returned or raised, or was dropped by a pool that shut down) by
    // the last publication. A moved-from task counts as done.
    bool IsDone() const override;
    // The flag the work returned; false when it raised. InvalidOperationFailure while it runs.
    bool Result() const;
    // The fault the work raised, handed over once (none afterwards, none while it runs). A task that
    // a shutting-down pool never ran has an InvalidOperationFailure.
    std::exception_ptr TakeFault();

    struct State;

private:
    friend class WorkerPool;
    explicit WorkerTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class WorkerPool {
public:
    // How long the shutdown waits for tasks that are running.
    static constexpr std::chrono::milliseconds DefaultShutdownBound{500};

    explicit WorkerPool(std::size_t threads, std::chrono::milliseconds shutdownBound = DefaultShutdownBound);
    // The orderly shutdown: queued tasks end with a failure, running ones are waited for up to the
    // bound, and threads still busy after it are let go (they end when their task does).
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    WorkerTask Start(std::function<bool()> work);

    // The pool that WorkerTask::Start uses, made on first use; it shuts down at exit.
    static WorkerPool& Shared();

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::chrono::milliseconds shutdownBound_;
    std::vector<std::thread> threads_;
};

// Publishes the end of every worker task (of any pool) whose work has ended by now: from here on
// they read as done. Main thread; every engine calls it once per frame (see the top of this file).
void PublishWorkerCompletions();

}  // namespace Quillfen::Boot::Platform
