// Content bundles and catalogs for tests, written as real files: zip archives made with libzip, with
// the index entry the content system reads, and helpers that break them on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quillfen::Boot::Testing {

struct BundleObject {
    std::string name;
    std::string type;   // a registered asset type name ("Text", "Texture", ...)
    std::string entry;  // the zip entry that holds the bytes
    std::string bytes;
};

struct BundleAsset {
    BundleObject object;
    std::vector<BundleObject> subAssets;
};

struct BundleSpec {
    std::vector<BundleAsset> assets;
    // Entries written as they are, besides those of the assets (a scene's files, a hostile name).
    std::vector<std::pair<std::string, std::string>> extraEntries;
    // Written in place of the index made from `assets` when set; "" writes no index entry at all.
    std::optional<std::string> index;
    // Stored entries are written faster (large test files); deflated ones are what tools make.
    bool compress = true;

    // A text asset named `name` in the entry "text/<name>.txt".
    BundleSpec& Text(const std::string& name, const std::string& content);
    // The index JSON made from `assets`.
    std::string IndexJson() const;
    // Writes the zip file (parent folders are created).
    void Write(const std::string& path) const;
};

// One location of a catalog file.
struct CatalogLocation {
    std::string key;
    std::string internalId;
    std::string provider;  // "BundleProvider", "BundleAssetProvider", ...
    std::string type;      // empty: none written
    std::vector<std::string> dependencies;
    std::optional<std::uint32_t> crc;  // written as the bundle request options
};

// A bundle location under `key`, and an asset location of `type` in the bundle of `bundleKey`.
CatalogLocation BundleLocation(std::string key, std::string internalId,
                               std::optional<std::uint32_t> crc = std::nullopt);
CatalogLocation AssetLocation(std::string key, std::string internalId, std::string type,
                              std::string bundleKey);

// The catalog file's JSON text.
std::string CatalogJson(const std::vector<CatalogLocation>& locations);

// The CRC-32 (zlib) of a whole file.
std::uint32_t FileCrc32(const std::string& path);

// Rewrites the uncompressed size that the zip at `path` claims for `entry`, in its local and
// central headers, leaving its data as it is.
void PatchClaimedSize(const std::string& path, const std::string& entry, std::uint32_t size);

// A solid PNG picture of `width` × `height`.
std::string SolidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Puts every process-wide content state back to its start (content system, scopes, redirect), on
// entry and on exit, so that tests in one process do not see each other's state.
class ContentStateReset {
public:
    ContentStateReset();
    ~ContentStateReset();
    ContentStateReset(const ContentStateReset&) = delete;
    ContentStateReset& operator=(const ContentStateReset&) = delete;
};

}  // namespace Quillfen::Boot::Testing
