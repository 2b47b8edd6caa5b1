// Routines: work that runs across frames, written as C++20 coroutines that return `Routine`.
//
//   Routine Blink(Lamp& lamp) {
//       lamp.On();
//       co_await NextFrame{};        // resumes at the next frame's routine step
//       co_await FadeOut(lamp);      // a nested routine; its first step runs here
//       co_await WaitUntilDone(op);  // an AsyncOperation, checked once per frame
//   }
//
// The rules every routine keeps:
// - A routine's first step runs when it is started (Component::StartRoutine, Engine::StartRoutine);
//   a nested routine's first step runs when its caller starts waiting for it (`co_await`).
// - `co_await NextFrame{}` resumes at the routine step of the next frame.
// - When a nested routine ends, its caller goes on at once, in the same step.
// - `co_await WaitUntilDone(op)` and `co_await WaitUntil(predicate)` go on at once when the condition
//   already holds; otherwise the condition is checked once per frame, from the next frame on. Work
//   done off the main thread (an HTTP request, a worker task) reads as done only from the frame-pump
//   step of a later frame (engine.h), so a wait for one started in the same step never goes on at
//   once: it goes on at the routine step of the frame in which the end was published.
// - A routine is resumed at most once per frame: one that is started or suspended during a frame
//   resumes no earlier than the next frame's routine step. A nested routine that ends and lets its
//   caller go on is part of the same resumption.
// - A routine object runs once: starting or awaiting it a second time (or after it was moved from)
//   raises NotSupportedFailure.
// - Stopping a routine from outside (Stop, or its owner destroyed) destroys its coroutine frame and
//   those of the routines it waits for: their destructors run, nothing else of the routine does. A
//   routine that stops itself ends at its next suspension.
// - A fault raised inside a nested routine is raised again in its caller at the `co_await`. A fault
//   that escapes a started routine is logged at exception level and ends that routine.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/system/async_operation.h"

namespace Quillfen::Boot::Platform {

class Routine;
class RoutineScheduler;

namespace RoutineDetail {

struct Task;

struct Promise {
    Task* task = nullptr;            // the started routine this one runs in; set when it first runs
    std::coroutine_handle<> caller;  // the routine waiting for this one, none for a started routine
    std::exception_ptr fault;

    Routine get_return_object() noexcept;
    std::suspend_always initial_suspend() noexcept { return {}; }

    // A finished nested routine hands control straight back to its caller (symmetric transfer),
    // so the caller goes on in the same step without a second trip through the scheduler. The
    // finished frame stays suspended here until its owner (the caller's wait) destroys it.
    struct FinalStep {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
            std::coroutine_handle<> next = self.promise().caller;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalStep final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { fault = std::current_exception(); }
};

using Handle = std::coroutine_handle<Promise>;

// Parks `routine` (the innermost one of its task) until the next frame's routine step, where
// `ready` (none: always ready) is checked.
void Suspend(Handle routine, std::function<bool()> ready) noexcept;
// Raises, in the resumed routine, a fault that its wait condition threw while it was checked.
void RaiseWaitFault(Task* task);

// Owns a nested routine while its caller waits for it.
class NestedWait {
public:
    explicit NestedWait(Handle child) noexcept : child_(child) {}
    NestedWait(const NestedWait&) = delete;
    NestedWait& operator=(const NestedWait&) = delete;
    ~NestedWait() {
        if (child_) child_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle caller) noexcept {
        child_.promise().task = caller.promise().task;
        child_.promise().caller = caller;
        return child_;
    }
    void await_resume() {
        if (std::exception_ptr fault = std::exchange(child_.promise().fault, nullptr))
            std::rethrow_exception(fault);
    }

private:
    Handle child_;
};

}  // namespace RoutineDetail

class [[nodiscard]] Routine {
public:
    using promise_type = RoutineDetail::Promise;

    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    // Waiting for a routine takes it over; its first step runs at once.
    RoutineDetail::NestedWait operator co_await() && { return RoutineDetail::NestedWait(Take()); }
    RoutineDetail::NestedWait operator co_await() & { return RoutineDetail::NestedWait(Take()); }

private:
    friend struct RoutineDetail::Promise;
    friend class RoutineScheduler;
    explicit Routine(RoutineDetail::Handle handle) noexcept : handle_(handle) {}
    // Hands the coroutine over; raises NotSupportedFailure when it was handed over before.
    RoutineDetail::Handle Take();

    RoutineDetail::Handle handle_;
};

// Wait one frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(RoutineDetail::Handle routine) const noexcept {
        RoutineDetail::Suspend(routine, nullptr);
    }
    void await_resume() const noexcept {}
};

// Wait until a condition holds; checked at once, then once per frame. A fault thrown by the
// condition is raised in the waiting routine.
class ConditionWait {
public:
    explicit ConditionWait(std::function<bool()> ready) : ready_(std::move(ready)) {}
    ConditionWait(const ConditionWait&) = delete;
    ConditionWait& operator=(const ConditionWait&) = delete;

    bool await_ready() { return ready_(); }
    void await_suspend(RoutineDetail::Handle routine) noexcept {
        task_ = routine.promise().task;
        RoutineDetail::Suspend(routine, [this] { return ready_(); });
    }
    void await_resume() { RoutineDetail::RaiseWaitFault(task_); }

private:
    std::function<bool()> ready_;
    RoutineDetail::Task* task_ = nullptr;
};

inline ConditionWait WaitUntil(std::function<bool()> ready) {
    return ConditionWait(std::move(ready));
}
// `operation` must outlive the wait (the waiting routine usually holds it).
inline ConditionWait WaitUntilDone(const AsyncOperation& operation) {
    return ConditionWait([&operation] { return operation.IsDone(); });
}

// What the starter of a routine keeps: it can ask whether the routine still runs and stop it.
// It does not own the routine; dropping it changes nothing.
class RoutineHandle {
public:
    RoutineHandle() = default;
    bool IsRunning() const;
    void Stop() const;

private:
    friend class RoutineScheduler;
    explicit RoutineHandle(std::weak_ptr<RoutineDetail::Task> task) : task_(std::move(task)) {}
    std::weak_ptr<RoutineDetail::Task> task_;
};

// Runs the started routines of one engine. The engine calls BeginFrame when a frame begins and
// Step once per frame at its routine step.
class RoutineScheduler {
public:
    RoutineScheduler() = default;
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;
    ~RoutineScheduler();

    // Takes the routine over and runs its first step. NotSupportedFailure when it ran before.
    RoutineHandle Start(Routine& routine);
    RoutineHandle Start(Routine&& routine) { return Start(routine); }
    // Start in two halves, for owners that must know the routine before its first step runs (a
    // component that stops its routines from inside one of them).
    RoutineHandle Adopt(Routine& routine);
    void RunFirstStep(const RoutineHandle& routine);

    void BeginFrame() { ++frame_; }
    // Resumes, once each, the routines whose wait has passed; started order.
    void Step();
    void StopAll();

private:
    void Resume(RoutineDetail::Task& task);

    std::uint64_t frame_ = 0;
    std::vector<std::shared_ptr<RoutineDetail::Task>> tasks_;
};

}  // namespace Quillfen::Boot::Platform
