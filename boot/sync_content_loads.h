// Synchronous content loads: scopes in which bundle and asset loads complete within the call that
// starts them, for the hot-loaded game's steps that need content at once.
//
// The content system completes loads asynchronously (a later frame). Install puts two sync-capable
// providers in place of the stock bundle provider and stock bundle-asset provider, each under the
// provider id of the one it replaces, so every location that named the old one is served by the
// new one. While no scope is open they hand every request to the stock behaviour unchanged; while a
// scope is open (Begin without its End) they load at once: SyncBundleProvider opens the bundle file,
// SyncAssetProvider loads the asset from an already loaded bundle, and the resource manager, which
// starts a location's provider as soon as its dependencies are done, finishes the whole load before
// the game's call returns.
//
// The scope is tested when the content system starts a location's load: a load started outside a
// scope stays asynchronous even when a scope opens before it completes, also for the parts (the
// asset after its bundle) that start in a later frame. So does a load started inside a scope whose
// dependency is one that an earlier asynchronous load is still reading: it cannot be done within
// the call, and it completes as that one does. Scopes nest and are process-wide. Inside a scope the file read
// and the asset decoding block the main thread: that is the price of having the result in the same step.
//
// Main thread only; the scope count is a plain integer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/content/content_bundle.h"
#include "platform/content/resource_manager.h"

namespace Quillfen::Boot {

namespace Testing {
struct SyncContentLoadsAccess;
}

class SyncContentLoads {
public:
    SyncContentLoads() = delete;

    // Opens a scope.
    static void Begin();
    // Closes a scope; with none open nothing happens.
    static void End();
    // Whether a scope is open. Out of line, as the hot-loaded game asks it: an inline copy in a
    // module, whose symbols are hidden, would see a depth of its own.
    static bool Active();

    // Replaces the stock bundle and bundle-asset providers of `manager`'s list, in place, by the
    // sync-capable ones, walking the list from its start and stopping at once (nothing logged) at
    // the first sync-capable provider it meets, so that a second run replaces nothing it replaced
    // before. Providers derived from the stock kinds are replaced too. Logs
    // "[Patch] Sync-capable content providers installed: N" at info level.
    static void Install(Platform::ResourceManager& manager);

private:
    friend struct Testing::SyncContentLoadsAccess;
    static inline std::int32_t depth_ = 0;
};

// The loaded-bundle resource of a bundle loaded inside a scope. It holds its bundle for its whole
// life; the content system owns it until it releases the location.
class SyncBundle final : public Platform::LoadedBundle {
public:
    explicit SyncBundle(std::shared_ptr<Platform::ContentBundle> bundle) : bundle_(std::move(bundle)) {}
    std::shared_ptr<Platform::ContentBundle> Bundle() const override { return bundle_; }
    // Unloads the bundle with every object loaded from it, at once; nothing when it is gone already.
    void Unload();

private:
    const std::shared_ptr<Platform::ContentBundle> bundle_;
};

class SyncBundleProvider final : public Platform::BundleProvider {
public:
    explicit SyncBundleProvider(std::string providerId);
    // For a load started outside a scope: the stock provide. Inside: fails with "Bundle is still
    // unloading: <id>" while
    // the stock unload of the location runs, else loads the file at the transformed id with the
    // location's CRC (0 without bundle request options) and completes at once, with a SyncBundle or
    // with "Synchronous bundle load failed: <path>".
    void Provide(const Platform::ProvideHandle& handle) override;
    // A SyncBundle is unloaded at once, scope or not; anything else goes to the stock release.
    void Release(const Platform::ResourceLocation& location,
                 const std::shared_ptr<Platform::Resource>& asset) override;
};

class SyncAssetProvider final : public Platform::BundleAssetProvider {
public:
    explicit SyncAssetProvider(std::string providerId);
    // For a load started outside a scope: the stock provide. Inside: loads from the first loaded
    // bundle among the dependencies and completes at once, choosing and failing by the stock
    // provider's rules.
    void Provide(const Platform::ProvideHandle& handle) override;
};

}  // namespace Quillfen::Boot
