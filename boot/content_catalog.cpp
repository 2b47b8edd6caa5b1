/*
 * Prepares content loading in a coroutine and rewrites bundle ids through static state that both
 * parts share. Prepare fills that state before it hands Resolve to the content system, then waits
 * for start-up and, if the patch has one, for its catalog. Failures come back through the
 * callback, while Resolve answers the content system's calls from the stored names and folder.
 */
#include "boot/content_catalog.h"

#include "boot/sync_content_loads.h"
#include "platform/content/content_system.h"
#include "platform/system/files.h"

namespace Quillfen::Boot {

namespace {

// Ordinal, letter case ignored: ASCII letters only, as the suffix is.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // Without this check the subtraction below would wrap around for a text shorter than the
    // suffix.
    if (text.size() < suffix.size()) return false;
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(suffix[i])) return false;
    }
    return true;
}

}  // namespace

Platform::Routine ContentCatalog::Prepare(std::shared_ptr<const PatchSet> set, Fail fail) {
    patchBundles_ = set->PatchBundleNames();
    patchBundleDirectory_ = set->PatchBundleDirectory();
    Platform::ContentSystem::SetIdTransform(&ContentCatalog::Resolve);

    Platform::OperationHandle initialization = Platform::ContentSystem::Initialize();
    co_await Platform::WaitUntilDone(initialization);
    const bool started = initialization.Status() == Platform::OperationStatus::Succeeded;
    // The status is copied out first, as the handle is not used again once released.
    initialization.Release();
    if (!started) {
        fail(std::string(InitializationFailedText));
        co_return;
    }

    SyncContentLoads::Install(Platform::ContentSystem::Manager());

    const std::optional<std::string> catalogPath = set->PatchCatalogPath();
    if (!catalogPath) co_return;
    Platform::ContentSystem::RemoveAllCatalogs();
    Platform::OperationHandle load = Platform::ContentSystem::LoadCatalog(*catalogPath);
    co_await Platform::WaitUntilDone(load);
    const bool loaded = load.Status() == Platform::OperationStatus::Succeeded;
    load.Release();
    if (!loaded) fail(std::string(PatchCatalogFailedText));
}

std::string ContentCatalog::Resolve(const Platform::ResourceLocation& location) {
    const std::string& id = location.InternalId();
    if (patchBundles_.empty() || !patchBundleDirectory_) return id;
    if (!EndsWithIgnoringCase(id, ".bundle")) return id;
    // With a patch that carries "ui.bundle", the id "data/ui.bundle" becomes the patch folder
    // joined with "ui.bundle"; an id without separators is its own file name.
    const std::size_t separator = id.find_last_of("/\\");
    const std::string fileName = separator == std::string::npos ? id : id.substr(separator + 1);
    if (patchBundles_.contains(fileName)) return Platform::PathJoin(*patchBundleDirectory_, fileName);
    return id;
}

}  // namespace Quillfen::Boot
