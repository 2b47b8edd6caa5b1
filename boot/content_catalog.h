// The content catalog of the content set that boots: it makes the content system ready for the set,
// with bundle loads redirected into the patch folder where the patch carries the bundle.
//
// Prepare, run once per boot by the boot driver, in this order:
//   1. takes the redirect data of the set: the names of the bundles the patch carries under "aa"
//      and the patch's "aa" folder (none and empty for the base alone);
//   2. installs Resolve as the content system's id-rewrite hook, before the content system starts,
//      so that every location it loads from then on passes through it; the hook stays whatever
//      happens later;
//   3. starts the content system (which loads the built-in catalog) and waits for it; its handle is
//      released before its status is acted on; a failure calls `fail` with InitializationFailedText
//      and leaves the stock providers in place;
//   4. puts the sync-capable providers in place (SyncContentLoads::Install);
//   5. when the patch carries a catalog: removes every loaded catalog (the built-in one among them),
//      loads the patch's and waits for it, releasing the handle before acting on its status; a
//      failure calls `fail` with "Patch catalog could not be loaded." and leaves the built-in
//      catalogs removed. Only the patch's catalog resolves keys from then on.
// `fail` is called at most once, and the routine ends after it; an end without it is success.
//
// The redirect (Resolve): an id that ends in ".bundle" (letter case ignored) whose file name, the
// part after the last "/" or "\", is exactly the name of a bundle that the patch carries directly in
// its "aa" folder becomes that folder joined with the file name. The carried names keep their
// sub-folders, so a bundle the patch carries below "aa" is never redirected; nor is a file name that
// differs from a carried one in letter case, nor any other id. It applies to every load for the rest
// of the process, asynchronous and synchronous alike.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "patch/patch_set.h"
#include "platform/content/catalog.h"
#include "platform/engine/routine.h"

namespace Quillfen::Boot {

namespace Testing {
struct ContentCatalogAccess;
}

class ContentCatalog {
public:
    using Fail = std::function<void(std::string error)>;

    ContentCatalog() = delete;

    static constexpr std::string_view InitializationFailedText = "Content system could not be initialised.";
    static constexpr std::string_view PatchCatalogFailedText = "Patch catalog could not be loaded.";

    static Platform::Routine Prepare(std::shared_ptr<const PatchSet> set, Fail fail);

private:
    friend struct Testing::ContentCatalogAccess;
    // The content system's id-rewrite hook.
    static std::string Resolve(const Platform::ResourceLocation& location);

    static inline std::set<std::string> patchBundles_;
    static inline std::optional<std::string> patchBundleDirectory_;
};

}  // namespace Quillfen::Boot
