// The content system: the process-wide resource manager, the loaded catalogs, and loads by key.
//
// Initialize loads the built-in catalog, BuiltInCatalogPath inside the app's content folder, as an
// asynchronous operation: the file is read and parsed on a worker thread and the handle completes in
// a later frame. Further catalogs are loaded from a file path the same way (a patch's catalog), and
// RemoveAllCatalogs drops every loaded catalog, the built-in one among them. A key is looked up in
// the loaded catalogs in the order they loaded; the first that holds it gives its location.
//
// Handles of initialisation and catalog loads are not released automatically: their caller releases
// them. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asset_types.h"
#include "platform/catalog.h"
#include "platform/resource_manager.h"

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
