#include "boot/sync_content_loads.h"

#include <string>

#include "platform/system/log.h"

namespace Quillfen::Boot {

using Platform::AssetType;
using Platform::ContentFailure;
using Platform::LoadedAsset;
using Platform::ProvideHandle;
using Platform::Resource;

bool SyncContentLoads::Active() {
    return depth_ > 0;
}

void SyncContentLoads::Begin() {
    ++depth_;
}

void SyncContentLoads::End() {
    if (depth_ > 0) --depth_;
}

void SyncContentLoads::Install(Platform::ResourceManager& manager) {
    int installed = 0;
    for (std::size_t index = 0; index < manager.ProviderCount(); ++index) {
        std::shared_ptr<Platform::ResourceProvider> provider = manager.Provider(index);
        if (!provider) continue;
        // Our own kinds first: they derive from the stock ones and must never be replaced.
        if (dynamic_cast<SyncBundleProvider*>(provider.get()) ||
            dynamic_cast<SyncAssetProvider*>(provider.get()))
            return;
        if (dynamic_cast<Platform::BundleProvider*>(provider.get())) {
            manager.SetProvider(index, std::make_shared<SyncBundleProvider>(provider->ProviderId()));
            ++installed;
        } else if (dynamic_cast<Platform::BundleAssetProvider*>(provider.get())) {
            manager.SetProvider(index, std::make_shared<SyncAssetProvider>(provider->ProviderId()));
            ++installed;
        }
    }
    Platform::Log::Info("[Patch] Sync-capable content providers installed: " + std::to_string(installed));
}

void SyncBundle::Unload() {
    if (bundle_ && bundle_->IsLoaded()) bundle_->Unload();
}

SyncBundleProvider::SyncBundleProvider(std::string providerId) {
    SetProviderId(std::move(providerId));
}

namespace {

// The scope counts where the load started: a provider asked later, when a dependency that was still
// loading completes, serves a load that began outside any scope (or waited for one that did), and
// whether a scope happens to be open at that moment is a matter of timing.
bool LoadsAtOnce(const ProvideHandle& handle) {
    return SyncContentLoads::Active() && handle.WithinStartingCall();
}

}  // namespace

void SyncBundleProvider::Provide(const ProvideHandle& handle) {
    if (!LoadsAtOnce(handle)) {
        BundleProvider::Provide(handle);
        return;
    }
    const Platform::ResourceLocation& location = *handle.Location();
    if (auto unloading = FindUnloading(location.InternalId()); unloading && !unloading->IsDone()) {
        handle.Complete(
            nullptr, false,
            std::make_exception_ptr(ContentFailure("Bundle is still unloading: " + location.InternalId())));
        return;
    }
    const std::string path = handle.Manager().TransformInternalId(location);
    const std::uint32_t crc = location.BundleOptions() ? location.BundleOptions()->crc : 0;
    std::shared_ptr<Platform::ContentBundle> bundle = Platform::ContentBundle::LoadFromFile(path, crc);
    if (!bundle) {
        handle.Complete(nullptr, false,
                        std::make_exception_ptr(ContentFailure("Synchronous bundle load failed: " + path)));
        return;
    }
    handle.Complete(std::make_shared<SyncBundle>(std::move(bundle)), true, nullptr);
}

void SyncBundleProvider::Release(const Platform::ResourceLocation& location,
                                 const std::shared_ptr<Resource>& asset) {
    if (auto* bundle = dynamic_cast<SyncBundle*>(asset.get())) {
        bundle->Unload();
        return;
    }
    BundleProvider::Release(location, asset);
}

SyncAssetProvider::SyncAssetProvider(std::string providerId) {
    SetProviderId(std::move(providerId));
}

void SyncAssetProvider::Provide(const ProvideHandle& handle) {
    if (!LoadsAtOnce(handle)) {
        BundleAssetProvider::Provide(handle);
        return;
    }
    std::shared_ptr<Platform::ContentBundle> bundle = DependentBundle(handle);
    if (!bundle) {
        FailWithoutBundle(handle);
        return;
    }

    // The objects are loaded now instead of decoded on a worker; the choice among them is the
    // stock provider's.
    const AssetType& type = handle.RequestedType();
    const std::string id = handle.Manager().TransformInternalId(*handle.Location());
    std::shared_ptr<Resource> result;
    std::string mainKey;
    std::string subObjectName;
    if (type.IsArray() || type.IsList()) {
        result = Choose(bundle->LoadAssetWithSubAssets(id, *type.Element()), type, false, {});
    } else if (Platform::SplitSubObjectKey(id, mainKey, subObjectName)) {
        result = Choose(bundle->LoadAssetWithSubAssets(mainKey, type), type, true, subObjectName);
    } else {
        std::shared_ptr<LoadedAsset> object = bundle->LoadAsset(id, type);
        if (Platform::ObjectExists(object.get()) && object->Type().IsA(type)) result = object;
    }

    if (result) {
        handle.Complete(std::move(result), true, nullptr);
        return;
    }
    FailWithoutAsset(handle);
}

}  // namespace Quillfen::Boot
