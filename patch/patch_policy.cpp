#include "patch/patch_policy.h"

#include <string_view>
#include <unordered_set>

#include "build_settings.h"
#include "patch/boot_config.h"
#include "patch/patch_signature.h"
#include "platform/core/failure.h"
#include "platform/core/text.h"
#include "platform/core/uri.h"

namespace Quillfen::Boot {

namespace {

// Player texts (the source is UTF-8, and so are these literals).
constexpr std::string_view InvalidText = "A atualização recebida é inválida.";
constexpr std::string_view OtherVersionText = "A atualização foi feita para outra versão do aplicativo.";
constexpr std::string_view BadSignatureText = "A atualização recebida não tem assinatura válida.";

bool Refuse(std::optional<std::string>& error, std::string_view text) {
    error = std::string(text);
    return false;
}

bool IsPathCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

const std::array<std::string, 2>& PatchPolicy::AllowedHosts() {
    static const std::array<std::string, 2> hosts{Platform::AsciiLower(QUILLFEN_ALLOWED_HOST_1),
                                                  Platform::AsciiLower(QUILLFEN_ALLOWED_HOST_2)};
    return hosts;
}

bool PatchPolicy::TryValidateManifest(const std::shared_ptr<const PatchManifest>& manifest,
                                      std::int64_t baseVersionCode, std::optional<std::string>& error) {
    error = std::string(InvalidText);
    if (!manifest) return false;
    if (manifest->schemaVersion != SchemaVersion) return false;
    if (manifest->channel != BootConfig::Channel) return false;
    if (manifest->patchId < 1) return false;
    if (!manifest->files || manifest->files->size() > static_cast<std::size_t>(MaximumFiles)) return false;
    if (!manifest->hotAssemblies || manifest->hotAssemblies->empty()) return false;
    if (!manifest->aotMetadata) return false;
    // Checked before the file list, so a patch for another app version gets the version text even
    // when its file list is broken too.
    if (manifest->baseVersionCode != baseVersionCode) return Refuse(error, OtherVersionText);

    std::unordered_set<std::string> seen;  // paths with ASCII letters folded to lower case
    std::int64_t total = 0;
    for (const auto& file : *manifest->files) {
        if (!file) return false;
        if (!IsSafeRelativePath(file->path)) return false;
        if (!IsSha256(file->sha256)) return false;
        if (file->size < 1 || file->size > MaximumFileBytes) return false;
        // Paths differing only in case would be one file on a case-insensitive file system.
        if (!seen.insert(Platform::AsciiLower(*file->path)).second) return false;
        total += file->size;  // at most 4096 x 512 MiB, far from overflowing
        if (total > MaximumPatchBytes) return false;
    }
    for (const auto& path : *manifest->hotAssemblies)
        if (!IsSafeRelativePath(path)) return false;
    for (const auto& path : *manifest->aotMetadata)
        if (!IsSafeRelativePath(path)) return false;
    if (manifest->catalog && !manifest->catalog->empty() && !IsSafeRelativePath(manifest->catalog))
        return false;

    error.reset();
    return true;
}

bool PatchPolicy::TryAccept(const std::shared_ptr<const PatchOffer>& offer, std::int64_t baseVersionCode,
                            std::shared_ptr<const PatchManifest>& manifest,
                            std::optional<std::string>& error) {
    manifest.reset();
    error = std::string(InvalidText);
    if (!offer || offer->patchId < 1 || !offer->manifest || offer->manifest->empty()) return false;

    // The signature is checked before the manifest text is parsed at all.
    if (!PatchSignature::Verify(offer->manifest, offer->signature)) return Refuse(error, BadSignatureText);

    std::shared_ptr<const PatchManifest> parsed;
    try {
        parsed = ReadRecord<PatchManifest>(*offer->manifest);
    } catch (const Platform::InvalidArgumentFailure&) {
        parsed = nullptr;  // malformed text counts as no manifest
    }
    if (!TryValidateManifest(parsed, baseVersionCode, error)) return false;
    error = std::string(InvalidText);
    if (parsed->patchId != offer->patchId) return false;

    // Every location must pass, also one for a path the manifest does not list.
    std::unordered_set<std::string> locations;
    if (offer->urls) {
        for (const auto& entry : *offer->urls) {
            if (!entry || !entry->path) return false;
            if (!locations.insert(*entry->path).second) return false;
            if (!IsAllowedUrl(entry->url)) return false;
        }
    }
    for (const auto& file : *parsed->files)
        if (!locations.contains(*file->path)) return false;

    manifest = std::move(parsed);
    error.reset();
    return true;
}

bool PatchPolicy::IsSafeRelativePath(const std::optional<std::string>& path) {
    if (!path || path->empty() || path->size() > static_cast<std::size_t>(MaximumPathLength)) return false;
    std::string_view rest = *path;
    while (true) {
        std::size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (char c : segment)
            if (!IsPathCharacter(c)) return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

bool PatchPolicy::IsSha256(const std::optional<std::string>& hash) {
    if (!hash || hash->size() != 64) return false;
    for (char c : *hash)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool PatchPolicy::IsAllowedUrl(const std::optional<std::string>& raw) {
    if (!raw) return false;
    auto uri = Platform::ParseAbsoluteUri(*raw);
    if (!uri) return false;
    if (uri->hasUserInfo) return false;
    if (uri->hasFragment) return false;
    if (uri->scheme != "https") return false;
    if (!uri->isDefaultPort) return false;
    const auto& hosts = AllowedHosts();
    return uri->host == hosts[0] || uri->host == hosts[1];
}

}  // namespace Quillfen::Boot
