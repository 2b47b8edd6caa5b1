#include "platform/content/asset_types.h"

#include <map>
#include <mutex>

#include "platform/content/content_assets.h"
#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

// Types are never removed: objects and locations keep plain pointers to them for the life of the
// process. std::map nodes stay where they are while others are added.
struct AssetTypeRegistry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<AssetType>, std::less<>> plain;
    std::map<const AssetType*, std::unique_ptr<AssetType>> arrays;
    std::map<const AssetType*, std::unique_ptr<AssetType>> lists;
    const AssetType* object = nullptr;
    const AssetType* text = nullptr;
    const AssetType* texture = nullptr;
    const AssetType* scene = nullptr;

    static AssetTypeRegistry& Get() {
        static AssetTypeRegistry* registry = [] {
            auto* made = new AssetTypeRegistry();
            made->object = made->Add("Object", nullptr, {});
            made->text =
                made->Add("Text", made->object, [](AssetSource source) -> std::shared_ptr<LoadedAsset> {
                    return std::make_shared<TextAsset>(std::move(source.name), *source.type,
                                                       std::move(source.bytes));
                });
            made->texture = made->Add("Texture", made->object, DecodeTextureAsset);
            made->scene = made->Add("Scene", made->object, DecodeSceneAsset);
            return made;
        }();
        return *registry;
    }

    // Under the lock (or before anyone else can see the registry).
    const AssetType* Add(std::string_view fullName, const AssetType* base, AssetDecoder decoder) {
        auto type = std::unique_ptr<AssetType>(
            new AssetType(std::string(fullName), base, AssetType::Kind::Plain, nullptr, std::move(decoder)));
        const AssetType* added = type.get();
        plain.emplace(std::string(fullName), std::move(type));
        return added;
    }

    const AssetType& Collection(std::map<const AssetType*, std::unique_ptr<AssetType>>& made,
                                const AssetType& element, AssetType::Kind kind) {
        std::lock_guard lock(mutex);
        auto found = made.find(&element);
        if (found != made.end()) return *found->second;
        std::string name =
            kind == AssetType::Kind::ArrayOf ? element.FullName() + "[]" : "List<" + element.FullName() + ">";
        auto type = std::unique_ptr<AssetType>(new AssetType(std::move(name), nullptr, kind, &element, {}));
        return *made.emplace(&element, std::move(type)).first->second;
    }
};

void LoadedAsset::Destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    OnDestroy();
}

const AssetType& TextAsset::ContentType() {
    return AssetTypes::Text();
}

bool AssetType::IsA(const AssetType& other) const {
    if (kind_ != Kind::Plain) return this == &other;
    for (const AssetType* type = this; type; type = type->base_)
        if (type == &other) return true;
    return false;
}

std::shared_ptr<LoadedAsset> AssetType::Decode(AssetSource source) const {
    if (!decoder_)
        throw NotSupportedFailure("Objects of type " + fullName_ + " cannot be loaded from a bundle.");
    source.type = this;
    std::shared_ptr<LoadedAsset> decoded = decoder_(std::move(source));
    if (!decoded || !decoded->Type().IsA(*this))
        throw InvalidOperationFailure("The decoder of " + fullName_ + " gave no object of its type.");
    return decoded;
}

namespace AssetTypes {

const AssetType& Object() {
    return *AssetTypeRegistry::Get().object;
}

const AssetType& Text() {
    return *AssetTypeRegistry::Get().text;
}

const AssetType& Texture() {
    return *AssetTypeRegistry::Get().texture;
}

const AssetType& Scene() {
    return *AssetTypeRegistry::Get().scene;
}

const AssetType& Register(std::string_view fullName, const AssetType& base, AssetDecoder decoder) {
    if (fullName.empty() || fullName.find_first_of("[]<> \t\r\n") != std::string_view::npos)
        throw InvalidArgumentFailure("Not a valid asset type name: \"" + std::string(fullName) + "\"");
    if (base.GetKind() != AssetType::Kind::Plain)
        throw InvalidArgumentFailure("A collection type cannot be a base type: " + base.FullName());
    AssetTypeRegistry& registry = AssetTypeRegistry::Get();
    std::lock_guard lock(registry.mutex);
    auto found = registry.plain.find(fullName);
    if (found != registry.plain.end()) {
        if (found->second->Base() == &base) return *found->second;
        throw InvalidOperationFailure("The asset type " + std::string(fullName) +
                                      " is registered already, with another base type.");
    }
    return *registry.Add(fullName, &base, std::move(decoder));
}

const AssetType* Find(std::string_view fullName) {
    AssetTypeRegistry& registry = AssetTypeRegistry::Get();
    std::lock_guard lock(registry.mutex);
    auto found = registry.plain.find(fullName);
    return found == registry.plain.end() ? nullptr : found->second.get();
}

const AssetType& ArrayOf(const AssetType& element) {
    AssetTypeRegistry& registry = AssetTypeRegistry::Get();
    return registry.Collection(registry.arrays, element, AssetType::Kind::ArrayOf);
}

const AssetType& ListOf(const AssetType& element) {
    AssetTypeRegistry& registry = AssetTypeRegistry::Get();
    return registry.Collection(registry.lists, element, AssetType::Kind::ListOf);
}

}  // namespace AssetTypes

std::shared_ptr<AssetCollection> ConvertToCollection(
    const std::optional<std::vector<std::shared_ptr<LoadedAsset>>>& objects,
    const AssetType& collectionType) {
    if (!objects || !collectionType.Element()) return nullptr;
    std::vector<std::shared_ptr<LoadedAsset>> items;
    for (const auto& object : *objects)
        if (object && object->Type().IsA(*collectionType.Element())) items.push_back(object);
    return std::make_shared<AssetCollection>(collectionType, std::move(items));
}

bool SplitSubObjectKey(std::string_view id, std::string& mainKey, std::string& subObjectName) {
    if (!id.ends_with(']')) return false;
    const std::size_t open = id.find('[');
    if (open == std::string_view::npos || open == 0 || open + 2 >= id.size()) return false;
    mainKey = std::string(id.substr(0, open));
    subObjectName = std::string(id.substr(open + 1, id.size() - open - 2));
    return true;
}

}  // namespace Quillfen::Boot::Platform
