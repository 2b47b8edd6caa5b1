/*
 * Shares, counts and completes load operations, and holds the two stock providers, for bundles and
 * for the assets inside them. ProvideResource finds or makes one operation for equal locations,
 * provides its dependencies first, and StartProvide then hands it to the provider with the
 * matching id. The provider ends it through ProvideHandle::Complete, which reaches Finish and runs
 * the callbacks. Handles and dependent operations hold counted references; when GiveBack drops the
 * last, the result returns to its provider and the dependencies follow. A released bundle unloads
 * a frame later, and a new load of its id waits for that.
 */
#include "platform/content/resource_manager.h"

#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/engine/routine.h"
#include "platform/system/log.h"
#include "platform/system/worker.h"

namespace Quillfen::Boot::Platform {

// The shared state of one operation. Its references are those of the handles given out and those
// held by the operations that depend on it.
struct ContentOperation {
    // Points to the manager's own pointer, which its destructor sets to null, so an operation that
    // outlives its manager can tell.
    std::weak_ptr<ResourceManager*> manager;
    // Empty for operations that are not in the manager's table, such as those of a
    // CompletionSource; Forget then does nothing.
    std::string key;
    LocationPtr location;
    const AssetType* type = &AssetTypes::Object();
    std::shared_ptr<ResourceProvider> provider;
    int references = 0;
    // Set just before the provider is called; a result is given back only to a provider that was
    // asked for it.
    bool provided = false;
    bool starting = false;  // inside the ProvideResource call that made it
    // The last reference is gone. This can come before or after `done`; whichever comes second
    // gives the result back.
    bool releasedAll = false;
    bool done = false;
    OperationStatus status = OperationStatus::None;
    std::shared_ptr<Resource> result;
    std::exception_ptr failure;
    std::vector<std::function<void()>> onDone;
    std::vector<std::shared_ptr<ContentOperation>> dependencies;
    std::size_t pendingDependencies = 0;
    std::vector<std::function<void()>> onReleased;
    std::shared_ptr<void> kept;

    // Takes the operation out of its manager's table, so that a new load starts afresh.
    void Forget() {
        std::shared_ptr<ResourceManager*> owner = manager.lock();
        if (!owner || !*owner || key.empty()) return;
        auto& table = (*owner)->operations_;
        auto found = table.find(key);
        // A newer load under the same key (this one released meanwhile) keeps its entry.
        if (found != table.end() && (found->second.expired() || found->second.lock().get() == this))
            table.erase(found);
    }
};

// One for each handle given out, shared by that handle's copies. Two NewHandle calls and a copy of
// the first make 2 references, and releasing either copy ends both.
struct OperationHandle::Record {
    std::shared_ptr<ContentOperation> operation;
    bool released = false;
};

namespace {

template <class Call>
void Guarded(Call&& call) {
    try {
        call();
    } catch (...) {
        Log::Exception(std::current_exception());
    }
}

void ReleaseResult(ContentOperation& operation) {
    std::shared_ptr<Resource> result = std::move(operation.result);
    if (operation.provided && operation.provider && operation.status == OperationStatus::Succeeded)
        Guarded([&] { operation.provider->Release(*operation.location, result); });
}

// Example: two assets from one bundle hold 2 references on the bundle's operation. Releasing the
// first asset leaves 1 and stops there; releasing the second leaves 0, and the bundle goes back to
// its provider.
void GiveBack(const std::shared_ptr<ContentOperation>& operation) {
    if (--operation->references > 0) return;
    operation->releasedAll = true;
    // Done before the provider and the callbacks run, so that a load they start under the same key
    // makes a new operation instead of reviving this one.
    operation->Forget();
    if (operation->done) ReleaseResult(*operation);
    std::vector<std::shared_ptr<ContentOperation>> dependencies = std::move(operation->dependencies);
    // Comes after the operation's own result, so that a result goes back while what it was loaded
    // from is still held.
    for (const auto& dependency : dependencies) GiveBack(dependency);
    std::vector<std::function<void()>> released = std::move(operation->onReleased);
    for (auto& call : released) Guarded(call);
    // Dropped last, because the calls above may reach this state through weak pointers, as a scene
    // load's does.
    operation->kept.reset();
}

void Finish(const std::shared_ptr<ContentOperation>& operation, std::shared_ptr<Resource> result,
            bool succeeded, std::exception_ptr failure) {
    if (operation->done) throw InvalidOperationFailure("The operation has completed already.");
    // All state is set before the callbacks run, since they read it through their handles.
    operation->done = true;
    operation->status = succeeded ? OperationStatus::Succeeded : OperationStatus::Failed;
    if (succeeded) {
        operation->result = std::move(result);
    } else {
        operation->failure =
            failure ? failure : std::make_exception_ptr(ContentFailure("The load failed without a reason."));
    }
    // Released while it ran: nobody waits for the result any more, so it goes back at once.
    if (operation->releasedAll) {
        ReleaseResult(*operation);
        return;
    }
    // Taken out of the operation first: a callback that adds another finds `done` set and has it
    // run at once, so the list being walked does not change.
    std::vector<std::function<void()>> callbacks = std::move(operation->onDone);
    for (auto& call : callbacks) Guarded(call);
}

// Loads of equal locations share one operation: same provider, id, requested type and dependencies.
std::string OperationKey(const ResourceLocation& location, const AssetType& type) {
    // With provider P, id a, type T and no dependencies, the parts P, a, T and () stand on lines
    // of their own. Asking for the same asset as another type gives another key, and so another
    // operation, while its dependencies keep their own type and stay shared.
    std::string key = location.ProviderId() + '\n' + location.InternalId() + '\n' + type.FullName() + "\n(";
    for (const LocationPtr& dependency : location.Dependencies())
        key += OperationKey(*dependency, dependency->Type()) + ',';
    return key + ')';
}

const ContentOperation& Valid(const std::shared_ptr<OperationHandle::Record>& record) {
    if (!record) throw InvalidOperationFailure("The operation handle is empty.");
    if (record->released) throw InvalidOperationFailure("The operation handle has been released.");
    return *record->operation;
}

}  // namespace

std::string DescribeContentFailure(const std::exception_ptr& failure) {
    if (!failure) return {};
    try {
        std::rethrow_exception(failure);
    } catch (const ContentFailure& content) {
        return std::string("ContentFailure: ") + content.what();
    } catch (...) {
        return DescribeException(std::current_exception());
    }
}

// --- OperationHandle ---

bool OperationHandle::IsValid() const {
    return record_ && !record_->released;
}

bool OperationHandle::IsDone() const {
    // An empty or released handle counts as done, so waiting on it ends; Status and the other
    // readers then throw.
    return !IsValid() || record_->operation->done;
}

const ContentOperation& OperationHandle::Operation() const {
    return Valid(record_);
}

OperationStatus OperationHandle::Status() const {
    return Operation().status;
}

std::shared_ptr<Resource> OperationHandle::Result() const {
    return Operation().result;
}

std::exception_ptr OperationHandle::Failure() const {
    return Operation().failure;
}

std::string OperationHandle::FailureMessage() const {
    std::exception_ptr failure = Failure();
    if (!failure) return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown fault";
    }
}

void OperationHandle::OnCompleted(std::function<void(const OperationHandle&)> callback) const {
    const ContentOperation& operation = Operation();
    if (operation.done) {
        Guarded([&] { callback(*this); });
        return;
    }
    record_->operation->onDone.push_back([record = record_, callback = std::move(callback)] {
        // Released handles are skipped one by one; callbacks of other handles on the same
        // operation still run.
        if (!record->released) callback(OperationHandle(record));
    });
}

void OperationHandle::Release() const {
    (void)Valid(record_);
    // Marked before the count drops, so code run by GiveBack finds the handle invalid and cannot
    // give the same reference back twice.
    record_->released = true;
    GiveBack(record_->operation);
}

// --- CompletionSource ---

CompletionSource::CompletionSource() : operation_(std::make_shared<ContentOperation>()) {}

OperationHandle CompletionSource::NewHandle() const {
    ++operation_->references;
    return OperationHandle(std::make_shared<OperationHandle::Record>(OperationHandle::Record{operation_}));
}

void CompletionSource::Complete(std::shared_ptr<Resource> result, bool succeeded,
                                std::exception_ptr failure) const {
    // A second completion is ignored here, while ProvideHandle::Complete lets Finish throw; scene
    // loads activated later rely on this.
    if (operation_->done) return;
    Finish(operation_, std::move(result), succeeded, std::move(failure));
}

bool CompletionSource::IsCompleted() const {
    return operation_->done;
}

void CompletionSource::OnReleased(std::function<void()> released) const {
    if (operation_->releasedAll) {
        Guarded(released);
        return;
    }
    operation_->onReleased.push_back(std::move(released));
}

void CompletionSource::KeepUntilReleased(std::shared_ptr<void> state) const {
    // After the last release nothing would clear `kept` again, so the state is not taken.
    if (!operation_->releasedAll) operation_->kept = std::move(state);
}

// --- ProvideHandle ---

const LocationPtr& ProvideHandle::Location() const {
    return operation_->location;
}

const AssetType& ProvideHandle::RequestedType() const {
    return *operation_->type;
}

ResourceManager& ProvideHandle::Manager() const {
    return *manager_;
}

bool ProvideHandle::WithinStartingCall() const {
    return operation_->starting;
}

void ProvideHandle::GetDependencies(std::vector<std::shared_ptr<Resource>>& results) const {
    for (const auto& dependency : operation_->dependencies) results.push_back(dependency->result);
}

void ProvideHandle::Complete(std::shared_ptr<Resource> result, bool succeeded,
                             std::exception_ptr failure) const {
    Finish(operation_, std::move(result), succeeded, std::move(failure));
}

// --- ResourceProvider ---

void ResourceProvider::Release(const ResourceLocation&, const std::shared_ptr<Resource>&) {}

// --- ResourceManager ---

ResourceManager::ResourceManager() : self_(std::make_shared<ResourceManager*>(this)) {
    providers_.push_back(std::make_shared<BundleProvider>());
    providers_.push_back(std::make_shared<BundleAssetProvider>());
}

ResourceManager::~ResourceManager() {
    *self_ = nullptr;
}

std::shared_ptr<ResourceProvider> ResourceManager::Provider(std::size_t index) const {
    if (index >= providers_.size())
        throw InvalidArgumentFailure("No provider at index " + std::to_string(index));
    return providers_[index];
}

void ResourceManager::SetProvider(std::size_t index, std::shared_ptr<ResourceProvider> provider) {
    if (index >= providers_.size())
        throw InvalidArgumentFailure("No provider at index " + std::to_string(index));
    // Operations already started keep the provider they began with, and their results go back to
    // it.
    providers_[index] = std::move(provider);
}

void ResourceManager::AddProvider(std::shared_ptr<ResourceProvider> provider) {
    providers_.push_back(std::move(provider));
}

std::string ResourceManager::TransformInternalId(const ResourceLocation& location) const {
    // The hook changes only what a provider loads: operation keys and the unloading table use the
    // location's own id.
    return transform_ ? transform_(location) : location.InternalId();
}

OperationHandle ResourceManager::ProvideResource(const LocationPtr& location, const AssetType& type) {
    auto operation = std::make_shared<ContentOperation>();
    operation->references = 1;
    // Only the address is stored, so the type must outlive the operation.
    operation->type = &type;
    auto handle = [&operation] {
        return OperationHandle(std::make_shared<OperationHandle::Record>(OperationHandle::Record{operation}));
    };
    if (!location) {
        Finish(operation, nullptr, false, std::make_exception_ptr(ContentFailure("No location to load.")));
        return handle();
    }

    std::string key = OperationKey(*location, type);
    if (auto found = operations_.find(key); found != operations_.end()) {
        // The table holds weak entries, and an expired one is replaced below. A finished operation
        // is shared too, even a failed one, so a failed load is tried again only after its last
        // handle is released.
        if (std::shared_ptr<ContentOperation> shared = found->second.lock()) {
            ++shared->references;
            operation = std::move(shared);
            return handle();
        }
    }
    operation->manager = self_;
    operation->key = key;
    operation->location = location;
    operations_[key] = operation;

    for (const LocationPtr& dependency : location->Dependencies()) {
        OperationHandle loaded = ProvideResource(dependency, dependency->Type());
        // The dependency's reference is the operation's from now on.
        operation->dependencies.push_back(loaded.record_->operation);
    }
    // A finished dependency would never run a callback added now, so only the unfinished ones are
    // counted and watched.
    std::vector<std::shared_ptr<ContentOperation>> waiting;
    for (const auto& dependency : operation->dependencies)
        if (!dependency->done) waiting.push_back(dependency);
    operation->pendingDependencies = waiting.size();
    if (waiting.empty()) {
        operation->starting = true;
        StartProvide(operation);
        operation->starting = false;
    } else {
        // Weak, because the operation already holds its dependencies, and a strong pointer in
        // their callbacks would close a ring.
        std::weak_ptr<ContentOperation> weak = operation;
        std::weak_ptr<ResourceManager*> manager = self_;
        for (const auto& dependency : waiting)
            dependency->onDone.push_back([weak, manager] {
                std::shared_ptr<ContentOperation> waiter = weak.lock();
                std::shared_ptr<ResourceManager*> owner = manager.lock();
                // With two unfinished bundles the first to end leaves 1 and returns; the second
                // leaves 0 and starts the provider. Failed ones count as well.
                if (!waiter || --waiter->pendingDependencies > 0) return;
                if (owner && *owner) (*owner)->StartProvide(waiter);
            });
    }
    return handle();
}

void ResourceManager::StartProvide(const std::shared_ptr<ContentOperation>& operation) {
    // The last handle may have been released while the dependencies loaded; the provider is then
    // not called.
    if (operation->releasedAll || operation->done) return;
    for (const auto& dependency : operation->dependencies)
        if (dependency->status == OperationStatus::Failed) {
            Finish(operation, nullptr, false, dependency->failure);
            return;
        }
    std::shared_ptr<ResourceProvider> provider;
    // The first match wins, so a provider added under an id already present is not reached. Empty
    // entries are skipped.
    for (const auto& entry : providers_)
        if (entry && entry->ProviderId() == operation->location->ProviderId()) {
            provider = entry;
            break;
        }
    if (!provider) {
        Finish(operation, nullptr, false,
               std::make_exception_ptr(ContentFailure("No provider with id " +
                                                      operation->location->ProviderId() + " for location " +
                                                      operation->location->ToString())));
        return;
    }
    // Set before the call, because a provider may complete inside it and a callback may release
    // the operation there, which needs the provider to give the result back.
    operation->provider = provider;
    operation->provided = true;
    try {
        provider->Provide(ProvideHandle(operation, *this));
    } catch (...) {
        if (!operation->done)
            Finish(operation, nullptr, false, std::current_exception());
        else
            Log::Exception(std::current_exception());
    }
}

// --- The stock providers ---

namespace {

class BundleResource final : public LoadedBundle {
public:
    explicit BundleResource(std::shared_ptr<ContentBundle> bundle) : bundle_(std::move(bundle)) {}
    std::shared_ptr<ContentBundle> Bundle() const override { return bundle_; }

private:
    std::shared_ptr<ContentBundle> bundle_;
};

std::map<std::string, std::shared_ptr<BundleProvider::UnloadOperation>, std::less<>> unloadingTable;

std::map<std::string, std::shared_ptr<BundleProvider::UnloadOperation>, std::less<>>& UnloadingTable() {
    return unloadingTable;
}

struct BundleRead {
    std::shared_ptr<ContentBundle> bundle;
    std::string error;
};

// Parameters are values, since the routine runs on after the call that started it has returned.
Routine LoadBundleLater(ProvideHandle handle, std::string path, std::uint32_t crc,
                        std::shared_ptr<const BundleProvider::UnloadOperation> pending) {
    // An earlier unload of the same id must end first, so the old objects are gone before the file
    // is opened again.
    if (pending) co_await WaitUntilDone(*pending);
    auto read = std::make_shared<BundleRead>();
    WorkerTask task = WorkerTask::Start([read, path, crc] {
        read->bundle = ContentBundle::LoadFromFile(path, crc, &read->error);
        return true;
    });
    co_await WaitUntilDone(task);
    if (read->bundle)
        handle.Complete(std::make_shared<BundleResource>(std::move(read->bundle)), true, nullptr);
    else
        handle.Complete(
            nullptr, false,
            std::make_exception_ptr(ContentFailure("Unable to load bundle " + path + ": " + read->error)));
}

// Ends an unload: the bundle and its objects go, the unload is done and leaves the table. Run one
// frame after the release, or when the routine that waits for that frame is stopped (the engine
// going), so that no unload stays pending for ever.
class UnloadStep {
public:
    UnloadStep(std::shared_ptr<ContentBundle> bundle, std::shared_ptr<BundleProvider::UnloadOperation> unload,
               std::string id, std::function<void(BundleProvider::UnloadOperation&)> markDone)
        : bundle_(std::move(bundle)),
          unload_(std::move(unload)),
          id_(std::move(id)),
          markDone_(std::move(markDone)) {}
    UnloadStep(const UnloadStep&) = delete;
    UnloadStep& operator=(const UnloadStep&) = delete;
    ~UnloadStep() { Run(); }
    void Run() {
        // An empty `bundle_` marks a step that has run, so Run followed by the destructor unloads
        // once.
        if (!bundle_) return;
        std::shared_ptr<ContentBundle> bundle = std::move(bundle_);
        bundle->Unload();
        // Set after Unload, since a load that waits for this flag may go on once it is set.
        markDone_(*unload_);
        auto& table = UnloadingTable();
        auto found = table.find(id_);
        // A later unload of the same id may have taken the entry; that one must stay findable.
        if (found != table.end() && found->second == unload_) table.erase(found);
    }

private:
    std::shared_ptr<ContentBundle> bundle_;
    std::shared_ptr<BundleProvider::UnloadOperation> unload_;
    std::string id_;
    std::function<void(BundleProvider::UnloadOperation&)> markDone_;
};

Routine UnloadNextFrame(std::shared_ptr<UnloadStep> step) {
    co_await NextFrame{};
    step->Run();
}

Routine LoadAssetLater(ProvideHandle handle, std::shared_ptr<ContentBundle> bundle,
                       std::shared_ptr<ContentBundle::DecodeJob> job, bool split, std::string subObjectName) {
    std::exception_ptr fault;
    // No job means the bundle has no such asset or is unloaded. Waiting one frame puts that
    // failure in a later frame, as with an asset that had to be decoded.
    if (job) {
        WorkerTask task = WorkerTask::Start([job] {
            ContentBundle::Decode(*job);
            return true;
        });
        co_await WaitUntilDone(task);
        fault = task.TakeFault();
    } else {
        co_await NextFrame{};
    }
    if (fault) {
        handle.Complete(nullptr, false, fault);
        co_return;
    }
    // Keep gives none when the bundle was unloaded during the decode; a single-asset request then
    // ends in FailWithoutAsset.
    std::shared_ptr<Resource> result =
        job ? BundleAssetProvider::Choose(bundle->Keep(job), handle.RequestedType(), split, subObjectName)
            : nullptr;
    if (result)
        handle.Complete(std::move(result), true, nullptr);
    else
        BundleAssetProvider::FailWithoutAsset(handle);
}

}  // namespace

void BundleProvider::Provide(const ProvideHandle& handle) {
    const LocationPtr& location = handle.Location();
    if (!location) throw ContentFailure("A bundle request needs a location.");
    const std::string path = handle.Manager().TransformInternalId(*location);
    const std::uint32_t crc = location->BundleOptions() ? location->BundleOptions()->crc : 0;
    // Looked up by the location's own id, the one Release files the unload under, not by the
    // transformed path.
    Engine::Current().StartRoutine(LoadBundleLater(handle, path, crc, FindUnloading(location->InternalId())));
}

void BundleProvider::Release(const ResourceLocation& location, const std::shared_ptr<Resource>& asset) {
    auto* loaded = dynamic_cast<BundleResource*>(asset.get());
    if (!loaded || !loaded->Bundle()) return;
    auto unload = std::make_shared<UnloadOperation>();
    // Filed before the step can run, because Run takes the entry out again.
    UnloadingTable()[location.InternalId()] = unload;
    auto step = std::make_shared<UnloadStep>(loaded->Bundle(), unload, location.InternalId(),
                                             [](UnloadOperation& operation) { operation.done_ = true; });
    Engine* engine = nullptr;
    try {
        engine = &Engine::Current();
    } catch (const InvalidOperationFailure&) {
        step->Run();  // no frames to wait for
        return;
    }
    // The routine owns the step, so if it is stopped first, the step's destructor does the unload.
    engine->StartRoutine(UnloadNextFrame(step));
}

std::shared_ptr<const BundleProvider::UnloadOperation> BundleProvider::FindUnloading(
    std::string_view internalId) {
    auto& table = UnloadingTable();
    auto found = table.find(internalId);
    return found == table.end() ? nullptr : found->second;
}

std::size_t BundleProvider::UnloadingCount() {
    return UnloadingTable().size();
}

BundleProvider::UnloadTable& BundleProvider::Unloading() {
    return UnloadingTable();
}

std::shared_ptr<ContentBundle> BundleAssetProvider::DependentBundle(const ProvideHandle& handle) {
    std::vector<std::shared_ptr<Resource>> dependencies;
    handle.GetDependencies(dependencies);
    for (const auto& dependency : dependencies)
        if (auto loaded = std::dynamic_pointer_cast<LoadedBundle>(dependency)) {
            std::shared_ptr<ContentBundle> bundle = loaded->Bundle();
            // The first bundle among the dependencies decides, even when it is unloaded; later
            // ones are not tried. A location must therefore list the bundle that holds its asset
            // first.
            return bundle && bundle->IsLoaded() ? bundle : nullptr;
        }
    return nullptr;
}

std::shared_ptr<Resource> BundleAssetProvider::Choose(
    const std::optional<std::vector<std::shared_ptr<LoadedAsset>>>& objects, const AssetType& type,
    bool split, const std::string& subObjectName) {
    if (type.IsArray() || type.IsList()) return ConvertToCollection(objects, type);
    if (!objects || objects->empty()) return nullptr;
    if (split) {
        for (const auto& object : *objects)
            if (ObjectExists(object.get()) && object->Name() == subObjectName && object->Type().IsA(type))
                return object;
        return nullptr;
    }
    // The asset's own object comes before its sub-assets, so the front is the one asked for. With
    // a wrong type the request fails rather than falling to a sub-asset.
    const std::shared_ptr<LoadedAsset>& main = objects->front();
    return ObjectExists(main.get()) && main->Type().IsA(type) ? main : nullptr;
}

void BundleAssetProvider::FailWithoutBundle(const ProvideHandle& handle) {
    const LocationPtr& location = handle.Location();
    handle.Complete(
        nullptr, false,
        std::make_exception_ptr(ContentFailure("Unable to load dependent bundle from location " +
                                               (location ? location->ToString() : std::string()))));
}

void BundleAssetProvider::FailWithoutAsset(const ProvideHandle& handle) {
    const LocationPtr& location = handle.Location();
    handle.Complete(nullptr, false,
                    std::make_exception_ptr(ContentFailure(
                        "Unable to load asset of type " + handle.RequestedType().FullName() +
                        " from location " + (location ? location->ToString() : std::string()) + ".")));
}

void BundleAssetProvider::Provide(const ProvideHandle& handle) {
    std::shared_ptr<ContentBundle> bundle = DependentBundle(handle);
    if (!bundle) {
        FailWithoutBundle(handle);
        return;
    }
    const LocationPtr& location = handle.Location();
    const std::string id = handle.Manager().TransformInternalId(*location);
    const AssetType& type = handle.RequestedType();
    std::string mainKey = id;
    std::string subObjectName;
    const bool collection = type.IsArray() || type.IsList();
    // A collection request takes the id whole; otherwise the id may name a sub-object, and
    // `mainKey` is then the asset that holds it.
    const bool split = !collection && SplitSubObjectKey(id, mainKey, subObjectName);
    std::shared_ptr<ContentBundle::DecodeJob> job = bundle->PrepareDecode(mainKey, collection || split);
    Engine::Current().StartRoutine(LoadAssetLater(handle, bundle, job, split, subObjectName));
}

}  // namespace Quillfen::Boot::Platform
