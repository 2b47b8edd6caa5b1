#include "platform/worker.h"

#include <atomic>
#include <thread>
#include <utility>

#include "platform/failure.h"

namespace Quillfen::Boot::Platform {

// Written by the worker thread before `done` is released; read by the main thread after it has
// seen `done`, so the result and the fault need no lock of their own.
struct WorkerTask::State {
    std::atomic<bool> done{false};
    bool result = false;
    std::exception_ptr fault;
};

WorkerTask WorkerTask::Start(std::function<bool()> work) {
    auto state = std::make_shared<State>();
    std::thread([state, work = std::move(work)]() mutable {
        try {
            state->result = work();
        } catch (...) {
            state->fault = std::current_exception();
        }
        // Whatever the work captured goes now, on this thread, not with the last handle.
        work = nullptr;
        state->done.store(true, std::memory_order_release);
    }).detach();
    return WorkerTask(std::move(state));
}

bool WorkerTask::IsDone() const {
    return !state_ || state_->done.load(std::memory_order_acquire);
}

bool WorkerTask::Result() const {
    if (!IsDone()) throw InvalidOperationFailure("The worker task is still running.");
    return state_ && state_->result;
}

std::exception_ptr WorkerTask::TakeFault() {
    if (!IsDone()) return nullptr;
    return state_ ? std::exchange(state_->fault, nullptr) : nullptr;
}

}  // namespace Quillfen::Boot::Platform
