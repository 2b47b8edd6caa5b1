/*
 * Keeps the process-wide content state and turns catalog files into key lookups and asset loads.
 * Both ways of loading a catalog share one path: a routine has a worker read and parse the file,
 * then its callback adds the catalog to the state before completing the operation's source.
 * Lookups walk that list in order, and LoadAsset passes the location found to the resource
 * manager. Nothing here takes a lock, so the state relies on main-thread use; the worker touches
 * only its own result.
 */
#include "platform/content_system.h"

#include <optional>
#include <vector>

#include "platform/app_folders.h"
#include "platform/engine.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/routine.h"
#include "platform/worker.h"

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
    // Shared by the worker's lambda and this routine, so the result lives as long as either still
    // needs it.
    auto read = std::make_shared<CatalogRead>();
    WorkerTask task = WorkerTask::Start([read, path] {
        read->catalog = Catalog::Parse(ReadContentFile(path, Catalog::MaximumBytes), path);
        return true;
    });
    co_await WaitUntilDone(task);
    // A fault must be ruled out before `read->catalog` is used: when reading or parsing throws,
    // the pointer is still null.
    if (std::exception_ptr fault = task.TakeFault()) {
        done(nullptr, std::make_exception_ptr(
                          ContentFailure("Unable to load catalog " + path + ": " + DescribeException(fault))));
        co_return;
    }
    done(read->catalog, nullptr);
}

void StartCatalogRead(const std::string& path, const CatalogDone& done) {
    try {
        Engine::Current().StartRoutine(ReadCatalogLater(path, done));
    } catch (const InvalidOperationFailure& failure) {
        // Here `done` runs before this function returns, so callers must have their state and
        // handle ready before they call it.
        done(nullptr, std::make_exception_ptr(ContentFailure(std::string("Unable to load catalog ") + path + ": " +
                                                             failure.what())));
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
    // Set before the read starts, because a failed start runs the callback at once and that
    // callback clears it; set afterwards, it would keep later calls waiting on a finished load.
    state.initializing = source;
    OperationHandle handle = source.NewHandle();
    StartCatalogRead(PathJoin(AppFolders::ContentFolder(), BuiltInCatalogPath),
                     [source](std::shared_ptr<const Catalog> catalog, std::exception_ptr failure) {
                         State& current = Get();
                         // Cleared on failure as well, so that the next call starts a new load.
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
        // A failed load leaves the list unchanged; a path loaded twice is listed twice.
        if (catalog) Get().catalogs.push_back(catalog);
        source.Complete(catalog ? std::make_shared<CatalogResource>(catalog) : nullptr, static_cast<bool>(catalog),
                        failure);
    });
    return handle;
}

// Leaves `initialized` as it is, so after a successful start a later Initialize does not bring the
// built-in catalog back.
void ContentSystem::RemoveAllCatalogs() {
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
        failed.Complete(nullptr, false,
                        std::make_exception_ptr(ContentFailure("No catalog holds the key " + std::string(key) + ".")));
        return handle;
    }
    return Manager().ProvideResource(location, type);
}

}  // namespace Quillfen::Boot::Platform
