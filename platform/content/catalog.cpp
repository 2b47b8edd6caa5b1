/*
 * Turns a catalog's JSON text into linked ResourceLocation objects and finds them by key. Parse
 * first checks the records and collects them in a map, then builds each location after the ones it
 * depends on, since the constructor takes finished dependencies. A refusal throws, so no
 * half-built catalog gets out. Building and destroying both walk the dependencies with a list of
 * their own instead of recursion.
 */
#include "platform/content/catalog.h"

#include "platform/core/failure.h"
#include "platform/core/json.h"
#include "platform/system/app_folders.h"

namespace Quillfen::Boot::Platform {

namespace {

// One checked record on its way to becoming a location. built stays null until the second pass
// makes the location; building is set while the record waits on that pass's stack.
struct Listed {
    std::string internalId;
    std::string provider;
    const AssetType* type;
    std::optional<BundleRequestOptions> options;
    std::vector<std::string> dependencies;
    LocationPtr built;
    bool building = false;
};

// Replaces the placeholder at the very start only: with the content folder "/data",
// "{ContentFolder}/a" becomes "/data/a", while "x{ContentFolder}" stays as it is.
std::string Expand(std::string internalId) {
    if (internalId.starts_with(Catalog::ContentFolderPlaceholder))
        internalId.replace(0, Catalog::ContentFolderPlaceholder.size(), AppFolders::ContentFolder());
    return internalId;
}

}  // namespace

std::shared_ptr<const Catalog> Catalog::Parse(std::string_view text, const std::string& source) {
    // Always throws, so the code after a refused check may rely on that check having passed.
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
            for (const auto& dependency :
                 record->TextArray("dependencies").value_or(std::vector<std::optional<std::string>>{})) {
                if (!dependency) refuse("location " + key + " has a null dependency");
                entry.dependencies.push_back(*dependency);
            }
            if (!listed.emplace(key, std::move(entry)).second) refuse("the key " + key + " is listed twice");
        }
    } catch (const InvalidArgumentFailure& failure) {
        // Refusals made above already name the catalog and pass on unchanged; failures of the JSON
        // reader get the name added here.
        const std::string message = failure.what();
        if (message.starts_with("Catalog ")) throw;
        refuse(message);
    }

    std::shared_ptr<Catalog> catalog(new Catalog());
    catalog->source_ = source;
    // Dependencies are built before their dependants; a key met again while it is being built is a
    // cycle, which no load could ever finish. A chain of dependencies may be as long as the file
    // allows, so the walk keeps its own stack, not the thread's.
    struct Step {
        // Both pointers lead into listed, whose map nodes stay put; next is the index of the first
        // dependency not yet visited.
        const std::string* key;
        Listed* entry;
        std::size_t next;
    };
    std::vector<Step> stack;
    // A built record needs no visit. If a needs b and b needs a, entering a, then b, then a again
    // finds building set and refuses.
    auto enter = [&](const std::string& key, Listed& entry) {
        if (entry.built) return;
        if (entry.building) refuse("the dependencies of " + key + " form a cycle");
        entry.building = true;
        stack.push_back({&key, &entry, 0});
    };
    for (auto& [key, entry] : listed) {
        enter(key, entry);
        while (!stack.empty()) {
            Step& top = stack.back();
            if (top.next < top.entry->dependencies.size()) {
                // next moves on before enter runs, because enter may grow the stack and leave top
                // dangling; nothing uses top after that call.
                const std::string& name = top.entry->dependencies[top.next++];
                auto found = listed.find(name);
                if (found == listed.end())
                    refuse("location " + *top.key + " depends on the unknown key " + name);
                enter(found->first, found->second);
                continue;
            }
            // Each dependency has its location by now, so these lookups cannot miss. The file's
            // order and repeats are kept.
            std::vector<LocationPtr> dependencies;
            for (const std::string& name : top.entry->dependencies)
                dependencies.push_back(listed.find(name)->second.built);
            top.entry->built = std::make_shared<const ResourceLocation>(
                Expand(top.entry->internalId), top.entry->provider, *top.entry->type, top.entry->options,
                std::move(dependencies), *top.key);
            top.entry->building = false;
            stack.pop_back();
        }
        catalog->locations_.emplace(key, entry.built);
    }
    return catalog;
}

ResourceLocation::~ResourceLocation() {
    std::vector<LocationPtr> releasing = std::move(dependencies_);
    while (!releasing.empty()) {
        // Moved, not copied: a copy would raise the count and the test for a sole holder would
        // fail. In a chain a, b, c, destroying a takes b, then takes c out of b, so b goes with
        // nothing left to release.
        LocationPtr last = std::move(releasing.back());
        releasing.pop_back();
        // The sole holder: its dependencies come here before it goes, so its own destruction lets go
        // of nothing.
        if (last.use_count() == 1)
            for (LocationPtr& dependency : last->dependencies_) releasing.push_back(std::move(dependency));
    }
}

LocationPtr Catalog::Locate(std::string_view key) const {
    auto found = locations_.find(key);
    return found == locations_.end() ? nullptr : found->second;
}

}  // namespace Quillfen::Boot::Platform
