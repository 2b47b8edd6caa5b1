// Content catalogs: files of our own JSON form that map keys to resource locations
// (docs/content-formats.md). A location names what to load (its internal id: a bundle's file, an
// asset's name in its bundle), the provider that loads it (by provider id), its location data (for a
// bundle, the request options with the file's CRC), the type of what it gives, and the locations it
// depends on (an asset's bundle).
//
// An internal id may begin with ContentFolderPlaceholder; it is replaced by the app's content folder
// when the catalog loads, so the built-in catalog and a patch's catalog name base bundles alike.
//
// Catalogs are read through the project's JSON rules: a CRC of -1 or 2^32 is refused, never
// narrowed; a dependency on a key the catalog lacks, a key listed twice and a dependency cycle are
// refused too, so a loaded catalog always resolves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/asset_types.h"

namespace Quillfen::Boot::Platform {

// Location data of a bundle: how to request it.
struct BundleRequestOptions {
    // The CRC-32 of the whole bundle file; 0: not checked.
    std::uint32_t crc = 0;
};

class ResourceLocation {
public:
    ResourceLocation(std::string internalId, std::string providerId, const AssetType& type,
                     std::optional<BundleRequestOptions> options = std::nullopt,
                     std::vector<std::shared_ptr<const ResourceLocation>> dependencies = {},
                     std::string primaryKey = {})
        : internalId_(std::move(internalId)),
          providerId_(std::move(providerId)),
          type_(&type),
          options_(options),
          dependencies_(std::move(dependencies)),
          primaryKey_(std::move(primaryKey)) {}
    // Lets go of the dependencies that only this location holds one after another, not each from
    // inside the one before: a chain may be as long as a catalog allows.
    ~ResourceLocation();

    const std::string& InternalId() const { return internalId_; }
    const std::string& ProviderId() const { return providerId_; }
    // The type of what the location gives ("Object" when the catalog names none).
    const AssetType& Type() const { return *type_; }
    // The location data when they are bundle request options; none otherwise.
    const std::optional<BundleRequestOptions>& BundleOptions() const { return options_; }
    const std::vector<std::shared_ptr<const ResourceLocation>>& Dependencies() const { return dependencies_; }
    // The key the catalog lists it under (empty for a location made by hand).
    const std::string& PrimaryKey() const { return primaryKey_; }
    // The location's text form, as failure texts quote it: its internal id.
    const std::string& ToString() const { return internalId_; }

private:
    std::string internalId_;
    std::string providerId_;
    const AssetType* type_;
    std::optional<BundleRequestOptions> options_;
    // Mutable for the destructor only: a location about to go takes the dependencies of those it
    // alone holds, which are const to everyone else.
    mutable std::vector<std::shared_ptr<const ResourceLocation>> dependencies_;
    std::string primaryKey_;
};

using LocationPtr = std::shared_ptr<const ResourceLocation>;

class Catalog {
public:
    static constexpr std::string_view ContentFolderPlaceholder = "{ContentFolder}";
    static constexpr std::uint64_t MaximumBytes = 16ull << 20;

    // Parses a catalog's text; `source` names it in failure texts. InvalidArgumentFailure for bad
    // JSON and for any refused entry, with the reason.
    static std::shared_ptr<const Catalog> Parse(std::string_view text, const std::string& source);

    // The location listed under `key` (exact, case-sensitive), or none.
    LocationPtr Locate(std::string_view key) const;
    const std::string& Source() const { return source_; }
    std::size_t Size() const { return locations_.size(); }

private:
    Catalog() = default;
    std::string source_;
    std::map<std::string, LocationPtr, std::less<>> locations_;
};

}  // namespace Quillfen::Boot::Platform
