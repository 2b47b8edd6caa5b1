#include "platform/system/worker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

// Written by the thread that ends the task before `ended` is released; read by the main thread after
// it has seen `ended`, so the result and the fault need no lock of their own. `published` is what
// the main thread reads as done: set by a publication once it has seen `ended`.
struct WorkerTask::State {
    std::atomic<bool> ended{false};
    std::atomic<bool> published{false};
    bool result = false;
    std::exception_ptr fault;

    void Run(std::function<bool()>& work) {
        try {
            result = work();
        } catch (...) {
            fault = std::current_exception();
        }
        // Whatever the work captured goes now, on this thread, not with the last handle.
        work = nullptr;
        ended.store(true, std::memory_order_release);
    }

    void EndUnrun(std::function<bool()>& work) {
        fault = std::make_exception_ptr(
            InvalidOperationFailure("The worker pool shut down before the task could run."));
        work = nullptr;
        ended.store(true, std::memory_order_release);
    }
};

// Shared by the pool object and each of its threads: a thread let go at shutdown keeps it alive for
// as long as it runs, so it never reaches into a pool that is gone.
struct WorkerPool::Core {
    using Queued = std::pair<std::shared_ptr<WorkerTask::State>, std::function<bool()>>;

    std::mutex mutex;
    std::condition_variable wake;     // a task was queued, or the pool stops
    std::condition_variable stopped;  // a thread has ended
    std::deque<Queued> queue;
    std::size_t alive = 0;
    bool stopping = false;

    static void Work(std::shared_ptr<Core> core) {
        std::unique_lock lock(core->mutex);
        while (true) {
            core->wake.wait(lock, [&] { return core->stopping || !core->queue.empty(); });
            // A stop takes the queue with it, so a task left here means the pool still runs.
            if (core->queue.empty()) break;
            Queued task = std::move(core->queue.front());
            core->queue.pop_front();
            lock.unlock();
            task.first->Run(task.second);
            lock.lock();
        }
        --core->alive;
        core->stopped.notify_all();
    }
};

namespace {

// Set once the shared pool is gone (at exit); a flag without a destructor stays readable after it.
std::atomic<bool> sharedPoolGone{false};

// The tasks started and not yet published, held weakly: a dropped task costs nothing to keep. Tasks
// are started from any thread, so the list has a lock of its own. Never destroyed, so that a task
// started while the process's static objects go still finds it.
struct Unpublished {
    std::mutex mutex;
    std::vector<std::weak_ptr<WorkerTask::State>> tasks;
};

Unpublished& UnpublishedTasks() {
    static Unpublished* const list = new Unpublished;
    return *list;
}

std::shared_ptr<WorkerTask::State> NewState() {
    auto state = std::make_shared<WorkerTask::State>();
    Unpublished& list = UnpublishedTasks();
    std::lock_guard lock(list.mutex);
    list.tasks.push_back(state);
    return state;
}

}  // namespace

void PublishWorkerCompletions() {
    // Taken out under the lock, dropped after it: the last reference to an ended task may go here,
    // and with it whatever its fault holds.
    std::vector<std::shared_ptr<WorkerTask::State>> ended;
    {
        Unpublished& list = UnpublishedTasks();
        std::lock_guard lock(list.mutex);
        std::erase_if(list.tasks, [&ended](const std::weak_ptr<WorkerTask::State>& task) {
            std::shared_ptr<WorkerTask::State> state = task.lock();
            if (!state) return true;
            if (!state->ended.load(std::memory_order_acquire)) return false;
            state->published.store(true, std::memory_order_release);
            ended.push_back(std::move(state));
            return true;
        });
    }
}

WorkerPool::WorkerPool(std::size_t threads, std::chrono::milliseconds shutdownBound)
    : core_(std::make_shared<Core>()), shutdownBound_(shutdownBound) {
    threads = std::max<std::size_t>(threads, 1);
    core_->alive = threads;
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back(&Core::Work, core_);
}

WorkerPool::~WorkerPool() {
    std::deque<Core::Queued> unrun;
    std::unique_lock lock(core_->mutex);
    core_->stopping = true;
    unrun.swap(core_->queue);
    core_->wake.notify_all();
    const bool allEnded = core_->stopped.wait_for(lock, shutdownBound_, [this] { return core_->alive == 0; });
    lock.unlock();
    for (auto& [state, work] : unrun) state->EndUnrun(work);
    for (std::thread& thread : threads_) {
        if (allEnded)
            thread.join();
        else
            thread.detach();
    }
}

WorkerTask WorkerPool::Start(std::function<bool()> work) {
    std::shared_ptr<WorkerTask::State> state = NewState();
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->stopping) {
            core_->queue.emplace_back(state, std::move(work));
            core_->wake.notify_one();
            return WorkerTask(std::move(state));
        }
    }
    state->EndUnrun(work);
    return WorkerTask(std::move(state));
}

WorkerPool& WorkerPool::Shared() {
    // A few threads: hashing, copying and flushing are bound by storage more than by cores.
    static struct SharedPool {
        WorkerPool pool{std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4)};
        ~SharedPool() { sharedPoolGone.store(true); }
    } shared;
    return shared.pool;
}

WorkerTask WorkerTask::Start(std::function<bool()> work) {
    if (sharedPoolGone.load()) {
        std::shared_ptr<State> state = NewState();
        state->EndUnrun(work);
        return WorkerTask(std::move(state));
    }
    return WorkerPool::Shared().Start(std::move(work));
}

bool WorkerTask::IsDone() const {
    return !state_ || state_->published.load(std::memory_order_acquire);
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
