// The content system: the process-wide resource manager, the loaded catalogs, and loads by key.
//
// Initialize loads the built-in catalog, BuiltInCatalogPath inside the app's content folder, as an
// asynchronous operation: the file is read and parsed on a worker thread and the handle completes in
// a later frame. Further catalogs are loaded from a file path the same way (a patch's catalog), and
// RemoveAllCatalogs drops every loaded catalog, the built-in one among them. A key is looked up in
// the loaded catalogs in the order they loaded; the first that holds it gives its location.
//
// Handles of initialisation and catalog loads are not released automatically: their caller releases
// them.
//
// Scene loads by key (LoadScene) replace the open scene (single mode): the open scene's objects go,
// those kept across scene changes stay. Each root object of a built scene carries a small watch
// component that tells the load when its scene is gone. What happens at the end of a scene load that
// activates on load, in this order:
//   1. the scene asset has loaded (with its bundle): in a later frame, or within the call inside a
//      synchronous-load scope;
//   2. in that same step the open scene is closed (Engine::ChangeScene: its root objects that are
//      not kept across scene changes, and the assets loaded for it, are marked for destruction) and
//      the new scene is built: every field of its objects set, then their creation calls;
//   3. at the end of that frame the old scene's objects get their teardown calls and are destroyed
//      (when step 2 ran between frames, as inside a scope opened outside any frame, that is the end
//      of the next frame, after the new scene's start calls);
//   4. at the frame-pump step of the first frame after that, before any per-frame call (so before
//      the new scene's start calls), the load completes: `completed` runs with Succeeded, then the
//      callbacks added to the handle.
// So a caller that runs code in `completed` (the boot driver's initializers) finds the new scene
// built and the old one gone. A load that fails before step 2 (no such key, a bundle or scene that
// does not load) completes as failed in the step its asset load failed, and the open scene stays; a
// scene that fails to build in step 2 completes as failed there, with the open scene already closed
// and nothing of the new one left.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/asset_types.h"
#include "platform/content/catalog.h"
#include "platform/content/resource_manager.h"
#include "platform/engine/scene_format.h"

namespace Quillfen::Boot::Testing {
struct ContentSystemAccess;
}

namespace Quillfen::Boot::Platform {

// What a successful catalog load gives.
class CatalogResource : public Resource {
public:
    explicit CatalogResource(std::shared_ptr<const Catalog> catalog) : catalog_(std::move(catalog)) {}
    const std::shared_ptr<const Catalog>& Get() const { return catalog_; }

private:
    std::shared_ptr<const Catalog> catalog_;
};

class SceneInstance;
struct SceneLoad;

struct SceneLoadOptions {
    // False: the scene is loaded, and the load completes, without building it; SceneInstance::Activate
    // builds it later (steps 2 to 4 above, without a second completion).
    bool activateOnLoad = true;
    // Kept with the load for the caller's ordering; each load runs on its own worker here, so there
    // is no queue for it to order.
    int priority = 0;
    // True: once every root object of the built scene is destroyed (a later scene load closed it),
    // the content system releases the load's handle (the caller must not), and with it the scene's
    // bundle. False: the caller releases it.
    bool releaseOnUnload = true;
};

// Called once when a scene load completes, with its status and its failure (none on success).
using SceneLoaded = std::function<void(OperationStatus status, std::exception_ptr failure)>;

// What a successful scene load gives.
class SceneInstance : public Resource {
public:
    bool IsActivated() const { return activated_; }
    // The built scene's objects (none before activation).
    const LoadedScene& Scene() const { return scene_; }
    // Builds a scene loaded without activation; does nothing once activated or released.
    void Activate();
    // False once the scene was built and every one of its root objects is gone.
    bool Exists() const override;
    int Priority() const { return priority_; }

private:
    friend struct SceneLoad;
    std::weak_ptr<SceneLoad> load_;
    LoadedScene scene_;
    bool activated_ = false;
    int priority_ = 0;
};

class ContentSystem {
public:
    ContentSystem() = delete;

    static constexpr std::string_view BuiltInCatalogPath = "aa/catalog.json";

    // Starts the content system: loads the built-in catalog. Once it has succeeded, a new call
    // succeeds at once without loading it again; while one runs, a new call waits for the same load.
    static OperationHandle Initialize();
    static bool IsInitialized();

    // Loads the catalog file at `path` (a plain path or a content location) and adds it after the
    // catalogs loaded before it.
    static OperationHandle LoadCatalog(const std::string& path);
    static void RemoveAllCatalogs();
    static std::size_t CatalogCount();

    static ResourceManager& Manager();
    // The id-rewrite hook of the manager (see ResourceManager::SetIdTransform).
    static void SetIdTransform(ResourceManager::IdTransform transform);

    // The location of `key` in the loaded catalogs, or none.
    static LocationPtr Locate(std::string_view key);
    // Loads what `key` names as `type`; a key no catalog holds fails at once.
    static OperationHandle LoadAsset(std::string_view key, const AssetType& type);
    // Loads the scene that `key` names (a "Scene" asset) and, by `options`, builds it in place of the
    // open scene (see the top of this file). `completed` is called once, also when the load fails;
    // it must not hold what the scene change destroys.
    static OperationHandle LoadScene(std::string_view key, SceneLoadOptions options,
                                     SceneLoaded completed = {});

private:
    friend struct Testing::ContentSystemAccess;
    struct State {
        std::unique_ptr<ResourceManager> manager = std::make_unique<ResourceManager>();
        std::vector<std::shared_ptr<const Catalog>> catalogs;
        bool initialized = false;
        std::optional<CompletionSource> initializing;
    };
    static State& Get();
};

}  // namespace Quillfen::Boot::Platform
