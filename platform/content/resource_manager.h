// The resource manager: it turns a resource location into a loaded resource through an ordered list
// of providers, with reference counting, dependencies and operation handles.
//
// How a load runs (ResourceManager::ProvideResource):
//   1. A location already being loaded or loaded with the same provider id, internal id, requested
//      type and dependencies shares that operation: its reference count goes up and the caller gets
//      a handle to it.
//   2. Otherwise the location's dependencies are loaded first, each as a load of its own that the new
//      operation holds a reference to.
//   3. As soon as the last dependency is done (at once when there are none, or when they completed
//      within their own loads), the provider whose id the location names is looked up in the list and
//      asked to provide. A failed dependency fails the operation with the dependency's failure, and
//      the provider is not asked.
//   4. The provider completes the request, within its call or in a later frame; the handle's
//      completion callbacks run then.
// So a load whose providers all complete within their calls is done before ProvideResource returns.
//
// Releasing a handle gives its reference back; when the last one goes, the provider's Release gets
// the result (a bundle provider unloads the bundle), and the dependencies are released in turn. A
// request released before its provider completes is released as soon as it completes.
//
// The stock providers (BundleProvider, BundleAssetProvider) read and decode on a worker thread, so no
// frame waits for a file, and complete through a routine on the running engine at the routine step
// of the frame in which the worker's end is published (platform/engine/engine.h): always a later
// frame, never within the provider's call, however fast the worker is.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/asset_types.h"
#include "platform/content/catalog.h"
#include "platform/content/content_bundle.h"
#include "platform/system/async_operation.h"

namespace Quillfen::Boot::Testing {
struct ContentSystemAccess;
}

namespace Quillfen::Boot::Platform {

class ResourceManager;
struct ContentOperation;

enum class OperationStatus { None, Succeeded, Failed };

// What a failed content load reports through its handle.
class ContentFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure's full text form: "<kind>: <message>" ("ContentFailure" for the loads' own failures, the
// platform kind's short name for a platform failure), empty for none.
std::string DescribeContentFailure(const std::exception_ptr& failure);

// The caller's handle to an operation: status, result, failure, completion callbacks, and one
// reference that is given back only by Release (never by the handle's destruction). Copies share
// that one reference.
class OperationHandle final : public AsyncOperation {
public:
    OperationHandle() = default;

    // False for an empty handle and once released.
    bool IsValid() const;
    // Done (succeeded or failed); a released or empty handle counts as done so that no wait hangs.
    bool IsDone() const override;
    // The status, result and failure of a valid handle; InvalidOperationFailure once released.
    OperationStatus Status() const;
    std::shared_ptr<Resource> Result() const;
    template <class T>
    std::shared_ptr<T> ResultAs() const {
        return std::dynamic_pointer_cast<T>(Result());
    }
    std::exception_ptr Failure() const;
    // The failure's message alone, empty for none.
    std::string FailureMessage() const;
    // Runs `callback` once when the operation completes, or at once when it is done already. A fault
    // that escapes it is logged at exception level.
    void OnCompleted(std::function<void(const OperationHandle&)> callback) const;
    // Gives the handle's reference back; InvalidOperationFailure when it was released already.
    void Release() const;

    struct Record;

private:
    friend class ResourceManager;
    friend class CompletionSource;
    explicit OperationHandle(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    const ContentOperation& Operation() const;
    std::shared_ptr<Record> record_;
};

// An operation that its maker completes itself (initialisation, catalog loads, scene loads).
class CompletionSource {
public:
    CompletionSource();
    // A new handle with a reference of its own.
    OperationHandle NewHandle() const;
    // Completes once; later calls do nothing. A success without a result and a failure without a
    // reason are allowed.
    void Complete(std::shared_ptr<Resource> result, bool succeeded, std::exception_ptr failure) const;
    bool IsCompleted() const;
    // Runs once when the last handle is released (at once when that has happened).
    void OnReleased(std::function<void()> released) const;
    // Keeps `state` alive until the last handle is released.
    void KeepUntilReleased(std::shared_ptr<void> state) const;

private:
    std::shared_ptr<ContentOperation> operation_;
};

// A provider's view of one request.
class ProvideHandle {
public:
    // The location being loaded; none for a request without one.
    const LocationPtr& Location() const;
    const AssetType& RequestedType() const;
    ResourceManager& Manager() const;
    // Whether the provider is asked inside the ProvideResource call that started the load (its
    // dependencies were done at once), as against later, when its last dependency completed.
    bool WithinStartingCall() const;
    // Appends the results of the location's dependencies, in their order, to `results`.
    void GetDependencies(std::vector<std::shared_ptr<Resource>>& results) const;
    // Completes the request; within the provider's call or later. A second completion raises
    // InvalidOperationFailure. A failure without a reason gets a generic one.
    void Complete(std::shared_ptr<Resource> result, bool succeeded, std::exception_ptr failure) const;

private:
    friend class ResourceManager;
    ProvideHandle(std::shared_ptr<ContentOperation> operation, ResourceManager& manager)
        : operation_(std::move(operation)), manager_(&manager) {}
    std::shared_ptr<ContentOperation> operation_;
    ResourceManager* manager_;
};

class ResourceProvider {
public:
    virtual ~ResourceProvider() = default;
    const std::string& ProviderId() const { return providerId_; }
    virtual void Provide(const ProvideHandle& handle) = 0;
    // Called once the last reference to a loaded result is given back. The default does nothing.
    virtual void Release(const ResourceLocation& location, const std::shared_ptr<Resource>& asset);

protected:
    explicit ResourceProvider(std::string providerId) : providerId_(std::move(providerId)) {}
    void SetProviderId(std::string providerId) { providerId_ = std::move(providerId); }

private:
    std::string providerId_;
};

// The loaded-bundle resource that a bundle provider gives and a bundle-asset provider reads from.
class LoadedBundle : public Resource {
public:
    // The loaded bundle; none when there is none.
    virtual std::shared_ptr<ContentBundle> Bundle() const = 0;
};

// The stock bundle provider: loads a bundle file (the transformed internal id) with the CRC of the
// location's bundle request options (0 without them) on a worker thread, and completes in a later
// frame. Releasing a bundle unloads it asynchronously: the unload is entered in the process-wide
// table of bundles still unloading under the location's internal id and is done one frame later,
// when the bundle and its objects are destroyed. A new load of a location whose unload is pending
// waits for it.
class BundleProvider : public ResourceProvider {
public:
    static constexpr std::string_view StockId = "BundleProvider";

    class UnloadOperation final : public AsyncOperation {
    public:
        bool IsDone() const override { return done_; }

    private:
        friend class BundleProvider;
        bool done_ = false;
    };

    BundleProvider() : ResourceProvider(std::string(StockId)) {}
    void Provide(const ProvideHandle& handle) override;
    void Release(const ResourceLocation& location, const std::shared_ptr<Resource>& asset) override;

    // The unload still running for a location's internal id, or none.
    static std::shared_ptr<const UnloadOperation> FindUnloading(std::string_view internalId);
    static std::size_t UnloadingCount();

private:
    friend struct Testing::ContentSystemAccess;
    using UnloadTable = std::map<std::string, std::shared_ptr<UnloadOperation>, std::less<>>;
    static UnloadTable& Unloading();
};

// The stock bundle-asset provider: loads an asset (the transformed internal id) from the first
// loaded bundle among the request's dependencies, decoding on a worker thread and completing in a
// later frame. By the requested type: an array or a list of T gives the asset with its sub-assets
// of type T; an id "main[sub]" gives the sub-object named "sub" (exact letter case) of the asset
// "main" that is of the requested type; any other id gives the asset when it is of the requested
// type or derived from it.
class BundleAssetProvider : public ResourceProvider {
public:
    static constexpr std::string_view StockId = "BundleAssetProvider";

    BundleAssetProvider() : ResourceProvider(std::string(StockId)) {}
    void Provide(const ProvideHandle& handle) override;

    // The rules every bundle-asset provider follows, whether it loads later or at once, so that a
    // provider put in the stock one's place decides and fails as it does.
    //
    // The bundle the request reads from: that of the first loaded-bundle resource among its
    // dependencies (later ones are not looked at), none when there is no such resource or its bundle
    // is gone or unloaded.
    static std::shared_ptr<ContentBundle> DependentBundle(const ProvideHandle& handle);
    // The asset among an asset's loaded objects (the asset, then its sub-assets), by the requested
    // type and sub-object name as described above; none when nothing fits.
    static std::shared_ptr<Resource> Choose(
        const std::optional<std::vector<std::shared_ptr<LoadedAsset>>>& objects, const AssetType& type,
        bool split, const std::string& subObjectName);
    // Completes the request as failed for want of a loaded bundle, or of an asset that fits.
    static void FailWithoutBundle(const ProvideHandle& handle);
    static void FailWithoutAsset(const ProvideHandle& handle);
};

class ResourceManager {
public:
    // A function from a location to the id to load in its place.
    using IdTransform = std::function<std::string(const ResourceLocation&)>;

    // The list starts with the stock bundle provider and the stock bundle-asset provider.
    ResourceManager();
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The provider list: counted, read and written by index (a write replaces that entry in place),
    // added to at its end. An entry may be empty. Locations find their provider by id at load time.
    std::size_t ProviderCount() const { return providers_.size(); }
    std::shared_ptr<ResourceProvider> Provider(std::size_t index) const;
    void SetProvider(std::size_t index, std::shared_ptr<ResourceProvider> provider);
    void AddProvider(std::shared_ptr<ResourceProvider> provider);

    // The id-rewrite hook, applied to every location loaded (none: ids stay as they are).
    void SetIdTransform(IdTransform transform) { transform_ = std::move(transform); }
    // The id to load for `location`: the hook's answer, or the internal id.
    std::string TransformInternalId(const ResourceLocation& location) const;

    // Loads `location` as `type` (see the top of this file).
    OperationHandle ProvideResource(const LocationPtr& location, const AssetType& type);

    // Operations loading or loaded and not yet released.
    std::size_t OperationCount() const { return operations_.size(); }

private:
    friend struct ContentOperation;
    void StartProvide(const std::shared_ptr<ContentOperation>& operation);

    std::vector<std::shared_ptr<ResourceProvider>> providers_;
    IdTransform transform_;
    std::map<std::string, std::weak_ptr<ContentOperation>, std::less<>> operations_;
    // Cleared when the manager goes, so that operations that outlive it do not reach it.
    std::shared_ptr<ResourceManager*> self_;
};

}  // namespace Quillfen::Boot::Platform
