// The headless engine: the frame loop with its clocks, objects with components, activation,
// parenting, destruction and survival across scene changes, and the routines that run across frames.
//
// The order inside one frame (Engine::StepFrame) is fixed:
//   1. clocks: the frame count, the unscaled frame delta and the unscaled time advance;
//   2. frame pumps, in the order they were added: first the two that the engine adds itself when it
//      is made, the HTTP client's progress poll (PumpHttpClient, platform/system/http.h) and the
//      publication of ended worker tasks (PublishWorkerCompletions, platform/system/worker.h), then
//      the others. Work done off the main thread lands here and nowhere else: an HTTP request or a
//      worker task that has ended by this point reads as done from here on, so what waits for it
//      with WaitUntilDone (a content load, a catalog read, a download's file checks) goes on at
//      step 4 of the same frame, and never inside the call that started the work, whatever the
//      other thread's speed;
//   3. per-frame calls: first the start call of every component that has not started yet, then the
//      per-frame call of every started component; both only for components that are enabled on an
//      object that is active through all its parents, and not on the way to destruction;
//   4. routines: every routine whose wait has passed is resumed once (routine.h);
//   5. delayed work: the objects whose delayed destruction is due and everything asked to be
//      destroyed go together, in creation order: all their teardown calls, then their routines
//      stop, then they are gone (their handles see it). Destruction asked for by a teardown call
//      is done in the same frame.
// Objects and components created during a frame get their start call in the next one. A fault that
// escapes a component's call or a frame pump is logged at exception level and the frame goes on.
//
// Clocks: the unscaled time and the unscaled frame delta are the frame clock: they advance only by
// the delta of each frame step (given by hand in tests, measured in the real-time loop). Real time
// since start-up comes from a separate source, a monotonic clock by default, which tests replace.
//
// Every object has a transform (platform/engine/transform.h), made with it. Its children are kept in sibling
// order, which is also the order in which the user-interface layer draws them (platform/engine/ui.h); root
// objects have a sibling order of their own.
//
// Assets (textures, materials, sound clips) are engine objects outside the scenes: the engine owns
// them, handles see their destruction, and one destroyed at the end of a frame is gone with that
// frame's delayed work.
//
// The screen size is a setting of the headless engine (the runner and tests set it); the
// user-interface layer lays its canvases out on it.
//
// One engine exists at a time; Engine::Current reaches it from code that has no component at hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/failure.h"
#include "platform/engine/routine.h"

namespace Quillfen::Boot::Platform {

class Engine;
class SceneObject;
class Component;
class Transform;

// Something a Handle can watch: its life ends when the engine destroys it.
class Trackable {
public:
    Trackable(const Trackable&) = delete;
    Trackable& operator=(const Trackable&) = delete;

protected:
    Trackable() = default;
    ~Trackable() = default;

private:
    template <class T>
    friend class Handle;
    friend class Engine;
    void EndLife() { life_.reset(); }
    std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

// A reference to an object or component that sees its destruction: Get gives none once it is gone.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(T& target) : target_(&target), life_(static_cast<const Trackable&>(target).life_) {}
    // A handle of a derived type converts to one of its base.
    template <class U>
    requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& other)
        : target_(other.target_), life_(other.life_) {}
    // From a pointer that may be null (none).
    static Handle Of(T* target) { return target ? Handle(*target) : Handle(); }

    T* Get() const { return life_.expired() ? nullptr : target_; }
    bool Exists() const { return !life_.expired(); }
    explicit operator bool() const { return Exists(); }
    // Whether the handle was never given a target, as against one whose target has been destroyed.
    bool IsNone() const { return target_ == nullptr; }
    T* operator->() const {
        if (!Exists()) throw InvalidOperationFailure("The object has been destroyed.");
        return target_;
    }
    T& operator*() const { return *operator->(); }
    // The same living target; every handle whose target is gone (or none) equals every other such.
    template <class U>
    bool operator==(const Handle<U>& other) const {
        return static_cast<const void*>(Get()) == static_cast<const void*>(other.Get());
    }

private:
    template <class U>
    friend class Handle;
    T* target_ = nullptr;
    std::weak_ptr<const bool> life_;
};

// A piece of behaviour on an object. Subclasses override the four engine calls:
// - OnCreate: when the component is added to an object that is active through its parents, or else
//   when the object first becomes so;
// - OnStart: once, in the first frame in which it is enabled and its object active, before the
//   first OnFrame;
// - OnFrame: each frame while it is enabled and its object active;
// - OnTeardown: when it is destroyed (with its object, or alone), if OnCreate ran.
class Component : public Trackable {
public:
    virtual ~Component() = default;

    SceneObject& Object() const { return *object_; }
    Engine& GetEngine() const;
    Transform& GetTransform() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsActiveAndEnabled() const;

    // Another component of the same object, or none.
    template <class T>
    T* FindComponent() const;

    // Starts a routine owned by this component: its first step runs now, and it stops when the
    // component or its object is destroyed. Deactivation neither stops nor pauses it.
    RoutineHandle StartRoutine(Routine& routine);
    RoutineHandle StartRoutine(Routine&& routine) { return StartRoutine(routine); }
    void StopAllRoutines();

protected:
    Component() = default;
    // Right after the component is put on its object, before its creation call and whether or not
    // the object is active: for components that need others beside them (a graphic its renderer).
    virtual void OnAdded() {}
    virtual void OnCreate() {}
    virtual void OnStart() {}
    virtual void OnFrame() {}
    virtual void OnTeardown() {}

private:
    friend class SceneObject;
    friend class Engine;

    SceneObject* object_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool tornDown_ = false;
    bool destroyRequested_ = false;
    std::vector<RoutineHandle> routines_;
};

class SceneObject : public Trackable {
public:
    const std::string& Name() const { return name_; }
    Engine& GetEngine() const { return *engine_; }

    // Adds a component built from `args`; its creation call runs now when the object is active.
    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent takes a Component type");
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *component;
        Attach(std::move(component));
        return added;
    }

    // The first component of type T (or derived from it), or none.
    template <class T>
    T* FindComponent() const {
        for (const auto& component : components_)
            if (T* found = dynamic_cast<T*>(component.get())) return found;
        return nullptr;
    }

    // Every component of type T (or derived from it), in the order they were added.
    template <class T>
    std::vector<T*> FindComponents() const {
        std::vector<T*> found;
        for (const auto& component : components_)
            if (T* typed = dynamic_cast<T*>(component.get())) found.push_back(typed);
        return found;
    }

    // The object's own active setting, and whether it is active through all its parents.
    bool ActiveSetting() const { return activeSetting_; }
    bool IsActive() const;
    void SetActive(bool active);

    // The object's transform: a Transform, or a RectangleTransform for user-interface objects.
    Transform& GetTransform() const { return *transform_; }

    SceneObject* Parent() const { return parent_; }
    // In sibling order: the order in which they were added under this object, changed by
    // MoveToLastSibling.
    const std::vector<SceneObject*>& Children() const { return children_; }
    // Moves the object under `parent` (none: to the scene root), as its last sibling there. The
    // object keeps its local position, rotation and scale, not its world placement. A parent that
    // is the object itself or one of its descendants raises InvalidArgumentFailure.
    void SetParent(SceneObject* parent);
    // The object's place among its siblings (the root objects for a root object), from 0.
    std::size_t SiblingIndex() const;
    // Moves the object to the last place among its siblings, so that it is drawn above them.
    void MoveToLastSibling();

    // Marks the object to survive scene changes. The mark counts on root objects: a scene change
    // keeps every marked root object with all its children, and destroys every other root object
    // with all of its children, marked or not.
    void KeepAcrossSceneChanges() { keptAcrossSceneChanges_ = true; }
    bool IsKeptAcrossSceneChanges() const { return keptAcrossSceneChanges_; }

private:
    friend class Engine;
    friend class Component;
    SceneObject(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}
    void Attach(std::unique_ptr<Component> component);
    // Runs the creation calls that were waiting for the object (and its children) to become active.
    void RunPendingCreations();

    Engine* engine_;
    std::string name_;
    Transform* transform_ = nullptr;  // the first of components_
    bool activeSetting_ = true;
    bool keptAcrossSceneChanges_ = false;
    bool destroyRequested_ = false;
    bool dying_ = false;
    std::optional<double> destroyAt_;  // unscaled time at which a delayed destruction is due
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// An engine object outside the scenes (a texture, a material, a sound clip). The engine owns every
// asset from Engine::AddAsset until it is destroyed; elements hold them by Handle.
class Asset : public Trackable {
public:
    virtual ~Asset() = default;
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // Marks the asset as loaded for the open scene: it is destroyed when that scene closes
    // (Engine::ChangeScene), with the scene's objects.
    void UnloadWithScene() { unloadWithScene_ = true; }
    // Takes the mark back: the asset stays when the open scene closes, and its holder destroys it.
    void KeepAcrossSceneChanges() { unloadWithScene_ = false; }
    bool IsUnloadedWithScene() const { return unloadWithScene_; }

protected:
    Asset() = default;

private:
    friend class Engine;
    std::string name_;
    bool unloadWithScene_ = false;
    bool destroyRequested_ = false;
};

// The kind of transform an object is made with.
enum class TransformKind {
    Plain,      // Transform
    Rectangle,  // RectangleTransform (platform/engine/ui.h), for user-interface objects
};

// How long the frame steps took (the work of StepFrame, not the sleep of the real-time loop).
struct FrameStepTimes {
    std::uint64_t frames = 0;
    std::chrono::nanoseconds last{0};
    std::chrono::nanoseconds longest{0};
    std::chrono::nanoseconds total{0};
};

class Engine {
public:
    Engine();  // InvalidOperationFailure when another engine exists
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine that exists now; InvalidOperationFailure when there is none.
    static Engine& Current();

    // Clocks, in seconds.
    double UnscaledTime() const { return time_; }
    float UnscaledFrameDelta() const { return delta_; }
    double RealTimeSinceStartup() const;
    // Replaces the real-time source (none: the monotonic clock, counted from the engine's creation).
    void SetRealTimeSource(std::function<double()> source);
    // Frames begun so far; 0 before the first frame.
    std::uint64_t FrameCount() const { return frame_; }

    // The app's running flag: set while the app runs; Quit clears it and ends the real-time loop.
    // It is also cleared while the engine shuts down, before its objects are destroyed.
    bool IsRunning() const { return running_; }
    void Quit() { running_ = false; }

    // One frame with the given unscaled delta (seconds, not negative).
    void StepFrame(float delta);
    // The real-time loop: frames at `framesPerSecond`, each with its measured delta, sleeping the
    // rest of each frame. RunUntil checks `done` before every frame and returns true once it holds,
    // false when the app quit first; RunFor runs for `seconds` of wall-clock time or until quit.
    bool RunUntil(const std::function<bool()>& done, int framesPerSecond);
    void RunFor(double seconds, int framesPerSecond);
    const FrameStepTimes& StepTimes() const { return stepTimes_; }
    void ResetStepTimes() { stepTimes_ = {}; }

    // Frame pumps run once per frame, right after the clocks (see the order above).
    using FramePumpId = std::uint64_t;
    FramePumpId AddFramePump(std::function<void()> pump);
    void RemoveFramePump(FramePumpId id);

    // The screen, in pixels: a setting of the headless engine (default 1080 × 1920). Positive
    // sizes only (InvalidArgumentFailure otherwise).
    int ScreenWidth() const { return screenWidth_; }
    int ScreenHeight() const { return screenHeight_; }
    void SetScreenSize(int width, int height);

    // Objects start active, at the scene root as its last sibling, in the open scene.
    SceneObject& CreateObject(std::string name, TransformKind transform = TransformKind::Plain);
    std::size_t ObjectCount() const { return objects_.size(); }
    // The root objects in their sibling order.
    const std::vector<SceneObject*>& RootObjects() const { return roots_; }
    // Changes whenever an object or a component joins or leaves the scene, or an object moves in it
    // (a new parent, a new sibling place), and at no other time; never the same value twice in a
    // process. For readers that keep what they found in the scene from one frame to the next.
    std::uint64_t SceneVersion() const { return sceneVersion_; }

    // Takes an asset over; it lives until it is destroyed (or the engine ends).
    template <class T, class... Args>
    T& AddAsset(Args&&... args) {
        static_assert(std::is_base_of_v<Asset, T>, "AddAsset takes an Asset type");
        auto asset = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *asset;
        assets_.push_back(std::move(asset));
        return added;
    }
    std::size_t AssetCount() const { return assets_.size(); }
    // Destroys an asset at the end of this frame (of the next one when asked between frames), with
    // the frame's other delayed work.
    void Destroy(Asset& asset);
    // Destroys an asset at once: its handles see it gone when this returns.
    void DestroyNow(Asset& asset);
    // Destruction at the end of this frame (at the end of the next one when asked between frames),
    // with all children. With a delay: once the unscaled time has advanced by `delaySeconds` from
    // now, at the end of that frame; the frame clock is used so that the delay follows the frames
    // the player sees and tests step it by hand. The earliest request wins.
    void Destroy(SceneObject& object);
    void Destroy(SceneObject& object, double delaySeconds);
    // A transform goes only with its object: InvalidOperationFailure.
    void Destroy(Component& component);
    // Closes the open scene: every root object not kept across scene changes is destroyed, with
    // its children, at the end of this frame (as Destroy), and so is every asset loaded for the
    // scene (Asset::UnloadWithScene). Objects created afterwards belong to the next scene.
    void ChangeScene();

    // A routine owned by the engine itself, not tied to any component; it stops with the engine.
    RoutineHandle StartRoutine(Routine& routine) { return routines_.Start(routine); }
    RoutineHandle StartRoutine(Routine&& routine) { return routines_.Start(routine); }

private:
    void RunComponentCalls();
    void RunFramePumps();
    void DestroyDue();
    void SceneChanged();
    template <class Call>
    static void Guarded(Call&& call);

    struct FramePump {
        FramePumpId id;
        std::function<void()> pump;
        bool removed = false;
    };

    bool running_ = true;
    bool inFrame_ = false;
    std::uint64_t frame_ = 0;
    double time_ = 0;
    float delta_ = 0;
    std::function<double()> realTime_;
    std::chrono::steady_clock::time_point startedAt_;
    FrameStepTimes stepTimes_;
    FramePumpId nextPumpId_ = 1;
    std::vector<FramePump> pumps_;
    std::vector<std::unique_ptr<SceneObject>> objects_;  // in creation order
    std::vector<SceneObject*> roots_;                    // in sibling order
    std::uint64_t sceneVersion_ = 0;
    std::vector<std::unique_ptr<Asset>> assets_;
    int screenWidth_ = 1080;
    int screenHeight_ = 1920;
    RoutineScheduler routines_;

    friend class Component;
    friend class SceneObject;
};

template <class T>
T* Component::FindComponent() const {
    return object_->FindComponent<T>();
}

}  // namespace Quillfen::Boot::Platform
