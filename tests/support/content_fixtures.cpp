/*
 * Turns descriptions held in memory into the files a content test loads. A BundleSpec gathers
 * assets, derives the index from them and writes both into a zip; the checksum of that finished
 * file can then go into a bundle location, and CatalogJson turns the locations into text. Patching
 * a bundle changes its bytes, so a checksum meant to match must be taken after the patch.
 */
#include "tests/support/content_fixtures.h"

#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <stdexcept>

#include "boot/content_catalog_testing.h"
#include "boot/sync_content_loads_testing.h"
#include "platform/content/content_system_testing.h"
#include "platform/core/json.h"
#include "platform/engine/texture.h"
#include "tests/support/temp_folder.h"

namespace Quillfen::Boot::Testing {

namespace {

// Leaves the JSON object open: the caller adds the closing brace, after the sub-assets where there
// are some.
std::string ObjectJson(const BundleObject& object) {
    return "{\"name\":" + Platform::JsonQuote(object.name) + ",\"type\":" + Platform::JsonQuote(object.type) +
           ",\"entry\":" + Platform::JsonQuote(object.entry);
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The casts to unsigned char stop sign extension: where char is signed, the bytes E9 00 would
// otherwise read as FFE9 instead of 00E9.
std::uint16_t Le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

}  // namespace

// The entry name comes from `name` alone, so of two texts with the same name the index lists both,
// but Write keeps only the later bytes.
BundleSpec& BundleSpec::Text(const std::string& name, const std::string& content) {
    assets.push_back({{name, "Text", "text/" + name + ".txt", content}, {}});
    return *this;
}

std::string BundleSpec::IndexJson() const {
    std::string json = "{\"format\":1,\"assets\":[";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (i) json += ',';
        json += ObjectJson(assets[i].object);
        if (!assets[i].subAssets.empty()) {
            json += ",\"subAssets\":[";
            for (std::size_t j = 0; j < assets[i].subAssets.size(); ++j) {
                if (j) json += ',';
                json += ObjectJson(assets[i].subAssets[j]) + "}";
            }
            json += ']';
        }
        json += '}';
    }
    return json + "]}";
}

void BundleSpec::Write(const std::string& path) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("zip_open failed for " + path);
    // libzip reads the buffers at zip_close: they live here until then.
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string generated = IndexJson();
    if (!index)
        entries.emplace_back("bundle.json", generated);
    else if (!index->empty())
        entries.emplace_back("bundle.json", *index);
    for (const BundleAsset& asset : assets) {
        entries.emplace_back(asset.object.entry, asset.object.bytes);
        for (const BundleObject& sub : asset.subAssets) entries.emplace_back(sub.entry, sub.bytes);
    }
    for (const auto& extra : extraEntries) entries.push_back(extra);
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the buffer owned by `entries`, which must not grow from here
        // on: a reallocation would move short strings and leave libzip with dangling pointers.
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        const zip_int64_t at =
            source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        // Covers a source that could not be made as well as a refused entry. libzip takes over the
        // source only when the add succeeds, so a failed one is freed here; zip_discard then drops
        // the archive without writing it.
        if (at < 0) {
            if (source) zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("zip_file_add failed for " + name);
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(at), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 0);
    }
    // The archive is written to disk here. A failed close leaves the handle open, so the message
    // is copied before zip_discard frees it.
    if (zip_close(zip) != 0) {
        std::string why = zip_strerror(zip);
        zip_discard(zip);
        throw std::runtime_error("zip_close failed for " + path + ": " + why);
    }
}

CatalogLocation BundleLocation(std::string key, std::string internalId, std::optional<std::uint32_t> crc) {
    return {std::move(key), std::move(internalId), "BundleProvider", "", {}, crc};
}

CatalogLocation AssetLocation(std::string key, std::string internalId, std::string type,
                              std::string bundleKey) {
    return {std::move(key),  std::move(internalId),  "BundleAssetProvider",
            std::move(type), {std::move(bundleKey)}, {}};
}

// Empty members are left out: BundleLocation("b", "x.bundle", 7) becomes
// {"key":"b","internalId":"x.bundle","provider":"BundleProvider","bundle":{"crc":7}}.
std::string CatalogJson(const std::vector<CatalogLocation>& locations) {
    using Platform::JsonQuote;
    std::string json = "{\"format\":1,\"locations\":[";
    for (std::size_t i = 0; i < locations.size(); ++i) {
        const CatalogLocation& l = locations[i];
        if (i) json += ',';
        json += "{\"key\":" + JsonQuote(l.key) + ",\"internalId\":" + JsonQuote(l.internalId) +
                ",\"provider\":" + JsonQuote(l.provider);
        if (!l.type.empty()) json += ",\"type\":" + JsonQuote(l.type);
        if (!l.dependencies.empty()) {
            json += ",\"dependencies\":[";
            for (std::size_t j = 0; j < l.dependencies.size(); ++j)
                json += (j ? "," : "") + JsonQuote(l.dependencies[j]);
            json += ']';
        }
        // Tests for presence, not value, so a checksum of 0 is still written.
        if (l.crc) json += ",\"bundle\":{\"crc\":" + std::to_string(*l.crc) + "}";
        json += '}';
    }
    return json + "]}";
}

std::uint32_t FileCrc32(const std::string& path) {
    const std::string bytes = ReadFile(path);
    // The inner call returns zlib's starting value; an empty file gives 0.
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Scans every byte offset for header signatures instead of walking the zip's structure. The bound
// of 46, the fixed length of a central header, keeps the reads of both header kinds inside the
// file.
void PatchClaimedSize(const std::string& path, const std::string& entry, std::uint32_t size) {
    std::string bytes = ReadFile(path);
    int patched = 0;
    // Local headers ("PK\3\4") keep the size at 22 and the name at 30; central ones ("PK\1\2") at 24
    // and 46.
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        // Comparing the length as well keeps "a.txt" from matching an entry named "a.txt.bak".
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 && Le16(bytes, at + 26) == entry.size() &&
            bytes.compare(at + 30, entry.size(), entry) == 0) {
            PutLe32(bytes, at + 22, size);
            ++patched;
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && Le16(bytes, at + 28) == entry.size() &&
                   bytes.compare(at + 46, entry.size(), entry) == 0) {
            PutLe32(bytes, at + 24, size);
            ++patched;
        }
    }
    // One local and one central header are expected. Any other count, such as a lookalike inside
    // stored data, throws before the file is rewritten.
    if (patched != 2) throw std::runtime_error("entry " + entry + " not found twice in " + path);
    WriteFile(path, bytes);
}

std::string SolidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Platform::EncodePng(
        width, height,
        std::vector<Platform::Pixel>(static_cast<std::size_t>(width) * height, {r, g, b, 255}));
}

ContentStateReset::ContentStateReset() {
    ContentSystemAccess::Reset();
    SyncContentLoadsAccess::Reset();
    ContentCatalogAccess::Reset();
}

// Locals are destroyed in reverse order, so an instance declared first in a test resets the state
// after the objects declared later are gone.
ContentStateReset::~ContentStateReset() {
    ContentSystemAccess::Reset();
    SyncContentLoadsAccess::Reset();
    ContentCatalogAccess::Reset();
}

}  // namespace Quillfen::Boot::Testing
