// A content bundle read from untrusted bytes, as a bundle file through the files seam: loaded with no
// CRC, with its own CRC and with a wrong one; then every entry and every asset of a loaded bundle read
// back, and the bundle unloaded. The archive is listed a second time by the zip library straight from
// the bytes, so that the names and the sizes and CRCs the entries claim are known to the harness.
//
// A claimed size above the limit must be refused before anything is allocated for it: while the
// bundle reader runs, an allocation larger than the entry limit breaks a property. Entries that claim
// more than SmallEntry (but no more than the limit) are not read back: the reader may allocate what
// they claim, which is allowed and only slow.
#include <sanitizer/allocator_interface.h>
#include <zip.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "platform/content/asset_types.h"
#include "platform/content/content_assets.h"
#include "platform/content/content_bundle.h"
#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/system/files.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;
using Platform::ContentBundle;

namespace {

constexpr std::uint64_t SmallEntry = 1u << 20;

// The allocation watch: on while the bundle reader runs on the input.
bool watching = false;
void OnMalloc(const volatile void*, std::size_t size) {
    if (watching && size > ContentBundle::MaximumEntryBytes) {
        watching = false;
        Require(false, "no allocation larger than the entry limit (a claimed size over the limit allocated)");
    }
}
void OnFree(const volatile void*) {}

struct Watch {
    Watch() { watching = true; }
    ~Watch() { watching = false; }
};

std::uint32_t Crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Whether an entry name stays inside the bundle as the format states it: not absolute, no
// backslash, no "." or ".." step, no empty step but a folder entry's trailing one. Checked here on
// its own terms, and by where the name lands when joined to a folder.
bool LeavesBundle(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        const std::string step =
            name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (step == "." || step == "..") return true;
        if (end == std::string::npos) break;
        if (step.empty()) return true;
        start = end + 1;
        if (start == name.size()) break;  // a folder entry
    }
    return !Fuzzing::StaysInside("/bundle", Platform::PathJoin("/bundle", name));
}

// The archive as the zip library reads it from the bytes themselves.
struct Listing {
    struct Claim {
        std::uint64_t size = 0;
        std::optional<std::uint32_t> crc;
    };
    bool opened = false;
    std::vector<std::string> names;
    std::map<std::string, Claim> claims;  // by name, for the entry a lookup by name finds
};

Listing List(std::string_view bytes) {
    Listing listing;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (source) zip_source_free(source);
        return listing;
    }
    listing.opened = true;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name) continue;
        listing.names.emplace_back(name);
        if (listing.claims.contains(name)) continue;
        const zip_int64_t found = zip_name_locate(zip, name, ZIP_FL_ENC_RAW);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (found < 0 || zip_stat_index(zip, static_cast<zip_uint64_t>(found), 0, &stat) != 0) continue;
        Listing::Claim claim;
        if (stat.valid & ZIP_STAT_SIZE) claim.size = stat.size;
        if (stat.valid & ZIP_STAT_CRC) claim.crc = stat.crc;
        listing.claims.emplace(name, claim);
    }
    zip_discard(zip);
    return listing;
}

// The entry of each object the index names (asset and sub-asset names to entry names), read with
// the same rule as the bundle's (a key given twice keeps its last value).
std::map<std::string, std::string> IndexEntries(const std::string& index) {
    std::map<std::string, std::string> entries;
    const nlohmann::json document = nlohmann::json::parse(index, nullptr, false);
    if (!document.is_object() || !document.contains("assets") || !document["assets"].is_array())
        return entries;
    auto add = [&entries](const nlohmann::json& record) {
        if (record.is_object() && record.contains("name") && record["name"].is_string() &&
            record.contains("entry") && record["entry"].is_string())
            entries.emplace(record["name"].get<std::string>(), record["entry"].get<std::string>());
    };
    for (const auto& asset : document["assets"]) {
        add(asset);
        if (asset.is_object() && asset.contains("subAssets") && asset["subAssets"].is_array())
            for (const auto& sub : asset["subAssets"]) add(sub);
    }
    return entries;
}

Platform::Engine& TheEngine() {
    static Platform::Engine* engine = new Platform::Engine();
    return *engine;
}

Fuzzing::OneMemoryFile& TheFiles() {
    static Fuzzing::OneMemoryFile* files = [] {
        auto* made = new Fuzzing::OneMemoryFile("/fuzz/content/aa/input.bundle");
        static Platform::ScopedFileSystem scope(*made);
        return made;
    }();
    return *files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    (void)Platform::AssetTypes::Texture();
    (void)Platform::AssetTypes::Scene();
    TheEngine();
    TheFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = Fuzzing::AsText(data, size);
    Fuzzing::OneMemoryFile& files = TheFiles();
    files.Set(bytes);
    Platform::Engine& engine = TheEngine();
    const std::size_t assetsBefore = engine.AssetCount();

    std::string error;
    std::shared_ptr<ContentBundle> bundle;
    {
        Watch watch;
        bundle = ContentBundle::LoadFromFile(files.Path(), 0, &error);
    }
    Require(!bundle == !error.empty(), "a bundle loads, or fails with a reason");

    // The whole file's CRC: a wrong one never loads, the right one changes nothing.
    const std::uint32_t crc = Crc(bytes);
    {
        std::string wrongError;
        std::shared_ptr<ContentBundle> wrong;
        {
            Watch watch;
            wrong = ContentBundle::LoadFromFile(files.Path(), crc == 1 ? 2 : crc ^ 1, &wrongError);
        }
        Require(!wrong, "a wrong CRC never loads");
        Require(wrongError.starts_with("CRC mismatch"), "a wrong CRC is refused as a CRC mismatch");
        if (crc != 0) {
            std::string rightError;
            Watch watch;
            const bool right = ContentBundle::LoadFromFile(files.Path(), crc, &rightError) != nullptr;
            Require(right == (bundle != nullptr), "the right CRC loads exactly what no CRC loads");
        }
    }
    if (!bundle) return 0;

    const Listing listing = List(bytes);
    Require(listing.opened, "a loaded bundle is a zip archive");
    for (const std::string& name : listing.names)
        Require(!LeavesBundle(name), "no entry name that leaves the bundle is accepted");
    auto index = listing.claims.find(std::string(ContentBundle::IndexName));
    Require(index != listing.claims.end(), "a loaded bundle has its index");
    Require(index->second.size <= ContentBundle::MaximumIndexBytes, "the index is within its limit");

    // Every entry read back: exactly its claimed size and its own CRC, or refused.
    std::map<std::string, std::string> read;
    for (const auto& [name, claim] : listing.claims) {
        if (claim.size > SmallEntry && claim.size <= ContentBundle::MaximumEntryBytes) continue;
        std::string entry;
        try {
            Watch watch;
            entry = bundle->ReadEntry(name);
        } catch (const Platform::InvalidArgumentFailure&) {
            continue;
        }
        Require(claim.size <= ContentBundle::MaximumEntryBytes, "an entry over the limit is never read");
        Require(entry.size() == claim.size, "an entry read back has exactly its claimed size");
        Require(!claim.crc || Crc(entry) == *claim.crc, "an entry read back matches its own CRC");
        read.emplace(name, std::move(entry));
    }

    // Every asset with its sub-assets: a text is its entry's bytes, within the claimed size.
    const std::map<std::string, std::string> entries =
        read.contains(std::string(ContentBundle::IndexName))
            ? IndexEntries(read[std::string(ContentBundle::IndexName)])
            : std::map<std::string, std::string>{};
    std::vector<std::shared_ptr<Platform::LoadedAsset>> loaded;
    for (const std::string& name : bundle->AssetNames()) {
        auto entry = entries.find(name);
        if (entry == entries.end()) continue;  // the index could not be read back here: nothing to compare
        auto claim = listing.claims.find(entry->second);
        Require(claim != listing.claims.end(), "an asset's entry is in the archive");
        if (claim->second.size > SmallEntry && claim->second.size <= ContentBundle::MaximumEntryBytes)
            continue;
        std::optional<std::vector<std::shared_ptr<Platform::LoadedAsset>>> objects;
        try {
            Watch watch;
            objects = bundle->LoadAssetWithSubAssets(name, Platform::AssetTypes::Object());
        } catch (const Platform::InvalidArgumentFailure&) {
            continue;
        }
        Require(claim->second.size <= ContentBundle::MaximumEntryBytes,
                "an asset over the limit never loads");
        Require(objects.has_value() && !objects->empty(), "a listed asset loads with its own object");
        for (const auto& object : *objects) {
            Require(object && object->Exists(), "a loaded object exists");
            loaded.push_back(object);
            auto* text = dynamic_cast<Platform::TextAsset*>(object.get());
            auto named = entries.find(object->Name());
            if (!text || named == entries.end()) continue;
            auto its = listing.claims.find(named->second);
            if (its == listing.claims.end()) continue;
            Require(text->Content().size() <= its->second.size, "a text asset is within its claimed size");
            auto bytesRead = read.find(named->second);
            if (bytesRead != read.end())
                Require(text->Content() == bytesRead->second, "a text asset is its entry's bytes");
        }
        Require(bundle->LoadAsset(name, Platform::AssetTypes::Object()) == objects->front(),
                "a second load gives the same object");
    }

    bundle->Unload();
    for (const auto& object : loaded)
        Require(!object->Exists(), "unloading destroys every object of the bundle");
    engine.StepFrame(0);
    Require(engine.AssetCount() == assetsBefore, "unloading leaves no texture in the engine");
    return 0;
}
