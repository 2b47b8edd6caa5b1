// A content catalog read from untrusted text. What the catalog accepts is compared with the text as a
// JSON reader sees it on its own: every listed key is found, its dependencies are the listed keys'
// own locations (none missing, no cycle), a bundle CRC is a whole number in 0..2^32-1 given as it
// was written, and "{ContentFolder}" followed by a safe relative path lands inside the content folder.
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/content/asset_types.h"
#include "platform/content/catalog.h"
#include "platform/core/failure.h"
#include "platform/system/app_folders.h"
#include "platform/system/files.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;
using Platform::Catalog;
using Platform::LocationPtr;

namespace {

const std::string ContentFolder = "/data/app/content";
const std::string Source = "fuzz.json";

// "/" then names that are not empty, "." or "..", without a backslash or a NUL: the form in which
// the placeholder promises a file of the content folder.
bool IsFolderRelative(const std::string& rest) {
    if (rest.size() < 2 || rest.front() != '/') return false;
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = rest.find('/', start);
        const std::string name =
            rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos ||
            name.find('\0') != std::string::npos)
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// No location reaches itself through its dependencies: a depth-first walk with the path on a stack;
// `done` holds the locations whose dependencies were all walked, shared by the walks of one catalog.
void RequireNoCycle(const LocationPtr& root, std::set<const Platform::ResourceLocation*>& done) {
    if (done.contains(root.get())) return;
    std::set<const Platform::ResourceLocation*> onPath;
    struct Frame {
        const Platform::ResourceLocation* location;
        std::size_t next;
    };
    std::vector<Frame> stack{{root.get(), 0}};
    onPath.insert(root.get());
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.location->Dependencies().size()) {
            onPath.erase(top.location);
            done.insert(top.location);
            stack.pop_back();
            continue;
        }
        const Platform::ResourceLocation* dependency = top.location->Dependencies()[top.next++].get();
        Require(dependency != nullptr, "no empty dependency");
        Require(!onPath.contains(dependency), "an accepted catalog has no dependency cycle");
        if (done.contains(dependency)) continue;
        onPath.insert(dependency);
        stack.push_back({dependency, 0});
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Platform::AppFolders::SetContentFolder(ContentFolder);
    (void)Platform::AssetTypes::Texture();
    (void)Platform::AssetTypes::Scene();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = Fuzzing::AsText(data, size);
    std::shared_ptr<const Catalog> catalog;
    try {
        catalog = Catalog::Parse(text, Source);
    } catch (const Platform::InvalidArgumentFailure& failure) {
        Require(std::string_view(failure.what()).starts_with("Catalog " + Source + ": "),
                "a refusal names the catalog");
        return 0;
    }
    Require(catalog != nullptr, "an accepted catalog is there");
    Require(catalog->Source() == Source, "the catalog keeps its source");

    nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    Require(document.is_object(), "an accepted catalog is a JSON object");
    Require(document["format"] == 1, "an accepted catalog is of format 1");
    nlohmann::json& records = document["locations"];
    Require(records.is_array(), "an accepted catalog lists its locations");
    Require(catalog->Size() == records.size(), "every record is one location");

    std::set<const Platform::ResourceLocation*> walked;
    for (nlohmann::json& record : records) {
        Require(record.is_object() && record["key"].is_string(), "every location has a key");
        const std::string key = record["key"].get<std::string>();
        const LocationPtr location = catalog->Locate(key);
        Require(location != nullptr, "every listed key is found");
        Require(location->PrimaryKey() == key, "a location knows its key");
        Require(
            record["provider"].is_string() && location->ProviderId() == record["provider"].get<std::string>(),
            "the provider is the record's");

        const std::string typeName = record.contains("type") && !record["type"].is_null()
                                         ? record["type"].get<std::string>()
                                         : "Object";
        Require(&location->Type() == Platform::AssetTypes::Find(typeName), "the type is the record's");

        // Dependencies: the listed keys' own locations, in the listed order.
        std::vector<std::string> listed;
        if (record.contains("dependencies") && !record["dependencies"].is_null())
            for (const auto& dependency : record["dependencies"])
                listed.push_back(dependency.get<std::string>());
        Require(location->Dependencies().size() == listed.size(), "every dependency is kept");
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const LocationPtr& dependency = location->Dependencies()[i];
            Require(dependency && catalog->Locate(listed[i]) == dependency,
                    "no missing dependency: each is the location of a listed key");
        }
        RequireNoCycle(location, walked);

        // The CRC as written, never narrowed.
        const bool hasBundle = record.contains("bundle") && !record["bundle"].is_null();
        Require(location->BundleOptions().has_value() == hasBundle, "bundle options exactly when given");
        if (hasBundle) {
            nlohmann::json& bundle = record["bundle"];
            std::uint64_t written = 0;
            if (bundle.contains("crc") && !bundle["crc"].is_null()) {
                nlohmann::json& crc = bundle["crc"];
                Require(crc.is_number_integer() && (crc.is_number_unsigned() || crc.get<std::int64_t>() >= 0),
                        "a CRC is a whole number, not negative");
                written = crc.get<std::uint64_t>();
                Require(written <= 0xffffffffu, "a CRC is in range");
            }
            Require(location->BundleOptions()->crc == written, "the CRC is the one written");
        }

        // The content folder placeholder, at the start only.
        const std::string internalId = record["internalId"].get<std::string>();
        const std::string_view placeholder = Catalog::ContentFolderPlaceholder;
        if (internalId.starts_with(placeholder)) {
            const std::string rest = internalId.substr(placeholder.size());
            Require(location->InternalId() == ContentFolder + rest,
                    "the placeholder stands for the content folder");
            if (IsFolderRelative(rest))
                Require(Fuzzing::StaysInside(ContentFolder, location->InternalId()),
                        "the content folder and a safe path name a file inside the content folder");
        } else {
            Require(location->InternalId() == internalId, "an internal id without the placeholder is kept");
        }
    }
    return 0;
}
