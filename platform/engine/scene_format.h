// The scene format: a scene as a JSON file of the content, which lists its objects, their parents,
// transforms and components with every field a component takes (docs/scene-format.md is the
// reference for scene authors).
//
// Building a scene sets every field before any component's creation call runs: the objects are
// made inactive, their components added and every field (references included) set, and only then
// are the objects switched to the active settings of the file, roots last. So a creation step reads
// the fields the scene gave it, whatever order the objects are listed in.
//
// Components are made by type name, and their fields read, through a registry (SceneTypes) that
// other units extend: a component type registers a function that reads its fields, and a reference
// kind ("material", "soundClip", ...) registers how a reference of that kind is resolved into the
// value that fields of its type take. The registry starts with the engine's and the user-interface
// layer's component types and the reference kinds "object", "component", "texture" and "sprite".
//
// A scene is built from its text or parsed document plus a SceneAssetSource that resolves the files
// it names (textures, and whatever files other reference kinds ask for), so that the boot scene
// opened from the app's content and scenes packaged in content bundles go through the same builder.
//
// Failures: a file that is not a scene of this format, or that names what does not exist (a parent,
// an object, a component of the field's type, a file, a type or kind nobody registered), raises
// InvalidArgumentFailure with the object, component and field it is about; nothing of that scene
// stays in the engine then. A file the source cannot give raises what the source raises.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/engine/geometry.h"
#include "platform/engine/routine.h"
#include "platform/engine/texture.h"

namespace Quillfen::Boot::Platform {

class SceneDocument;
class SceneBuild;
class SceneFields;

namespace SceneDetail {
struct Access;
}

// One value of the scene file, with the place it came from for messages.
class SceneValue {
public:
    bool IsNull() const;
    bool IsReference() const;  // an object with a "$ref" key
    bool IsArray() const;
    bool IsRecord() const;  // an object that is not a reference

    bool AsBool() const;
    float AsFloat() const;       // a JSON number, narrowed to 32-bit float
    std::int32_t AsInt() const;  // a JSON integer in the 32-bit range
    std::string AsText() const;
    Vector2 AsVector2() const;  // [x, y]
    Vector3 AsVector3() const;  // [x, y, z]
    Vector4 AsVector4() const;  // [x, y, z, w]
    Color AsColor() const;      // [r, g, b, a] in 0..1; a may be left out (1)
    Rect AsRect() const;        // [x, y, width, height]
    std::vector<SceneValue> Elements() const;
    SceneFields AsRecord() const;

    // References: the object an "object" or "component" reference names; the component of type T
    // on it (the first one, or the first of the registered type the reference names in "type");
    // and the value any other kind resolves to.
    SceneObject& ReferencedObject() const;
    Component& ReferencedComponent(const std::type_info& type, bool (*isA)(Component&)) const;
    std::any Resolve() const;

    // "<where>: <message>" as an InvalidArgumentFailure.
    [[noreturn]] void Fail(const std::string& message) const;
    const std::string& Where() const { return where_; }

private:
    friend class SceneFields;
    friend class SceneBuild;
    friend struct SceneDetail::Access;
    SceneValue(SceneBuild* build, const void* node, std::string where)
        : build_(build), node_(node), where_(std::move(where)) {}
    SceneBuild* build_;
    const void* node_;
    std::string where_;
};

// The fields of one record of the scene file: a component's fields, one record of an array, or a
// reference's own keys. Reading a field that is absent (or null) leaves the value as it was, so a
// component's defaults stay where the scene says nothing.
class SceneFields {
public:
    bool Has(std::string_view key) const;
    std::optional<SceneValue> Value(std::string_view key) const;
    std::vector<std::string> Keys() const;

    // Reads a field of any type the format knows: bool, std::int32_t, float, std::string,
    // Vector2/3/4, Color, Rect, Handle<SceneObject>, Handle<C> of a component type, the value type
    // of a registered reference kind (Handle<Texture>, Sprite, ...), and std::vector of these. A
    // value of the wrong shape raises InvalidArgumentFailure naming the field.
    template <class T>
    void Read(std::string_view key, T& value) const {
        if (std::optional<SceneValue> found = Value(key); found && !found->IsNull())
            value = Convert<T>(*found);
    }
    // The records of an array field, for fields that are arrays of records; none gives no records.
    std::vector<SceneFields> Records(std::string_view key) const;

    // The build this record belongs to (the engine, the asset source). While the files a reference
    // needs are listed (SceneReferenceKind::files) there is none: InvalidOperationFailure.
    SceneBuild& Build() const;
    const std::string& Where() const { return where_; }

    template <class T>
    static T Convert(const SceneValue& value);

private:
    friend class SceneValue;
    friend class SceneBuild;
    friend class SceneTypes;
    friend struct SceneDetail::Access;
    SceneFields(SceneBuild* build, const void* node, std::string where)
        : build_(build), node_(node), where_(std::move(where)) {}
    // A record that holds nothing and notes every key it is asked for (SceneTypes::FieldNames).
    struct Probe {
        std::vector<std::string>* keys;
        std::string prefix;
    };
    explicit SceneFields(Probe probe);
    void Note(std::string_view key) const;
    SceneBuild* build_;
    const void* node_;
    std::string where_;
    std::optional<Probe> probe_;
};

namespace SceneDetail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Element = T;
};
template <class T>
struct IsHandle : std::false_type {};
template <class T>
struct IsHandle<Handle<T>> : std::true_type {
    using Target = T;
};
template <class T>
struct IsComponentHandle : std::false_type {};
template <class T>
struct IsComponentHandle<Handle<T>> : std::is_base_of<Component, T> {};
}  // namespace SceneDetail

template <class T>
T SceneFields::Convert(const SceneValue& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value.AsBool();
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return value.AsInt();
    } else if constexpr (std::is_same_v<T, float>) {
        return value.AsFloat();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value.AsText();
    } else if constexpr (std::is_same_v<T, Vector2>) {
        return value.AsVector2();
    } else if constexpr (std::is_same_v<T, Vector3>) {
        return value.AsVector3();
    } else if constexpr (std::is_same_v<T, Vector4>) {
        return value.AsVector4();
    } else if constexpr (std::is_same_v<T, Color>) {
        return value.AsColor();
    } else if constexpr (std::is_same_v<T, Rect>) {
        return value.AsRect();
    } else if constexpr (SceneDetail::IsVector<T>::value) {
        using Element = typename SceneDetail::IsVector<T>::Element;
        T values;
        for (const SceneValue& element : value.Elements())
            values.push_back(element.IsNull() ? Element{} : Convert<Element>(element));
        return values;
    } else if constexpr (std::is_same_v<T, Handle<SceneObject>>) {
        return Handle<SceneObject>(value.ReferencedObject());
    } else if constexpr (SceneDetail::IsComponentHandle<T>::value) {
        using Target = typename SceneDetail::IsHandle<T>::Target;
        Component& found = value.ReferencedComponent(
            typeid(Target), [](Component& c) { return dynamic_cast<Target*>(&c) != nullptr; });
        return Handle<Target>(dynamic_cast<Target&>(found));
    } else {
        std::any resolved = value.Resolve();
        if (const T* typed = std::any_cast<T>(&resolved)) return *typed;
        value.Fail("this reference does not fit the field's type");
    }
}

// Resolves the files that a scene names, by their paths inside the content the scene comes from.
class SceneAssetSource {
public:
    virtual ~SceneAssetSource() = default;
    // The texture at `path`; every reference to one path within one source gives the same texture.
    virtual Handle<Platform::Texture> LoadTexture(const std::string& path) = 0;
    // The bytes of the file at `path`, for reference kinds that read files of their own.
    virtual std::string ReadFile(const std::string& path) = 0;
};

// Files held in memory: what the app-content opener has read before it builds, or what a test puts
// in. Textures are decoded on first use, once per path, as assets loaded for the open scene.
class InMemorySceneAssets : public SceneAssetSource {
public:
    explicit InMemorySceneAssets(Engine& engine) : engine_(engine) {}
    void AddFile(std::string path, std::string bytes) { files_[std::move(path)] = std::move(bytes); }
    Handle<Platform::Texture> LoadTexture(const std::string& path) override;
    std::string ReadFile(const std::string& path) override;  // InvalidArgumentFailure when absent

private:
    Engine& engine_;
    std::map<std::string, std::string> files_;
    std::map<std::string, Handle<Platform::Texture>> textures_;
};

// How references of one kind ({"$ref": "<kind>", ...}) become values.
struct SceneReferenceKind {
    // The files a reference of this kind needs (read before the scene is built); none by default.
    std::function<std::vector<std::string>(const SceneFields& reference)> files;
    // The value the reference stands for: fields of exactly that type (Handle<Material>, ...) take it.
    std::function<std::any(const SceneFields& reference)> resolve;
};

// The registry of component types and reference kinds.
class SceneTypes {
public:
    using ReadFields = std::function<void(Component& component, const SceneFields& fields)>;

    // With the built-in types and kinds (see the top of this file).
    SceneTypes();

    // A component type under `name`; `read` sets its fields from the scene (none: it has none).
    // A name registered before raises InvalidOperationFailure.
    template <class T>
    void RegisterComponent(std::string name, std::function<void(T&, const SceneFields&)> read = {}) {
        static_assert(std::is_base_of_v<Component, T>, "RegisterComponent takes a Component type");
        AddComponentType(
            std::move(name), typeid(T),
            [](SceneObject& object) -> Component& { return object.AddComponent<T>(); },
            read ? ReadFields([read](Component& component, const SceneFields& fields) {
                read(static_cast<T&>(component), fields);
            })
                 : ReadFields());
    }
    // A reference kind under `kind`; one registered before raises InvalidOperationFailure.
    void RegisterReferenceKind(std::string kind, SceneReferenceKind resolver);

    bool HasComponent(std::string_view name) const;
    bool HasReferenceKind(std::string_view kind) const;

    // The registry that scenes are built with unless a caller gives another; the units that own
    // scene component types register them here when the app starts.
    static SceneTypes& Shared();

    struct ComponentType {
        std::type_index type;
        std::function<Component&(SceneObject&)> add;
        ReadFields read;
    };
    const ComponentType* FindComponent(std::string_view name) const;
    const SceneReferenceKind* FindReferenceKind(std::string_view kind) const;
    // The registered name of a component's exact type, or none.
    const std::string* NameOf(const std::type_info& type) const;

    // Every registered component type's name and every reference kind ("object" and "component"
    // included), in name order.
    std::vector<std::string> ComponentNames() const;
    std::vector<std::string> ReferenceKindNames() const;
    // The fields that the component type `name` reads from a scene, in the order its reader asks for
    // them, each once; the fields of the records of an array-of-records field come as
    // "<field>[].<name>". Found by running the type's reader, on a throwaway component of a
    // switched-off object of `engine` (destroyed again), with a record that holds no value, in which
    // every field counts as present and an array of records holds one such record. So the list is
    // what the reader does, not a list kept beside it (docs/scene-components.md is checked against
    // it). A type without a reader, or one that a scene cannot add (the transforms), gives none;
    // an unregistered name raises InvalidArgumentFailure.
    std::vector<std::string> FieldNames(std::string_view name, Engine& engine) const;

private:
    void AddComponentType(std::string name, const std::type_info& type,
                          std::function<Component&(SceneObject&)> add, ReadFields read);
    std::map<std::string, ComponentType, std::less<>> components_;
    std::map<std::string, SceneReferenceKind, std::less<>> kinds_;
};

// A scene file read and checked for its shape (not yet built).
class SceneDocument {
public:
    // InvalidArgumentFailure for text that is not a scene of this format.
    static std::shared_ptr<const SceneDocument> Parse(std::string_view text);
    ~SceneDocument();
    SceneDocument(const SceneDocument&) = delete;
    SceneDocument& operator=(const SceneDocument&) = delete;

    struct Parsed;
    const Parsed& Content() const { return *parsed_; }

private:
    explicit SceneDocument(std::unique_ptr<Parsed> parsed);
    std::unique_ptr<Parsed> parsed_;
};

// The objects of a built scene, by their ids in the file.
class LoadedScene {
public:
    const std::vector<Handle<SceneObject>>& Roots() const { return roots_; }
    // The object with this id, or none (also once it has been destroyed).
    SceneObject* Find(std::string_view id) const;
    // The first component of type T on the object with this id, or none.
    template <class T>
    T* Find(std::string_view id) const {
        SceneObject* object = Find(id);
        return object ? object->FindComponent<T>() : nullptr;
    }

private:
    friend class SceneBuild;
    friend LoadedScene BuildScene(Engine&, const SceneDocument&, SceneAssetSource&, const SceneTypes&);
    std::vector<Handle<SceneObject>> roots_;
    std::map<std::string, Handle<SceneObject>, std::less<>> objects_;
};

// The state of one build, which field readers and reference kinds reach through SceneFields.
class SceneBuild {
public:
    Platform::Engine& GetEngine() const { return engine_; }
    SceneAssetSource& Assets() const { return assets_; }
    const SceneTypes& Types() const { return types_; }
    // The object with this id in the scene being built; InvalidArgumentFailure when there is none.
    SceneObject& Object(std::string_view id, const std::string& where) const;

private:
    friend LoadedScene BuildScene(Platform::Engine&, const SceneDocument&, SceneAssetSource&,
                                  const SceneTypes&);
    friend class SceneValue;
    friend struct SceneDetail::Access;
    SceneBuild(Platform::Engine& engine, SceneAssetSource& assets, const SceneTypes& types)
        : engine_(engine), assets_(assets), types_(types) {}
    Platform::Engine& engine_;
    SceneAssetSource& assets_;
    const SceneTypes& types_;
    LoadedScene scene_;
};

// Builds a scene into the open scene of the engine (see the top of this file).
LoadedScene BuildScene(Engine& engine, const SceneDocument& document, SceneAssetSource& assets,
                       const SceneTypes& types = SceneTypes::Shared());
LoadedScene BuildScene(Engine& engine, std::string_view text, SceneAssetSource& assets,
                       const SceneTypes& types = SceneTypes::Shared());

// The content paths that a scene's references ask to have read before it is built, each once, in
// the order they first occur.
std::vector<std::string> SceneFilesNeeded(const SceneDocument& document,
                                          const SceneTypes& types = SceneTypes::Shared());

// Opens a scene file of the app's read-only content (the boot scene): reads the file and every file
// it needs through the app's content reads (platform/engine/app_content.h), decodes its textures, builds it,
// and calls `done` with the scene, or `fail` with a text that says what went wrong. Exactly one of
// them is called, once, unless the routine is stopped first.
Routine OpenSceneFromAppContent(Engine& engine, std::string path, std::function<void(LoadedScene)> done,
                                std::function<void(std::string)> fail,
                                const SceneTypes& types = SceneTypes::Shared());

}  // namespace Quillfen::Boot::Platform
