// Asset types and the objects that loads hand back.
//
// C++ has no reflection, so the content system keeps a registry of asset types: each has a full name
// (the name bundles and catalogs use, and the one failure texts quote), a base type, and, for the
// types a bundle can hold, a decoder that turns an entry's bytes into an object. Every type derives
// from "Object", the root. Collections are types too: "array of T" (full name "T[]") and "list of T"
// ("List<T>"), made on demand, so that a provider can test "the requested type or derived from it"
// and convert loaded objects into the collection a caller asked for.
//
// A game adds its own kinds by registering a type with a decoder before the content it names loads
// (its hot module's Registration initializers are the place); docs/content-formats.md shows how.
//
// Threads: types are registered on the main thread; lookups and decoders also run on the workers that
// load bundles, so the registry is guarded by a lock and a decoder must touch nothing but its input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillfen::Boot::Platform {

class AssetType;
class ContentBundle;

// Anything a content load can hand back: an asset, a loaded bundle, a collection of assets, a scene.
class Resource {
public:
    virtual ~Resource() = default;
    // The engine's test whether an object still exists: false once it was destroyed (an asset whose
    // bundle was unloaded).
    virtual bool Exists() const { return true; }
};

// Whether `resource` is there and still exists (a destroyed object counts as none).
inline bool ObjectExists(const Resource* resource) {
    return resource && resource->Exists();
}
inline bool ObjectExists(const std::shared_ptr<Resource>& resource) {
    return ObjectExists(resource.get());
}

// One object loaded from a bundle: an asset or one of its sub-assets. Its bundle owns it; holders of
// the pointer keep only a shell once the bundle is unloaded (Exists gives false and the payload is
// freed).
class LoadedAsset : public Resource {
public:
    LoadedAsset(std::string name, const AssetType& type) : name_(std::move(name)), type_(&type) {}

    // The object's own name: the asset's name in its bundle, or the sub-asset's.
    const std::string& Name() const { return name_; }
    const AssetType& Type() const { return *type_; }
    bool Exists() const override { return !destroyed_; }

    // Frees the payload and marks the object gone. Called by its bundle when it unloads (main thread).
    void Destroy();
    // Called on the main thread once `bundle` has made the object one of its own, before anyone
    // else sees it: a decoder that ran on a worker hands over here what needs the engine.
    virtual void OnKept(ContentBundle& bundle) { (void)bundle; }

protected:
    // Frees what the object holds (pixels, text); called once, by Destroy.
    virtual void OnDestroy() {}

private:
    std::string name_;
    const AssetType* type_;
    bool destroyed_ = false;
};

// A text asset: the entry's bytes as they are (UTF-8 by convention). Full name "Text".
class TextAsset : public LoadedAsset {
public:
    TextAsset(std::string name, const AssetType& type, std::string text)
        : LoadedAsset(std::move(name), type), text_(std::move(text)) {}
    const std::string& Content() const { return text_; }
    static const AssetType& ContentType();

protected:
    void OnDestroy() override { std::string().swap(text_); }

private:
    std::string text_;
};

// Objects converted into an array or a list of a requested type: the items are those of the loaded
// objects whose type is the element type or derived from it, in load order.
class AssetCollection : public Resource {
public:
    AssetCollection(const AssetType& type, std::vector<std::shared_ptr<LoadedAsset>> items)
        : type_(&type), items_(std::move(items)) {}
    const AssetType& Type() const { return *type_; }
    const std::vector<std::shared_ptr<LoadedAsset>>& Items() const { return items_; }

private:
    const AssetType* type_;
    std::vector<std::shared_ptr<LoadedAsset>> items_;
};

// What a decoder is given: the object's name, its registered type and the entry's bytes.
struct AssetSource {
    std::string name;
    const AssetType* type;
    std::string bytes;
};

// Turns an entry's bytes into an object of the type it was registered for. A bad entry raises
// InvalidArgumentFailure; the load that asked for it then fails.
using AssetDecoder = std::function<std::shared_ptr<LoadedAsset>(AssetSource source)>;

class AssetType {
public:
    enum class Kind { Plain, ArrayOf, ListOf };

    const std::string& FullName() const { return fullName_; }
    // The base type; none for "Object" and for collection types.
    const AssetType* Base() const { return base_; }
    Kind GetKind() const { return kind_; }
    bool IsArray() const { return kind_ == Kind::ArrayOf; }
    bool IsList() const { return kind_ == Kind::ListOf; }
    // The element type of a collection type; none for a plain type.
    const AssetType* Element() const { return element_; }
    // Whether this type is `other` or derived from it. Collection types are related only to
    // themselves.
    bool IsA(const AssetType& other) const;
    // Whether a bundle can hold objects of this type.
    bool CanDecode() const { return static_cast<bool>(decoder_); }
    std::shared_ptr<LoadedAsset> Decode(AssetSource source) const;

private:
    friend struct AssetTypeRegistry;
    AssetType(std::string fullName, const AssetType* base, Kind kind, const AssetType* element,
              AssetDecoder decoder)
        : fullName_(std::move(fullName)),
          base_(base),
          kind_(kind),
          element_(element),
          decoder_(std::move(decoder)) {}

    std::string fullName_;
    const AssetType* base_;
    Kind kind_;
    const AssetType* element_;
    AssetDecoder decoder_;
};

namespace AssetTypes {
// The root type, "Object": every plain type derives from it. It has no decoder.
const AssetType& Object();
// "Text": TextAsset.
const AssetType& Text();
// "Texture" (a PNG picture, TextureAsset) and "Scene" (a scene of the scene format, SceneAsset):
// platform/content/content_assets.h.
const AssetType& Texture();
const AssetType& Scene();

// Registers a plain type under `fullName` derived from `base`; without a decoder the type is only a
// base for others. Registering a name twice raises InvalidOperationFailure, unless it is the same
// base again (a module registering its types at every start of a test): then the first stays. A name
// that is empty, holds "[", "]", "<", ">" or blanks raises InvalidArgumentFailure.
const AssetType& Register(std::string_view fullName, const AssetType& base, AssetDecoder decoder = {});
// The registered plain type of that full name, or none.
const AssetType* Find(std::string_view fullName);
// The collection types, made once per element type and kept for the life of the process.
const AssetType& ArrayOf(const AssetType& element);
const AssetType& ListOf(const AssetType& element);
}  // namespace AssetTypes

// Converts loaded objects into an array or a list of `collectionType` (an array or list type):
// the objects of its element type, or derived from it, in order. None for no objects at all (an
// asset that is not there), or when `collectionType` is not a collection type.
std::shared_ptr<AssetCollection> ConvertToCollection(
    const std::optional<std::vector<std::shared_ptr<LoadedAsset>>>& objects, const AssetType& collectionType);

// The split of an asset id into its main key and the name of one of its sub-objects: "Atlas[Star]"
// gives "Atlas" and "Star". Only an id that ends in "]" with a "[" before it, and a main key and a
// sub-object name that are both not empty, splits.
bool SplitSubObjectKey(std::string_view id, std::string& mainKey, std::string& subObjectName);

}  // namespace Quillfen::Boot::Platform
