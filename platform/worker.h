// Worker tasks: a function that returns a flag, run on a thread of its own while the main thread
// polls it once per frame (a routine waits for it with WaitUntilDone). The task and its handle
// share their state, and the thread is detached: dropping the handle never waits for the work.
// The work must therefore own, or share, everything it touches.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "platform/async_operation.h"

namespace Quillfen::Boot::Platform {

class WorkerTask final : public AsyncOperation {
public:
    // Starts `work` on a new thread.
    static WorkerTask Start(std::function<bool()> work);

    WorkerTask(WorkerTask&&) noexcept = default;
    WorkerTask& operator=(WorkerTask&&) noexcept = default;
    ~WorkerTask() override = default;

    // Whether the work has ended (returned or raised). A moved-from task counts as done.
    bool IsDone() const override;
    // The flag the work returned; false when it raised. InvalidOperationFailure while it runs.
    bool Result() const;
    // The fault the work raised, handed over once (none afterwards, none while it runs).
    std::exception_ptr TakeFault();

private:
    struct State;
    explicit WorkerTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace Quillfen::Boot::Platform
