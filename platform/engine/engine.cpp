#include "platform/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/engine/transform.h"
#include "platform/engine/ui.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "platform/system/worker.h"

namespace Quillfen::Boot::Platform {

namespace {
Engine* current = nullptr;
}

// --- Component ---

Engine& Component::GetEngine() const {
    return object_->GetEngine();
}

Transform& Component::GetTransform() const {
    return object_->GetTransform();
}

bool Component::IsActiveAndEnabled() const {
    return enabled_ && object_->IsActive();
}

RoutineHandle Component::StartRoutine(Routine& routine) {
    std::erase_if(routines_, [](const RoutineHandle& handle) { return !handle.IsRunning(); });
    RoutineScheduler& scheduler = GetEngine().routines_;
    // Known to the component before its first step runs, so that a step which stops the
    // component's routines stops this one too.
    RoutineHandle handle = scheduler.Adopt(routine);
    routines_.push_back(handle);
    scheduler.RunFirstStep(handle);
    return handle;
}

void Component::StopAllRoutines() {
    std::vector<RoutineHandle> routines = std::move(routines_);
    routines_.clear();
    for (const RoutineHandle& routine : routines) routine.Stop();
}

// --- SceneObject ---

bool SceneObject::IsActive() const {
    for (const SceneObject* object = this; object; object = object->parent_)
        if (!object->activeSetting_) return false;
    return true;
}

void SceneObject::SetActive(bool active) {
    activeSetting_ = active;
    RunPendingCreations();
}

void SceneObject::SetParent(SceneObject* parent) {
    for (SceneObject* above = parent; above; above = above->parent_)
        if (above == this) throw InvalidArgumentFailure("An object cannot be its own parent or ancestor.");
    // Only the parent link changes: the transform's local values stay, and with them the pose
    // relative to whatever carries the object now. A rectangle transform derives its local position
    // from its parent's rectangle, so the position is carried over explicitly.
    const Vector3 localPosition = transform_->LocalPosition();
    std::erase(parent_ ? parent_->children_ : engine_->roots_, this);
    parent_ = parent;
    (parent_ ? parent_->children_ : engine_->roots_).push_back(this);
    engine_->SceneChanged();
    transform_->SetLocalPosition(localPosition);
    RunPendingCreations();
}

std::size_t SceneObject::SiblingIndex() const {
    const std::vector<SceneObject*>& siblings = parent_ ? parent_->children_ : engine_->roots_;
    return static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void SceneObject::MoveToLastSibling() {
    std::vector<SceneObject*>& siblings = parent_ ? parent_->children_ : engine_->roots_;
    auto at = std::find(siblings.begin(), siblings.end(), this);
    if (at != siblings.end()) std::rotate(at, at + 1, siblings.end());
    engine_->SceneChanged();
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    component->object_ = this;
    Component& added = *component;
    components_.push_back(std::move(component));
    engine_->SceneChanged();
    Engine::Guarded([&] { added.OnAdded(); });
    if (IsActive() && !added.created_) {
        added.created_ = true;
        Engine::Guarded([&] { added.OnCreate(); });
    }
}

void SceneObject::RunPendingCreations() {
    if (!IsActive()) return;
    // Indexes, not iterators: a creation call may add components or children.
    for (std::size_t i = 0; i < components_.size() && IsActive(); ++i) {
        Component& component = *components_[i];
        if (component.created_) continue;
        component.created_ = true;
        Engine::Guarded([&] { component.OnCreate(); });
    }
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->RunPendingCreations();
}

// --- Engine ---

void Engine::SceneChanged() {
    // One count for every engine of the process, so that a version is never seen twice, not even
    // from an engine made later at the same address.
    static std::uint64_t versions = 0;
    sceneVersion_ = ++versions;
}

template <class Call>
void Engine::Guarded(Call&& call) {
    try {
        call();
    } catch (...) {
        Log::Exception(std::current_exception());
    }
}

Engine::Engine() : startedAt_(std::chrono::steady_clock::now()) {
    if (current) throw InvalidOperationFailure("Another engine is running.");
    current = this;
    // The HTTP client's progress poll and the worker tasks' publication are the engine's own first
    // pumps, so no host can forget them, and every later pump, per-frame call and routine of a frame
    // sees the same answer from both.
    AddFramePump(&PumpHttpClient);
    AddFramePump(&PublishWorkerCompletions);
}

Engine::~Engine() {
    running_ = false;
    // Teardown calls may create objects; those go too.
    while (!objects_.empty()) {
        for (const auto& object : objects_) object->destroyRequested_ = true;
        DestroyDue();
    }
    routines_.StopAll();
    for (const auto& asset : assets_) asset->EndLife();
    assets_.clear();
    pumps_.clear();
    current = nullptr;
}

Engine& Engine::Current() {
    if (!current) throw InvalidOperationFailure("No engine is running.");
    return *current;
}

double Engine::RealTimeSinceStartup() const {
    if (realTime_) return realTime_();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
}

void Engine::SetRealTimeSource(std::function<double()> source) {
    realTime_ = std::move(source);
}

void Engine::StepFrame(float delta) {
    if (!(delta >= 0) || !std::isfinite(delta))
        throw InvalidArgumentFailure("A frame's delta must be a finite number of seconds, not negative.");
    if (inFrame_) throw InvalidOperationFailure("A frame cannot be stepped from inside a frame.");
    inFrame_ = true;
    const auto stepStart = std::chrono::steady_clock::now();

    ++frame_;
    delta_ = delta;
    time_ += delta;
    routines_.BeginFrame();

    RunFramePumps();
    RunComponentCalls();
    routines_.Step();
    DestroyDue();

    const auto took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - stepStart);
    stepTimes_.frames += 1;
    stepTimes_.last = took;
    stepTimes_.longest = std::max(stepTimes_.longest, took);
    stepTimes_.total += took;
    inFrame_ = false;
}

bool Engine::RunUntil(const std::function<bool()>& done, int framesPerSecond) {
    if (framesPerSecond <= 0) throw InvalidArgumentFailure("The frame rate must be positive.");
    using Clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond));
    auto previousStart = Clock::now() - period;
    auto nextStart = Clock::now();
    while (running_) {
        if (done()) return true;
        const auto start = Clock::now();
        StepFrame(std::chrono::duration<float>(start - previousStart).count());
        previousStart = start;
        // A late frame starts the next one at once, without trying to catch up in a burst.
        nextStart += period;
        const auto now = Clock::now();
        if (nextStart < now)
            nextStart = now;
        else
            std::this_thread::sleep_until(nextStart);
    }
    return false;
}

void Engine::RunFor(double seconds, int framesPerSecond) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    RunUntil([end] { return std::chrono::steady_clock::now() >= end; }, framesPerSecond);
}

Engine::FramePumpId Engine::AddFramePump(std::function<void()> pump) {
    pumps_.push_back({nextPumpId_, std::move(pump)});
    return nextPumpId_++;
}

void Engine::RemoveFramePump(FramePumpId id) {
    // Marked, not erased: the pump may be removed while the pumps run.
    for (FramePump& pump : pumps_)
        if (pump.id == id) pump.removed = true;
}

void Engine::RunFramePumps() {
    for (std::size_t i = 0; i < pumps_.size(); ++i) {
        if (pumps_[i].removed) continue;
        std::function<void()> pump = pumps_[i].pump;  // a copy: the list may grow while it runs
        Guarded(pump);
    }
    std::erase_if(pumps_, [](const FramePump& pump) { return pump.removed; });
}

void Engine::RunComponentCalls() {
    // Counts taken up front: objects and components added during these calls start next frame.
    const std::size_t objectCount = objects_.size();
    // Nothing is freed before the delayed work, so the pointers stay valid through both passes;
    // the state is read again right before each call, as an earlier call may have changed it.
    auto callable = [](const Component& component) {
        return component.created_ && !component.destroyRequested_ && !component.object_->destroyRequested_ &&
               component.IsActiveAndEnabled();
    };
    auto forEachCallable = [&](auto&& call) {
        for (std::size_t i = 0; i < objectCount; ++i) {
            SceneObject& object = *objects_[i];
            const std::size_t componentCount = object.components_.size();
            for (std::size_t j = 0; j < componentCount; ++j)
                if (callable(*object.components_[j])) call(*object.components_[j]);
        }
    };
    std::vector<Component*> starting;
    forEachCallable([&](Component& component) {
        if (!component.started_) starting.push_back(&component);
    });
    for (Component* component : starting) {
        if (component->started_ || !callable(*component)) continue;
        component->started_ = true;
        Guarded([&] { component->OnStart(); });
    }
    forEachCallable([&](Component& component) {
        if (component.started_) Guarded([&] { component.OnFrame(); });
    });
}

void Engine::SetScreenSize(int width, int height) {
    if (width < 1 || height < 1) throw InvalidArgumentFailure("The screen size must be positive.");
    screenWidth_ = width;
    screenHeight_ = height;
}

SceneObject& Engine::CreateObject(std::string name, TransformKind transform) {
    objects_.push_back(std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name))));
    SceneObject& object = *objects_.back();
    roots_.push_back(&object);
    SceneChanged();
    std::unique_ptr<Transform> made(transform == TransformKind::Rectangle ? new RectangleTransform()
                                                                          : new Transform());
    object.transform_ = made.get();
    object.Attach(std::move(made));
    return object;
}

void Engine::Destroy(Asset& asset) {
    asset.destroyRequested_ = true;
}

void Engine::DestroyNow(Asset& asset) {
    asset.EndLife();
    std::erase_if(assets_, [&asset](const std::unique_ptr<Asset>& held) { return held.get() == &asset; });
}

void Engine::Destroy(SceneObject& object) {
    object.destroyRequested_ = true;
}

void Engine::Destroy(SceneObject& object, double delaySeconds) {
    if (!(delaySeconds > 0)) {
        Destroy(object);
        return;
    }
    const double due = time_ + delaySeconds;
    if (!object.destroyAt_ || due < *object.destroyAt_) object.destroyAt_ = due;
}

void Engine::Destroy(Component& component) {
    if (&component == component.object_->transform_)
        throw InvalidOperationFailure("A transform goes only with its object.");
    component.destroyRequested_ = true;
}

void Engine::ChangeScene() {
    for (const auto& object : objects_)
        if (!object->parent_ && !object->keptAcrossSceneChanges_) object->destroyRequested_ = true;
    for (const auto& asset : assets_)
        if (asset->unloadWithScene_) asset->destroyRequested_ = true;
}

void Engine::DestroyDue() {
    auto tearDown = [](Component& component) {
        if (!component.created_ || component.tornDown_) return;
        component.tornDown_ = true;
        Guarded([&] { component.OnTeardown(); });
    };
    auto endComponent = [](Component& component) {
        // Clean-up in a routine's frame may start another routine on the component.
        while (!component.routines_.empty()) component.StopAllRoutines();
        component.EndLife();
    };

    // Teardown calls may ask for more destruction; it is done in the same frame.
    for (;;) {
        // Assets have no calls of their own; those that teardown calls destroy go in the next pass.
        for (const auto& asset : assets_)
            if (asset->destroyRequested_) asset->EndLife();
        std::erase_if(assets_, [](const std::unique_ptr<Asset>& asset) { return asset->destroyRequested_; });

        std::vector<SceneObject*> doomed;
        auto collect = [&doomed](auto& self, SceneObject& object) -> void {
            if (object.dying_) return;
            object.dying_ = true;
            doomed.push_back(&object);
            for (SceneObject* child : object.children_) self(self, *child);
        };
        for (const auto& object : objects_)
            if (object->destroyRequested_ || (object->destroyAt_ && *object->destroyAt_ <= time_))
                collect(collect, *object);
        std::vector<Component*> lone;
        for (const auto& object : objects_)
            if (!object->dying_)
                for (const auto& component : object->components_)
                    if (component->destroyRequested_) lone.push_back(component.get());
        if (doomed.empty() && lone.empty()) return;

        // All teardown calls first, so that each one still sees the others' objects.
        for (SceneObject* object : doomed)
            for (std::size_t i = 0; i < object->components_.size(); ++i) tearDown(*object->components_[i]);
        for (Component* component : lone) tearDown(*component);

        for (SceneObject* object : doomed) {
            for (const auto& component : object->components_) endComponent(*component);
            object->EndLife();
        }
        for (Component* component : lone) endComponent(*component);

        for (SceneObject* object : doomed) {
            if (!object->parent_)
                std::erase(roots_, object);
            else if (!object->parent_->dying_)
                std::erase(object->parent_->children_, object);
        }
        for (Component* component : lone)
            std::erase_if(
                component->object_->components_,
                [component](const std::unique_ptr<Component>& held) { return held.get() == component; });
        std::erase_if(objects_, [](const std::unique_ptr<SceneObject>& object) { return object->dying_; });
        SceneChanged();
    }
}

}  // namespace Quillfen::Boot::Platform
