#include "platform/engine/routine.h"

#include <utility>

#include "platform/core/failure.h"
#include "platform/system/log.h"

namespace Quillfen::Boot::Platform {

namespace RoutineDetail {

// One started routine with the chain of nested routines it waits for. Only `root` is owned here;
// each nested routine is owned by the wait of its caller, so destroying `root` destroys them all.
struct Task {
    const std::uint64_t* frame = nullptr;  // the scheduler's frame counter
    Handle root;
    Handle current;                // the innermost routine, where the chain is suspended
    std::function<bool()> ready;   // none: ready at the next frame
    std::uint64_t waitFrame = 0;   // the frame in which the chain was suspended
    std::exception_ptr waitFault;  // thrown by `ready`; raised in the routine when it resumes
    bool begun = false;
    bool running = false;
    bool stopRequested = false;
    bool finished = false;

    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Destroy(); }

    void Stop() {
        if (finished) return;
        // A frame that is executing cannot be destroyed under its own feet: it goes at its next
        // suspension instead.
        if (running) {
            stopRequested = true;
            return;
        }
        Destroy();
    }

    void Destroy() {
        if (!root) return;
        finished = true;
        ready = nullptr;
        current = nullptr;
        // Destructors in the frames may call back into Stop; `finished` and the cleared `root`
        // make that a no-op.
        std::exchange(root, nullptr).destroy();
    }
};

Routine Promise::get_return_object() noexcept {
    return Routine(Handle::from_promise(*this));
}

void Suspend(Handle routine, std::function<bool()> ready) noexcept {
    Task& task = *routine.promise().task;
    task.current = routine;
    task.ready = std::move(ready);
    task.waitFrame = *task.frame;
}

void RaiseWaitFault(Task* task) {
    if (task && task->waitFault) std::rethrow_exception(std::exchange(task->waitFault, nullptr));
}

}  // namespace RoutineDetail

using RoutineDetail::Task;

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle_) handle_.destroy();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Routine::~Routine() {
    // A routine that was never started or awaited still owns its frame (its arguments).
    if (handle_) handle_.destroy();
}

RoutineDetail::Handle Routine::Take() {
    if (!handle_) throw NotSupportedFailure("A routine runs once; this one was started before.");
    return std::exchange(handle_, nullptr);
}

bool RoutineHandle::IsRunning() const {
    std::shared_ptr<Task> task = task_.lock();
    return task && !task->finished;
}

void RoutineHandle::Stop() const {
    if (std::shared_ptr<Task> task = task_.lock()) task->Stop();
}

RoutineScheduler::~RoutineScheduler() {
    StopAll();
    tasks_.clear();
}

RoutineHandle RoutineScheduler::Adopt(Routine& routine) {
    RoutineDetail::Handle handle = routine.Take();
    auto task = std::make_shared<Task>();
    task->frame = &frame_;
    task->root = handle;
    task->current = handle;
    handle.promise().task = task.get();
    tasks_.push_back(task);
    return RoutineHandle(task);
}

void RoutineScheduler::RunFirstStep(const RoutineHandle& routine) {
    std::shared_ptr<Task> task = routine.task_.lock();
    if (!task || task->finished || task->begun) return;
    task->begun = true;
    Resume(*task);
}

RoutineHandle RoutineScheduler::Start(Routine& routine) {
    RoutineHandle handle = Adopt(routine);
    RunFirstStep(handle);
    return handle;
}

void RoutineScheduler::Resume(Task& task) {
    task.ready = nullptr;
    task.running = true;
    task.current.resume();
    task.running = false;
    if (task.root.done()) {
        std::exception_ptr fault = task.root.promise().fault;
        task.Destroy();
        if (fault) Log::Exception(fault);
    } else if (task.stopRequested) {
        task.Destroy();
    }
}

void RoutineScheduler::Step() {
    // Routines started while this step runs are not in the snapshot, and every routine suspended
    // during it carries this frame's number: neither resumes before the next frame.
    std::vector<std::shared_ptr<Task>> snapshot = tasks_;
    for (const std::shared_ptr<Task>& task : snapshot) {
        if (!task->begun || task->finished || task->running || task->waitFrame >= frame_) continue;
        bool ready = true;
        if (task->ready) {
            try {
                ready = task->ready();
            } catch (...) {
                task->waitFault = std::current_exception();
            }
        }
        // The condition itself may have stopped the routine.
        if (ready && !task->finished) Resume(*task);
    }
    std::erase_if(tasks_, [](const std::shared_ptr<Task>& task) { return task->finished; });
}

void RoutineScheduler::StopAll() {
    std::vector<std::shared_ptr<Task>> snapshot = tasks_;
    for (const std::shared_ptr<Task>& task : snapshot) task->Stop();
    std::erase_if(tasks_, [](const std::shared_ptr<Task>& task) { return task->finished; });
}

}  // namespace Quillfen::Boot::Platform
