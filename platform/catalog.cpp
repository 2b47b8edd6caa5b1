#include "platform/catalog.h"

#include "platform/app_folders.h"
#include "platform/failure.h"
#include "platform/json.h"

namespace Quillfen::Boot::Platform {

namespace {

struct Listed {
    std::string internalId;
    std::string provider;
    const AssetType* type;
    std::optional<BundleRequestOptions> options;
    std::vector<std::string> dependencies;
    LocationPtr built;
    bool building = false;
};

std::string Expand(std::string internalId) {
    if (internalId.starts_with(Catalog::ContentFolderPlaceholder))
        internalId.replace(0, Catalog::ContentFolderPlaceholder.size(), AppFolders::ContentFolder());
    return internalId;
}

}  // namespace

std::shared_ptr<const Catalog> Catalog::Parse(std::string_view text, const std::string& source) {
    auto refuse = [&source](const std::string& why) {
        throw InvalidArgumentFailure("Catalog " + source + ": " + why);
    };
    std::optional<JsonObject> document;
    std::map<std::string, Listed, std::less<>> listed;
    try {
        document = ParseJsonObject(text);
        if (!document) refuse("the file is empty");
        if (document->Int32("format") != 1) refuse("\"format\" must be 1");
        auto records = document->ObjectArray("locations");
        if (!records) refuse("no \"locations\"");
        for (const auto& record : *records) {
            if (!record) refuse("a location is null");
            const std::string key = record->Text("key").value_or("");
            if (key.empty()) refuse("a location without a key");
            Listed entry;
            entry.internalId = record->Text("internalId").value_or("");
            if (entry.internalId.empty()) refuse("location " + key + " has no internal id");
            entry.provider = record->Text("provider").value_or("");
            if (entry.provider.empty()) refuse("location " + key + " names no provider");
            const std::string typeName = record->Text("type").value_or("Object");
            entry.type = AssetTypes::Find(typeName);
            if (!entry.type) refuse("location " + key + ": unknown type \"" + typeName + "\"");
            if (auto bundle = record->Object("bundle"))
                entry.options = BundleRequestOptions{bundle->UInt32("crc").value_or(0)};
            for (const auto& dependency : record->TextArray("dependencies").value_or(std::vector<std::optional<std::string>>{})) {
                if (!dependency) refuse("location " + key + " has a null dependency");
                entry.dependencies.push_back(*dependency);
            }
            if (!listed.emplace(key, std::move(entry)).second) refuse("the key " + key + " is listed twice");
        }
    } catch (const InvalidArgumentFailure& failure) {
        const std::string message = failure.what();
        if (message.starts_with("Catalog ")) throw;
        refuse(message);
    }

    std::shared_ptr<Catalog> catalog(new Catalog());
    catalog->source_ = source;
    // Dependencies are built before their dependants; a key met again while it is being built is a
    // cycle, which no load could ever finish.
    auto build = [&](auto& self, const std::string& key, Listed& entry) -> LocationPtr {
        if (entry.built) return entry.built;
        if (entry.building) refuse("the dependencies of " + key + " form a cycle");
        entry.building = true;
        std::vector<LocationPtr> dependencies;
        for (const std::string& name : entry.dependencies) {
            auto found = listed.find(name);
            if (found == listed.end()) refuse("location " + key + " depends on the unknown key " + name);
            dependencies.push_back(self(self, found->first, found->second));
        }
        entry.built = std::make_shared<const ResourceLocation>(Expand(entry.internalId), entry.provider, *entry.type,
                                                               entry.options, std::move(dependencies), key);
        entry.building = false;
        return entry.built;
    };
    for (auto& [key, entry] : listed) catalog->locations_.emplace(key, build(build, key, entry));
    return catalog;
}

LocationPtr Catalog::Locate(std::string_view key) const {
    auto found = locations_.find(key);
    return found == locations_.end() ? nullptr : found->second;
}

}  // namespace Quillfen::Boot::Platform
