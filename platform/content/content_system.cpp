/*
 * Turns catalog paths and keys into asynchronous operations, and builds a loaded scene in place of
 * the open one. Catalogs parse on a worker and join one process-wide list; a key is looked up
 * there, and its location goes to the resource manager. A scene load chains three steps: the asset
 * load calls AssetLoaded, Build closes the old scene and builds the new one, and a frame pump
 * completes the operation when the old roots are gone. The operation owns the SceneLoad, and the
 * watch on each new root counts down to the release.
 */
#include "platform/content/content_system.h"

#include <optional>
#include <vector>

#include "platform/content/content_assets.h"
#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/engine/routine.h"
#include "platform/system/app_folders.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/worker.h"

namespace Quillfen::Boot::Platform {

ContentSystem::State& ContentSystem::Get() {
    static State state;
    return state;
}

namespace {

using CatalogDone = std::function<void(std::shared_ptr<const Catalog> catalog, std::exception_ptr failure)>;

struct CatalogRead {
    std::shared_ptr<const Catalog> catalog;
};

// Reads and parses on a worker, so that a large catalog costs no frame; `done` runs on the main
// thread in a later frame.
Routine ReadCatalogLater(std::string path, CatalogDone done) {
    // The worker's function holds its own reference, so it still writes to live memory if this
    // routine is stopped during the wait.
    auto read = std::make_shared<CatalogRead>();
    WorkerTask task = WorkerTask::Start([read, path] {
        read->catalog = Catalog::Parse(ReadContentFile(path, Catalog::MaximumBytes), path);
        return true;
    });
    co_await WaitUntilDone(task);
    if (std::exception_ptr fault = task.TakeFault()) {
        done(nullptr, std::make_exception_ptr(ContentFailure("Unable to load catalog " + path + ": " +
                                                             DescribeException(fault))));
        co_return;
    }
    done(read->catalog, nullptr);
}

// With no engine running there is no routine to start, and `done` then gets its failure within
// this call, so callers must have their state ready first.
void StartCatalogRead(const std::string& path, const CatalogDone& done) {
    try {
        Engine::Current().StartRoutine(ReadCatalogLater(path, done));
    } catch (const InvalidOperationFailure& failure) {
        done(nullptr, std::make_exception_ptr(ContentFailure(std::string("Unable to load catalog ") + path +
                                                             ": " + failure.what())));
    }
}

}  // namespace

OperationHandle ContentSystem::Initialize() {
    State& state = Get();
    if (state.initialized) {
        CompletionSource done;
        OperationHandle handle = done.NewHandle();
        done.Complete(nullptr, true, nullptr);
        return handle;
    }
    if (state.initializing) return state.initializing->NewHandle();

    CompletionSource source;
    // Set before the read starts: without an engine the callback runs inside StartCatalogRead and
    // clears it, and setting it afterwards would leave later calls waiting on a finished load.
    state.initializing = source;
    OperationHandle handle = source.NewHandle();
    StartCatalogRead(PathJoin(AppFolders::ContentFolder(), BuiltInCatalogPath),
                     [source](std::shared_ptr<const Catalog> catalog, std::exception_ptr failure) {
                         State& current = Get();
                         // Cleared before Complete runs the callbacks, so one that calls
                         // Initialize again after a failure starts a new read instead of joining
                         // this finished one. The captured source keeps the operation alive.
                         current.initializing.reset();
                         if (catalog) {
                             current.catalogs.push_back(catalog);
                             current.initialized = true;
                         }
                         source.Complete(catalog ? std::make_shared<CatalogResource>(catalog) : nullptr,
                                         static_cast<bool>(catalog), failure);
                     });
    return handle;
}

bool ContentSystem::IsInitialized() {
    return Get().initialized;
}

OperationHandle ContentSystem::LoadCatalog(const std::string& path) {
    CompletionSource source;
    OperationHandle handle = source.NewHandle();
    StartCatalogRead(path, [source](std::shared_ptr<const Catalog> catalog, std::exception_ptr failure) {
        // Added when its read ends, not when it was asked for: if A and then B are requested and
        // B's read ends first, B is searched before A.
        if (catalog) Get().catalogs.push_back(catalog);
        source.Complete(catalog ? std::make_shared<CatalogResource>(catalog) : nullptr,
                        static_cast<bool>(catalog), failure);
    });
    return handle;
}

void ContentSystem::RemoveAllCatalogs() {
    // `initialized` stays true, so a later Initialize succeeds at once and does not bring the
    // built-in catalog back.
    Get().catalogs.clear();
}

std::size_t ContentSystem::CatalogCount() {
    return Get().catalogs.size();
}

ResourceManager& ContentSystem::Manager() {
    return *Get().manager;
}

void ContentSystem::SetIdTransform(ResourceManager::IdTransform transform) {
    Manager().SetIdTransform(std::move(transform));
}

LocationPtr ContentSystem::Locate(std::string_view key) {
    for (const auto& catalog : Get().catalogs)
        if (LocationPtr location = catalog->Locate(key)) return location;
    return nullptr;
}

OperationHandle ContentSystem::LoadAsset(std::string_view key, const AssetType& type) {
    LocationPtr location = Locate(key);
    if (!location) {
        CompletionSource failed;
        OperationHandle handle = failed.NewHandle();
        failed.Complete(
            nullptr, false,
            std::make_exception_ptr(ContentFailure("No catalog holds the key " + std::string(key) + ".")));
        return handle;
    }
    return Manager().ProvideResource(location, type);
}

// --- Scene loads ---

// The state of one scene load. The scene operation keeps it until its last handle is released;
// everything else (the asset load's callback, the frame pump, the root watches, the instance) holds
// it weakly, so that nothing outlives the load's release.
struct SceneLoad : std::enable_shared_from_this<SceneLoad> {
    CompletionSource source;
    OperationHandle caller;  // a copy of the caller's handle, for the release on unload
    OperationHandle asset;
    SceneLoadOptions options;
    std::shared_ptr<SceneInstance> instance;
    std::vector<Handle<SceneObject>> closing;  // the old scene's roots, until they are gone
    Engine* engine = nullptr;
    Engine::FramePumpId pump = 0;
    int liveRoots = 0;

    void AssetLoaded();
    void Build();
    void RootGone();
};

namespace {

// Sits on each root object of a built scene; its end (with its object, also when the engine ends)
// tells the load, so the load is released however its scene goes.
class SceneRootWatch final : public Component {
public:
    explicit SceneRootWatch(std::weak_ptr<SceneLoad> load) : load_(std::move(load)) {}
    ~SceneRootWatch() override {
        try {
            if (std::shared_ptr<SceneLoad> load = load_.lock()) load->RootGone();
        } catch (...) {
            Log::Exception(std::current_exception());
        }
    }

private:
    std::weak_ptr<SceneLoad> load_;
};

}  // namespace

void SceneLoad::AssetLoaded() {
    if (asset.Status() != OperationStatus::Succeeded) {
        source.Complete(nullptr, false, asset.Failure());
        return;
    }
    instance = std::make_shared<SceneInstance>();
    instance->load_ = weak_from_this();
    instance->priority_ = options.priority;
    if (options.activateOnLoad)
        Build();
    else
        source.Complete(instance, true, nullptr);
}

// Runs from AssetLoaded or, later, from SceneInstance::Activate. In the second case the source has
// completed already, and its Complete ignores the second call.
void SceneLoad::Build() {
    auto scene = asset.ResultAs<SceneAsset>();
    try {
        if (!scene) throw InvalidOperationFailure("The scene asset is gone.");
        engine = &Engine::Current();
        // Collected before the new scene is built, so its roots are not in the list; otherwise the
        // pump below would wait for the very scene it is to announce.
        closing.clear();
        for (SceneObject* root : engine->RootObjects())
            if (!root->IsKeptAcrossSceneChanges()) closing.emplace_back(*root);
        engine->ChangeScene();
        instance->scene_ = scene->Build(*engine);
        instance->activated_ = true;
    } catch (...) {
        source.Complete(nullptr, false, std::current_exception());
        return;
    }
    std::weak_ptr<SceneLoad> weak = weak_from_this();
    for (const Handle<SceneObject>& root : instance->scene_.Roots())
        if (SceneObject* object = root.Get()) {
            object->AddComponent<SceneRootWatch>(weak);
            ++liveRoots;
        }
    // Each frame this looks for an old root that still exists and, at the first one, waits for
    // another frame. The pump is removed before Complete, and the local pointer keeps the load
    // alive, because a callback may release the handle and so drop the load.
    pump = engine->AddFramePump([weak] {
        std::shared_ptr<SceneLoad> load = weak.lock();
        if (!load) return;
        for (const Handle<SceneObject>& old : load->closing)
            if (old.Exists()) return;
        load->engine->RemoveFramePump(load->pump);
        load->closing.clear();
        load->source.Complete(load->instance, true, nullptr);
    });
}

void SceneLoad::RootGone() {
    // With three roots the first two calls leave 2 and 1 and return; the third leaves 0 and goes
    // on.
    if (--liveRoots > 0) return;
    // After the load is released the pump could only return early and would never remove itself,
    // so it is removed here while its id is known.
    if (engine && !source.IsCompleted()) engine->RemoveFramePump(pump);
    // `caller` shares its record with the handle the caller got, so this release ends both, and a
    // handle released earlier fails the IsValid test.
    if (options.releaseOnUnload && caller.IsValid()) caller.Release();
}

void SceneInstance::Activate() {
    std::shared_ptr<SceneLoad> load = load_.lock();
    if (!load || activated_) return;
    load->Build();
}

bool SceneInstance::Exists() const {
    if (!activated_) return true;
    for (const Handle<SceneObject>& root : scene_.Roots())
        if (root.Exists()) return true;
    return false;
}

OperationHandle ContentSystem::LoadScene(std::string_view key, SceneLoadOptions options,
                                         SceneLoaded completed) {
    auto load = std::make_shared<SceneLoad>();
    load->options = options;
    OperationHandle handle = load->source.NewHandle();
    load->caller = handle;
    // The operation and the load hold each other from here; the last release breaks the ring by
    // dropping the kept state.
    load->source.KeepUntilReleased(load);
    if (completed)
        handle.OnCompleted([completed = std::move(completed)](const OperationHandle& done) {
            completed(done.Status(), done.Failure());
        });
    // The scene's own reference to its asset goes when the load is released.
    std::weak_ptr<SceneLoad> weak = load;
    load->source.OnReleased([weak] {
        std::shared_ptr<SceneLoad> released = weak.lock();
        if (released && released->asset.IsValid()) released->asset.Release();
    });
    // Stored before the callback is added: a load that is done already calls AssetLoaded at once,
    // and that reads `asset`.
    load->asset = LoadAsset(key, AssetTypes::Scene());
    load->asset.OnCompleted([weak](const OperationHandle&) {
        if (std::shared_ptr<SceneLoad> loading = weak.lock()) loading->AssetLoaded();
    });
    return handle;
}

}  // namespace Quillfen::Boot::Platform
