/*
 * Turns the JSON text of a scene into live engine objects. SceneDocument::Parse checks the layout
 * of the text and keeps the JSON tree together with entries that point into it; BuildScene then
 * walks those entries, and a SceneTypes registry says how a named component is added and how its
 * fields are read. Field readers see the JSON through SceneFields and SceneValue, which carry a
 * description of their place so that a failure can name it. References to textures and the like
 * are resolved through the registry during a build, from a source that must already hold the
 * files. OpenSceneFromAppContent puts the steps in order: read the text, parse it, list the files
 * with SceneFilesNeeded, fetch them, build.
 */
#include "platform/engine/scene_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "platform/engine/app_content.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui.h"
#include "platform/system/http.h"

namespace Quillfen::Boot::Platform {

namespace {

// Ordered, so that a record's keys come back in the order the file gives them.
using Json = nlohmann::ordered_json;

// The cast is unchecked, so the pointer must come from a Json of exactly this ordered type. It is
// null in a probing SceneFields, which is why the methods of that class test probe_ before they
// come here.
const Json& Node(const void* node) {
    return *static_cast<const Json*>(node);
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// An empty place leaves the message bare. With the place "scene object 3" the text becomes "scene
// object 3: the id must not be empty".
[[noreturn]] void FailAt(const std::string& where, const std::string& message) {
    throw InvalidArgumentFailure(where.empty() ? message : where + ": " + message);
}

// A key whose value is null counts as left out, and so does any key of something that is not an
// object. The pointer leads into the record and is good only while that record stays unchanged.
const Json* Member(const Json& record, std::string_view key) {
    if (!record.is_object()) return nullptr;
    auto found = record.find(key);
    if (found == record.end() || found->is_null()) return nullptr;
    return &*found;
}

// An optional key that is missing gives an empty text, which a caller cannot tell from a given "".
// A value of another type fails even when the key is optional.
std::string TextMember(const Json& record, std::string_view key, const std::string& where, bool required) {
    const Json* value = Member(record, key);
    if (!value) {
        if (required) FailAt(where, "the key " + Quoted(key) + " is missing");
        return {};
    }
    if (!value->is_string()) FailAt(where, "the key " + Quoted(key) + " must be a text");
    return value->get<std::string>();
}

// The presence of the key decides, whatever its value is. A malformed "$ref" therefore still
// counts as a reference and is reported by the code that reads its kind, instead of passing for a
// plain record.
bool IsReferenceNode(const Json& node) {
    return node.is_object() && node.contains("$ref");
}

}  // namespace

// Lets free functions such as ApplyTransform and CollectFiles put a SceneFields over a raw node.
// With a null build the fields can still be read, but asking for the build or resolving a
// reference fails.
struct SceneDetail::Access {
    static SceneFields Record(SceneBuild* build, const Json* node, std::string where) {
        return SceneFields(build, node, std::move(where));
    }
};

// --- The parsed document ---

struct SceneDocument::Parsed {
    // The type is kept as the name the file gives. Parse has no registry at hand, so BuildScene is
    // what finds out whether the name is known.
    struct ComponentEntry {
        std::string type;
        bool enabled = true;
        const Json* fields = nullptr;  // an object, or none
        std::string where;
    };
    struct ObjectEntry {
        std::string id;
        std::string name;
        // The id of the parent, or unset for a root. An empty text counts as set and is refused
        // later, because no object may have an empty id.
        std::optional<std::string> parent;
        bool active = true;
        TransformKind kind = TransformKind::Plain;
        const Json* transform = nullptr;
        std::vector<ComponentEntry> components;
        std::string where;
    };
    // The transform and fields pointers of the entries lead into this tree, so it must not be
    // altered once the entries are filled.
    Json root;
    std::vector<ObjectEntry> objects;
};

SceneDocument::SceneDocument(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
// Defined here, where Parsed is a complete type; the unique_ptr needs that to delete it.
SceneDocument::~SceneDocument() = default;

// Entries are filled in file order, and that order carries through to creation and to the list of
// roots. Any failure throws before a document exists, so a caller never sees one that is half
// checked.
std::shared_ptr<const SceneDocument> SceneDocument::Parse(std::string_view text) {
    auto parsed = std::make_unique<Parsed>();
    try {
        parsed->root = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw InvalidArgumentFailure(std::string("The scene is not JSON: ") + error.what());
    }
    const Json& root = parsed->root;
    if (!root.is_object()) FailAt("", "a scene is a JSON object");
    const Json* format = Member(root, "format");
    // The number must be written as an integer: 1.0 is stored as a floating-point value and is
    // refused.
    if (!format || !format->is_number_integer() || format->get<std::int64_t>() != 1)
        FailAt("", "the scene's \"format\" must be 1");
    const Json* objects = Member(root, "objects");
    if (!objects || !objects->is_array()) FailAt("", "the scene's \"objects\" must be an array");

    // Maps each id to its position in the objects array. It finds duplicate ids during the loop
    // and serves the parent checks after it.
    std::map<std::string, std::size_t, std::less<>> index;
    for (std::size_t i = 0; i < objects->size(); ++i) {
        const Json& object = (*objects)[i];
        Parsed::ObjectEntry entry;
        // The position names the object until its id has been read; later messages use the id,
        // which is easier to find in the file.
        entry.where = "scene object " + std::to_string(i);
        if (!object.is_object()) FailAt(entry.where, "an object entry is a JSON object");
        entry.id = TextMember(object, "id", entry.where, true);
        if (entry.id.empty()) FailAt(entry.where, "the id must not be empty");
        entry.where = "scene object " + Quoted(entry.id);
        if (!index.emplace(entry.id, i).second) FailAt(entry.where, "another object has the same id");
        // A missing or null name falls back to the id, while a given empty name is kept as it is.
        entry.name = Member(object, "name") ? TextMember(object, "name", entry.where, true) : entry.id;
        if (Member(object, "parent")) entry.parent = TextMember(object, "parent", entry.where, true);
        if (const Json* active = Member(object, "active")) {
            if (!active->is_boolean()) FailAt(entry.where, "\"active\" must be true or false");
            entry.active = active->get<bool>();
        }
        if (const Json* transform = Member(object, "transform")) {
            if (!transform->is_object()) FailAt(entry.where, "\"transform\" must be a record");
            // The kind is needed when the object is created, so it is read here. The other keys of
            // the record wait for ApplyTransform.
            const std::string kind = TextMember(*transform, "kind", entry.where + ", transform", false);
            if (kind == "rectangle")
                entry.kind = TransformKind::Rectangle;
            else if (!kind.empty() && kind != "plain")
                FailAt(entry.where, "the transform kind must be \"plain\" or \"rectangle\"");
            entry.transform = transform;
        }
        if (const Json* components = Member(object, "components")) {
            if (!components->is_array()) FailAt(entry.where, "\"components\" must be an array");
            for (const Json& component : *components) {
                Parsed::ComponentEntry c;
                if (!component.is_object()) FailAt(entry.where, "a component entry is a JSON object");
                c.type = TextMember(component, "type", entry.where, true);
                c.where = entry.where + ", component " + c.type;
                if (const Json* enabled = Member(component, "enabled")) {
                    if (!enabled->is_boolean()) FailAt(c.where, "\"enabled\" must be true or false");
                    c.enabled = enabled->get<bool>();
                }
                if (const Json* fields = Member(component, "fields")) {
                    if (!fields->is_object()) FailAt(c.where, "\"fields\" must be a record");
                    c.fields = fields;
                }
                entry.components.push_back(std::move(c));
            }
        }
        parsed->objects.push_back(std::move(entry));
    }

    // Parents must be objects of the scene, and no chain of parents may come back to where it began.
    // Every parent is checked before any chain is walked: a walk from one object meets the parents
    // of objects listed after it.
    for (const Parsed::ObjectEntry& entry : parsed->objects)
        if (entry.parent && !index.contains(*entry.parent))
            FailAt(entry.where, "the parent " + Quoted(*entry.parent) + " is not an object of the scene");
    for (const Parsed::ObjectEntry& entry : parsed->objects) {
        // Counts the links followed upwards. Among N objects a chain without a loop has at most N
        // - 1 links, so a larger count proves a loop. With two objects that name each other, the
        // count runs 0, 1, 2 and the test 3 > 2 fails the scene.
        std::size_t steps = 0;
        for (const Parsed::ObjectEntry* above = &entry; above->parent; ++steps) {
            if (steps > parsed->objects.size()) FailAt(entry.where, "its parents form a loop");
            above = &parsed->objects[index.find(*above->parent)->second];
        }
    }
    return std::shared_ptr<const SceneDocument>(new SceneDocument(std::move(parsed)));
}

// --- Values and fields ---

bool SceneValue::IsNull() const {
    return Node(node_).is_null();
}
bool SceneValue::IsReference() const {
    return IsReferenceNode(Node(node_));
}
bool SceneValue::IsArray() const {
    return Node(node_).is_array();
}
// A reference is a JSON object too, but it is kept apart so that AsRecord does not hand its "$ref"
// keys to a reader as ordinary fields.
bool SceneValue::IsRecord() const {
    return Node(node_).is_object() && !IsReference();
}

void SceneValue::Fail(const std::string& message) const {
    FailAt(where_, message);
}

bool SceneValue::AsBool() const {
    if (!Node(node_).is_boolean()) Fail("expected true or false");
    return Node(node_).get<bool>();
}

// Whole numbers are accepted as well. The check comes after narrowing because a finite double may
// not fit: 1e39 becomes infinity as a float and is refused.
float SceneValue::AsFloat() const {
    const Json& node = Node(node_);
    if (!node.is_number()) Fail("expected a number");
    const float value = static_cast<float>(node.get<double>());
    if (!std::isfinite(value)) Fail("the number is out of range");
    return value;
}

// The parser stores non-negative integers as unsigned and negative ones as signed. The unsigned
// case goes first, since a value above the signed 64-bit range would turn negative if it were read
// as int64 and could slip past the limits. So 3000000000 is out of range, and 2.0 is not a whole
// number.
std::int32_t SceneValue::AsInt() const {
    const Json& node = Node(node_);
    if (node.is_number_unsigned()) {
        if (node.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            Fail("the number is out of range");
        return static_cast<std::int32_t>(node.get<std::uint64_t>());
    }
    if (!node.is_number_integer()) Fail("expected a whole number");
    const std::int64_t value = node.get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        Fail("the number is out of range");
    return static_cast<std::int32_t>(value);
}

std::string SceneValue::AsText() const {
    if (!Node(node_).is_string()) Fail("expected a text");
    return Node(node_).get<std::string>();
}

namespace {
// The numbers of an array of `least` to `most` numbers.
std::vector<float> Numbers(const SceneValue& value, const void* node, std::size_t least, std::size_t most,
                           const char* shape) {
    const Json& array = Node(node);
    // The shape text serves the message alone; the two bounds decide what is accepted.
    if (!array.is_array() || array.size() < least || array.size() > most)
        value.Fail(std::string("expected ") + shape);
    std::vector<float> numbers;
    for (const Json& element : array) {
        if (!element.is_number()) value.Fail(std::string("expected ") + shape);
        numbers.push_back(static_cast<float>(element.get<double>()));
        if (!std::isfinite(numbers.back())) value.Fail("a number is out of range");
    }
    return numbers;
}
}  // namespace

Vector2 SceneValue::AsVector2() const {
    const auto n = Numbers(*this, node_, 2, 2, "[x, y]");
    return {n[0], n[1]};
}
Vector3 SceneValue::AsVector3() const {
    const auto n = Numbers(*this, node_, 3, 3, "[x, y, z]");
    return {n[0], n[1], n[2]};
}
Vector4 SceneValue::AsVector4() const {
    const auto n = Numbers(*this, node_, 4, 4, "[x, y, z, w]");
    return {n[0], n[1], n[2], n[3]};
}
Color SceneValue::AsColor() const {
    const auto n = Numbers(*this, node_, 3, 4, "[red, green, blue, alpha] in 0..1");
    for (float channel : n)
        if (channel < 0 || channel > 1) Fail("colour channels lie in 0..1");
    // Alpha may be left out and is then opaque: [1, 0.5, 0] gives 1, 0.5, 0, 1.
    return {n[0], n[1], n[2], n.size() == 4 ? n[3] : 1.0f};
}
Rect SceneValue::AsRect() const {
    const auto n = Numbers(*this, node_, 4, 4, "[x, y, width, height]");
    return {n[0], n[1], n[2], n[3]};
}

// Each element extends the place with its index, so a failure in the third one ends its place in
// "[2]". The values point into the document and own nothing.
std::vector<SceneValue> SceneValue::Elements() const {
    const Json& array = Node(node_);
    if (!array.is_array()) Fail("expected an array");
    std::vector<SceneValue> elements;
    for (std::size_t i = 0; i < array.size(); ++i)
        elements.push_back(SceneValue(build_, &array[i], where_ + "[" + std::to_string(i) + "]"));
    return elements;
}

SceneFields SceneValue::AsRecord() const {
    if (!IsRecord()) Fail("expected a record");
    return SceneFields(build_, node_, where_);
}

namespace {
// Checks the form of a reference before its kind is used. The value is passed along only so that a
// failure carries its place.
std::string ReferenceKindOf(const SceneValue& value, const void* node) {
    const Json& reference = Node(node);
    if (!IsReferenceNode(reference)) value.Fail("expected a reference ({\"$ref\": ...})");
    const Json& kind = reference["$ref"];
    if (!kind.is_string()) value.Fail("\"$ref\" must name a reference kind");
    return kind.get<std::string>();
}
}  // namespace

// BuildScene creates all objects before it reads any field, so a reference may name an object that
// stands later in the file.
SceneObject& SceneValue::ReferencedObject() const {
    if (ReferenceKindOf(*this, node_) != "object") Fail("expected an object reference");
    if (!build_) Fail("references are resolved only while a scene is built");
    return build_->Object(TextMember(Node(node_), "object", where_, true), where_);
}

// Takes the first component of the object that passes isA and, when the reference has a "type", is
// also exactly of that type. The type argument only words the failure, when the reference itself
// names no type.
Component& SceneValue::ReferencedComponent(const std::type_info& type, bool (*isA)(Component&)) const {
    if (ReferenceKindOf(*this, node_) != "component") Fail("expected a component reference");
    if (!build_) Fail("references are resolved only while a scene is built");
    const Json& reference = Node(node_);
    SceneObject& object = build_->Object(TextMember(reference, "object", where_, true), where_);
    const std::string typeName = TextMember(reference, "type", where_, false);
    const SceneTypes::ComponentType* named = nullptr;
    if (!typeName.empty()) {
        named = build_->Types().FindComponent(typeName);
        if (!named) Fail("no component type is registered as " + Quoted(typeName));
    }
    for (Component* component : object.FindComponents<Component>()) {
        if (!isA(*component)) continue;
        // The comparison is on the exact dynamic type, so a component of a class derived from the
        // named one is passed over.
        if (named && std::type_index(typeid(*component)) != named->type) continue;
        return *component;
    }
    const std::string* wanted = build_->Types().NameOf(type);
    Fail("the object " + Quoted(object.Name()) + " has no " +
         (!typeName.empty() ? typeName
          : wanted          ? *wanted
                            : std::string("fitting")) +
         " component");
}

// Serves the kinds held in the registry. Objects and components have their own methods above and
// are refused here. What the any holds is up to the resolver, so the caller must check its type,
// as ReadGraphic does.
std::any SceneValue::Resolve() const {
    const std::string kind = ReferenceKindOf(*this, node_);
    if (kind == "object" || kind == "component") Fail("an " + kind + " reference does not fit this field");
    if (!build_) Fail("references are resolved only while a scene is built");
    const SceneReferenceKind* resolver = build_->Types().FindReferenceKind(kind);
    if (!resolver || !resolver->resolve) Fail("no reference kind is registered as " + Quoted(kind));
    // The resolver gets the whole reference record and reads its own keys from it, such as "path"
    // beside "$ref".
    return resolver->resolve(SceneFields(build_, node_, where_));
}

// While files are being listed the fields carry no build, so a files function of a reference kind
// must not call this; a resolve function may.
SceneBuild& SceneFields::Build() const {
    if (!build_) throw InvalidOperationFailure("No scene is being built while its files are listed.");
    return *build_;
}

// Makes fields that have no record behind them. Readers run against them as usual, and each key
// they ask for is noted in the probe's list.
SceneFields::SceneFields(Probe probe)
    : build_(nullptr), node_(nullptr), where_("probe"), probe_(std::move(probe)) {}

// Keys stay in the order in which they were first asked for, and a key that is asked for through
// both Has and Value is listed once.
void SceneFields::Note(std::string_view key) const {
    std::string name = probe_->prefix + std::string(key);
    if (std::find(probe_->keys->begin(), probe_->keys->end(), name) == probe_->keys->end())
        probe_->keys->push_back(std::move(name));
}

// A probe answers true so that a reader goes on into the branch behind the test and the keys read
// there are noted as well.
bool SceneFields::Has(std::string_view key) const {
    if (probe_) {
        Note(key);
        return true;
    }
    return Member(Node(node_), key) != nullptr;
}

// Unlike Has, this returns a value for a key that is present but null, so callers test IsNull
// where null should mean left out. A probe yields nothing, which leaves the reader with the
// defaults it started from.
std::optional<SceneValue> SceneFields::Value(std::string_view key) const {
    if (probe_) {
        Note(key);
        return std::nullopt;
    }
    const Json& record = Node(node_);
    auto found = record.find(key);
    if (found == record.end()) return std::nullopt;
    return SceneValue(build_, &*found, where_ + ", field " + Quoted(key));
}

// Lists the keys in file order, including those whose value is null.
std::vector<std::string> SceneFields::Keys() const {
    if (probe_) return {};
    std::vector<std::string> keys;
    for (auto it = Node(node_).begin(); it != Node(node_).end(); ++it) keys.push_back(it.key());
    return keys;
}

// A missing or null key gives an empty list. Any other value must be an array of records, and an
// element that is a reference is refused.
std::vector<SceneFields> SceneFields::Records(std::string_view key) const {
    if (probe_) {
        Note(key);
        // One probing record is returned so that the reader's loop runs once and its inner keys
        // are noted. Under the key "rows", an inner "width" is noted as "rows[].width", and deeper
        // lists extend the prefix in the same way.
        return {SceneFields(Probe{probe_->keys, probe_->prefix + std::string(key) + "[]."})};
    }
    std::vector<SceneFields> records;
    if (std::optional<SceneValue> value = Value(key); value && !value->IsNull())
        for (const SceneValue& element : value->Elements()) records.push_back(element.AsRecord());
    return records;
}

// --- Assets held in memory ---

Handle<Texture> InMemorySceneAssets::LoadTexture(const std::string& path) {
    // A handle may outlast its texture, so a cached one counts only while the texture exists.
    // Otherwise the file is decoded again, and the new handle replaces the old entry.
    if (auto cached = textures_.find(path); cached != textures_.end() && cached->second.Exists())
        return cached->second;
    auto file = files_.find(path);
    if (file == files_.end()) throw InvalidArgumentFailure("The scene's content has no file " + Quoted(path));
    Texture& texture = Texture::DecodePng(engine_, file->second, path);
    texture.UnloadWithScene();
    return textures_[path] = Handle<Texture>(texture);
}

std::string InMemorySceneAssets::ReadFile(const std::string& path) {
    auto file = files_.find(path);
    if (file == files_.end()) throw InvalidArgumentFailure("The scene's content has no file " + Quoted(path));
    return file->second;
}

// --- The registry ---

namespace {

// The readers share one pattern: take the component's present value, let Read replace it if the
// key is given, then set it back. A key left out thus keeps the component's own default.
template <class T>
void ReadGraphic(T& graphic, const SceneFields& fields) {
    Color color = graphic.GetColor();
    fields.Read("color", color);
    graphic.SetColor(color);
    bool tapTarget = graphic.IsTapTarget();
    fields.Read("tapTarget", tapTarget);
    graphic.SetTapTarget(tapTarget);
    // Materials come from the materials unit's reference kind; the graphic only holds the handle.
    if (std::optional<SceneValue> material = fields.Value("material"); material && !material->IsNull()) {
        std::any resolved = material->Resolve();
        // The pointer form of any_cast gives null for another type instead of throwing, so a
        // reference of the wrong kind, such as a texture, fails with the place of the field.
        if (const auto* handle = std::any_cast<Handle<Material>>(&resolved))
            graphic.SetMaterial(*handle);
        else
            material->Fail("expected a material reference");
    }
}

// Used both to list files and to load them, so that the path asked of the asset source is the same
// one that was listed for fetching.
std::string FilePath(const SceneFields& reference) {
    std::string path;
    reference.Read("path", path);
    if (path.empty()) FailAt(reference.Where(), "a texture reference needs its \"path\"");
    return path;
}

}  // namespace

// Registers the built-in component types and reference kinds, so that any new registry already
// knows them. Other code adds its own names afterwards, and a name that is taken here cannot be
// used again.
SceneTypes::SceneTypes() {
    RegisterComponent<Canvas>("Canvas", [](Canvas& canvas, const SceneFields& fields) {
        std::int32_t order = canvas.SortOrder();
        fields.Read("sortOrder", order);
        canvas.SetSortOrder(order);
    });
    RegisterComponent<Raycaster>("Raycaster");
    RegisterComponent<CanvasGroup>("CanvasGroup", [](CanvasGroup& group, const SceneFields& fields) {
        float alpha = group.Alpha();
        fields.Read("alpha", alpha);
        group.SetAlpha(alpha);
    });
    // A graphic brings its renderer along, so a listed renderer is that one, not a second.
    AddComponentType(
        "ElementRenderer", typeid(ElementRenderer),
        [](SceneObject& object) -> Component& {
            if (ElementRenderer* renderer = object.FindComponent<ElementRenderer>()) return *renderer;
            return object.AddComponent<ElementRenderer>();
        },
        [](Component& component, const SceneFields& fields) {
            auto& renderer = static_cast<ElementRenderer&>(component);
            float alpha = renderer.Alpha();
            fields.Read("alpha", alpha);
            renderer.SetAlpha(alpha);
            bool cull = renderer.Cull();
            fields.Read("cull", cull);
            renderer.SetCull(cull);
        });
    RegisterComponent<TextElement>("TextElement", [](TextElement& text, const SceneFields& fields) {
        ReadGraphic(text, fields);
        std::string value = text.Text();
        fields.Read("text", value);
        text.SetText(std::move(value));
        float size = text.FontSize();
        fields.Read("fontSize", size);
        text.SetFontSize(size);
        if (std::optional<SceneValue> alignment = fields.Value("alignment");
            alignment && !alignment->IsNull()) {
            // The names are matched exactly, so "Left" or an empty text is refused.
            const std::string name = alignment->AsText();
            if (name == "left")
                text.SetAlignment(TextAlignment::Left);
            else if (name == "center")
                text.SetAlignment(TextAlignment::Center);
            else if (name == "right")
                text.SetAlignment(TextAlignment::Right);
            else
                alignment->Fail("expected \"left\", \"center\" or \"right\"");
        }
    });
    RegisterComponent<Image>("Image", [](Image& image, const SceneFields& fields) {
        ReadGraphic(image, fields);
        Sprite sprite = image.GetSprite();
        fields.Read("sprite", sprite);
        image.SetSprite(std::move(sprite));
    });
    RegisterComponent<RawImage>("RawImage", [](RawImage& image, const SceneFields& fields) {
        ReadGraphic(image, fields);
        Handle<Texture> texture = image.GetTexture();
        fields.Read("texture", texture);
        image.SetTexture(std::move(texture));
        Rect uv = image.UvRect();
        fields.Read("uvRect", uv);
        image.SetUvRect(uv);
    });
    RegisterComponent<Slider>("Slider", [](Slider& slider, const SceneFields& fields) {
        // All three numbers are read before any is set, and the range goes in before the value, so
        // that SetValue meets the new limits and not the slider's old ones.
        float min = slider.MinValue(), max = slider.MaxValue(), value = slider.Value();
        fields.Read("minValue", min);
        fields.Read("maxValue", max);
        fields.Read("value", value);
        slider.SetRange(min, max);
        slider.SetValue(value);
        bool interactable = slider.IsInteractable();
        fields.Read("interactable", interactable);
        slider.SetInteractable(interactable);
        Handle<RectangleTransform> fill = slider.Fill();
        fields.Read("fill", fill);
        slider.SetFill(std::move(fill));
    });
    RegisterComponent<Button>("Button", [](Button& button, const SceneFields& fields) {
        bool interactable = button.IsInteractable();
        fields.Read("interactable", interactable);
        button.SetInteractable(interactable);
    });
    // The transforms are made with their objects (an object's "transform" record); they are named
    // here so that component references can pick them by type.
    AddComponentType(
        "Transform", typeid(Transform),
        [](SceneObject&) -> Component& {
            // The failure must be of this type: BuildScene catches it by type and throws it again
            // with the component's place in front.
            throw InvalidArgumentFailure("a transform is given by the object's \"transform\" record");
        },
        {});
    AddComponentType(
        "RectangleTransform", typeid(RectangleTransform),
        [](SceneObject&) -> Component& {
            throw InvalidArgumentFailure("a transform is given by the object's \"transform\" record");
        },
        {});

    // A reference kind has two sides. The first function lists the files a reference needs and
    // runs without a build; the second makes the value during one.
    RegisterReferenceKind(
        "texture",
        {
            [](const SceneFields& reference) { return std::vector<std::string>{FilePath(reference)}; },
            [](const SceneFields& reference) -> std::any {
                return reference.Build().Assets().LoadTexture(FilePath(reference));
            },
        });
    RegisterReferenceKind(
        "sprite",
        {
            [](const SceneFields& reference) { return std::vector<std::string>{FilePath(reference)}; },
            [](const SceneFields& reference) -> std::any {
                Handle<Texture> texture = reference.Build().Assets().LoadTexture(FilePath(reference));
                // The sprite starts as the whole texture, and "rect" narrows it if given.
                Sprite sprite = Sprite::Whole(*texture);
                reference.Read("rect", sprite.rect);
                const Rect r = sprite.rect;
                // The rectangle is measured in the texture's own units and may touch its edges. In
                // a texture 64 wide, x = 32 with width 32 ends at 64 and passes, while x = 40 with
                // the same width ends at 72 and fails.
                if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > texture->Width() ||
                    r.y + r.height > texture->Height())
                    FailAt(reference.Where(), "the sprite's rectangle must lie inside its texture");
                return sprite;
            },
        });
}

void SceneTypes::AddComponentType(std::string name, const std::type_info& type,
                                  std::function<Component&(SceneObject&)> add, ReadFields read) {
    // Tested before the name is moved into the map, since the message still needs it.
    if (components_.contains(name))
        throw InvalidOperationFailure("A scene component type is registered twice: " + name);
    components_.emplace(std::move(name),
                        ComponentType{std::type_index(type), std::move(add), std::move(read)});
}

// "object" and "component" are reserved because SceneValue resolves them itself; a resolver
// registered under either name would never be reached.
void SceneTypes::RegisterReferenceKind(std::string kind, SceneReferenceKind resolver) {
    if (kind == "object" || kind == "component" || kinds_.contains(kind))
        throw InvalidOperationFailure("A scene reference kind is registered twice: " + kind);
    kinds_.emplace(std::move(kind), std::move(resolver));
}

bool SceneTypes::HasComponent(std::string_view name) const {
    return components_.find(name) != components_.end();
}

bool SceneTypes::HasReferenceKind(std::string_view kind) const {
    return kind == "object" || kind == "component" || kinds_.find(kind) != kinds_.end();
}

const SceneTypes::ComponentType* SceneTypes::FindComponent(std::string_view name) const {
    auto found = components_.find(name);
    return found == components_.end() ? nullptr : &found->second;
}

// Gives null for "object" and "component" too, although HasReferenceKind reports them: they have
// no resolver and need no files.
const SceneReferenceKind* SceneTypes::FindReferenceKind(std::string_view kind) const {
    auto found = kinds_.find(kind);
    return found == kinds_.end() ? nullptr : &found->second;
}

// A search by exact type through the whole registry. If a type stands under several names, the
// first one met is returned.
const std::string* SceneTypes::NameOf(const std::type_info& type) const {
    for (const auto& [name, entry] : components_)
        if (entry.type == std::type_index(type)) return &name;
    return nullptr;
}

std::vector<std::string> SceneTypes::ComponentNames() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : components_) names.push_back(name);
    return names;
}

std::vector<std::string> SceneTypes::ReferenceKindNames() const {
    // The two built-in kinds are not in the map, so they are added by hand and sorted in with the
    // rest.
    std::vector<std::string> names{"component", "object"};
    for (const auto& [kind, entry] : kinds_) names.push_back(kind);
    std::sort(names.begin(), names.end());
    return names;
}

// Finds the keys by running the type's real reader on a throwaway component with probing fields,
// so the list follows the reader without a second table. Keys that a reader asks for only after it
// has received some value are not found, since a probe supplies none.
std::vector<std::string> SceneTypes::FieldNames(std::string_view name, Engine& engine) const {
    const ComponentType* type = FindComponent(name);
    if (!type) throw InvalidArgumentFailure("no component type is registered as " + Quoted(name));
    std::vector<std::string> keys;
    // A type without a reader has no keys, so no object is made for it. The built-in transforms
    // end here.
    if (!type->read) return keys;
    SceneObject& object = engine.CreateObject("field probe", TransformKind::Rectangle);
    // Set inactive before the component is added, so that the throwaway object does not come to
    // life in the running engine.
    object.SetActive(false);
    try {
        Component* component = nullptr;
        try {
            component = &type->add(object);
        } catch (const InvalidArgumentFailure&) {
            // The transforms: given by an object's "transform" record, never added by name.
        }
        if (component) type->read(*component, SceneFields(SceneFields::Probe{&keys, ""}));
    } catch (...) {
        // The probe object must go on this path too, or a reader that throws would leave it in the
        // engine.
        engine.Destroy(object);
        throw;
    }
    engine.Destroy(object);
    return keys;
}

// Made on the first call and kept for the rest of the program. Callers get a reference to the one
// registry, so a type registered through it is seen by every later user.
SceneTypes& SceneTypes::Shared() {
    static SceneTypes shared;
    return shared;
}

// --- Building ---

SceneObject* LoadedScene::Find(std::string_view id) const {
    auto found = objects_.find(id);
    return found == objects_.end() ? nullptr : found->second.Get();
}

// The failing form of Find, for references: an id that leads to no object is reported at the place
// of the reference that names it.
SceneObject& SceneBuild::Object(std::string_view id, const std::string& where) const {
    SceneObject* object = scene_.Find(id);
    if (!object) FailAt(where, "the scene has no object " + Quoted(id));
    return *object;
}

namespace {

// Every value the record leaves out takes its default: the objects were parented before, which kept
// the local positions they had at the root, and a scene places each object afresh.
void ApplyTransform(SceneObject& object, const Json* record, SceneBuild* build, const std::string& where) {
    // Stands in for a missing record, so that such an object takes the same path and gets the
    // defaults. It is static because the fields keep a pointer to it.
    static const Json empty = Json::object();
    const SceneFields fields =
        SceneDetail::Access::Record(build, record ? record : &empty, where + ", transform");
    Transform& transform = object.GetTransform();
    if (auto* rectangle = dynamic_cast<RectangleTransform*>(&transform)) {
        Vector2 value = rectangle->AnchorMin();
        fields.Read("anchorMin", value);
        rectangle->SetAnchorMin(value);
        value = rectangle->AnchorMax();
        fields.Read("anchorMax", value);
        rectangle->SetAnchorMax(value);
        value = rectangle->Pivot();
        fields.Read("pivot", value);
        rectangle->SetPivot(value);
        value = rectangle->SizeDelta();
        fields.Read("sizeDelta", value);
        rectangle->SetSizeDelta(value);
        // Starts from zero and not from the present position, which may have been altered when the
        // object was parented.
        value = {};
        fields.Read("anchoredPosition", value);
        rectangle->SetAnchoredPosition(value);
        // The key is refused, not ignored, so that a position written for the wrong transform kind
        // does not go unnoticed. A null counts as not given.
        if (fields.Has("position"))
            FailAt(where, "a rectangle transform is placed by its \"anchoredPosition\"");
    } else {
        Vector3 position;
        fields.Read("position", position);
        transform.SetLocalPosition(position);
    }
    float degrees = 0;
    // The rotation is a single angle in degrees about the z axis. Without the key the transform
    // keeps the rotation it has.
    if (fields.Has("rotation")) {
        fields.Read("rotation", degrees);
        transform.SetLocalRotation(Quaternion::TurnAboutZ(degrees));
    }
    Vector3 scale = transform.LocalScale();
    fields.Read("scale", scale);
    transform.SetLocalScale(scale);
}

}  // namespace

// Works in passes over all objects: create, parent, place, add components, read fields, activate.
// Each pass relies on the one before being complete, so they cannot be merged into one loop. The
// document must live through the call, because the passes read from its JSON tree.
LoadedScene BuildScene(Engine& engine, const SceneDocument& document, SceneAssetSource& assets,
                       const SceneTypes& types) {
    using Parsed = SceneDocument::Parsed;
    const Parsed& parsed = document.Content();
    // All type names are checked before the first object is made, so an unknown name fails with
    // nothing to undo. The lookups further down rely on this and use the result without a null
    // test.
    for (const Parsed::ObjectEntry& entry : parsed.objects)
        for (const Parsed::ComponentEntry& component : entry.components)
            if (!types.FindComponent(component.type))
                FailAt(component.where, "no component type is registered under this name");

    SceneBuild build(engine, assets, types);
    // Runs parallel to the parsed objects: made[i] was created from entry i. Each object goes in
    // right after its creation, so the handler below can destroy those that exist if a later step
    // throws.
    std::vector<SceneObject*> made;
    try {
        // Inactive from the start, so that no creation call runs before every field is set.
        for (const Parsed::ObjectEntry& entry : parsed.objects) {
            SceneObject& object = engine.CreateObject(entry.name, entry.kind);
            object.SetActive(false);
            made.push_back(&object);
            build.scene_.objects_.emplace(entry.id, Handle<SceneObject>(object));
        }
        // A separate pass, because a parent may stand later in the file than its child. Objects
        // without a parent become the roots, in file order.
        for (std::size_t i = 0; i < parsed.objects.size(); ++i) {
            if (parsed.objects[i].parent)
                made[i]->SetParent(build.scene_.Find(*parsed.objects[i].parent));
            else
                build.scene_.roots_.push_back(Handle<SceneObject>(*made[i]));
        }
        for (std::size_t i = 0; i < parsed.objects.size(); ++i)
            ApplyTransform(*made[i], parsed.objects[i].transform, &build, parsed.objects[i].where);

        // Components are all added before any field is read, so that a reference can pick a
        // component of a later object, or a later one of the same object.
        std::vector<std::pair<Component*, const Parsed::ComponentEntry*>> components;
        for (std::size_t i = 0; i < parsed.objects.size(); ++i)
            for (const Parsed::ComponentEntry& entry : parsed.objects[i].components) {
                Component* component = nullptr;
                try {
                    component = &types.FindComponent(entry.type)->add(*made[i]);
                } catch (const InvalidArgumentFailure& failure) {
                    // The add function does not know the place in the file, so its failure is
                    // thrown again with the component's place in front.
                    FailAt(entry.where, failure.what());
                }
                component->SetEnabled(entry.enabled);
                components.emplace_back(component, &entry);
            }
        for (const auto& [component, entry] : components) {
            const SceneTypes::ReadFields& read = types.FindComponent(entry->type)->read;
            // A component without a "fields" record keeps its own defaults, and its reader is not
            // run. A type that has no reader refuses the record even when it is empty.
            if (!entry->fields) continue;
            if (!read) FailAt(entry->where, "this component type takes no fields");
            read(*component, SceneDetail::Access::Record(&build, entry->fields, entry->where));
        }
    } catch (...) {
        // Nothing of a scene that failed stays: its objects never ran a call and go at the frame's end.
        for (SceneObject* object : made) engine.Destroy(*object);
        throw;
    }

    // Children first, while their roots still hold them inactive; the roots last, in file order.
    for (std::size_t i = 0; i < parsed.objects.size(); ++i)
        if (parsed.objects[i].parent) made[i]->SetActive(parsed.objects[i].active);
    for (std::size_t i = 0; i < parsed.objects.size(); ++i)
        if (!parsed.objects[i].parent) made[i]->SetActive(parsed.objects[i].active);
    // The move has to be written out: a member of a local object is not moved by a plain return.
    return std::move(build.scene_);
}

LoadedScene BuildScene(Engine& engine, std::string_view text, SceneAssetSource& assets,
                       const SceneTypes& types) {
    // The temporary document lives until the call has returned, which is as long as the build
    // needs it.
    return BuildScene(engine, *SceneDocument::Parse(text), assets, types);
}

namespace {
// Appends the files named by references anywhere below the node. The set catches repeats, also
// across calls, while the vector keeps the order of first occurrence.
void CollectFiles(const Json& node, const SceneTypes& types, const std::string& where,
                  std::vector<std::string>& files, std::set<std::string>& seen) {
    // A value may nest as deep as the file allows: the walk keeps its own stack, not the thread's,
    // and takes the children in their order so that files are listed as they first occur.
    std::vector<const Json*> pending{&node};
    while (!pending.empty()) {
        const Json& at = *pending.back();
        pending.pop_back();
        if (IsReferenceNode(at)) {
            const Json& kind = at["$ref"];
            if (!kind.is_string()) FailAt(where, "\"$ref\" must name a reference kind");
            const SceneReferenceKind* resolver = types.FindReferenceKind(kind.get<std::string>());
            // A kind that is not registered is passed over here; Resolve reports it when the scene
            // is built. A kind without a files function needs none.
            if (resolver && resolver->files)
                for (std::string& file : resolver->files(SceneDetail::Access::Record(nullptr, &at, where)))
                    if (seen.insert(file).second) files.push_back(std::move(file));
            // The contents of a reference belong to its resolver and are not searched for further
            // references.
            continue;
        }
        // The children go on the stack in reverse because the last one pushed is taken first: for
        // [A, B], B is pushed and then A, so A is visited next and all below it before B.
        if (at.is_array() || at.is_object())
            for (auto child = at.rbegin(); child != at.rend(); ++child) pending.push_back(&*child);
    }
}
}  // namespace

// Looks only at component fields, including those of disabled components and inactive objects,
// since BuildScene reads these fields too.
std::vector<std::string> SceneFilesNeeded(const SceneDocument& document, const SceneTypes& types) {
    std::vector<std::string> files;
    std::set<std::string> seen;
    for (const auto& entry : document.Content().objects)
        for (const auto& component : entry.components)
            if (component.fields) CollectFiles(*component.fields, types, component.where, files, seen);
    return files;
}

// --- Opening a scene of the app's content ---

Routine OpenSceneFromAppContent(Engine& engine, std::string path, std::function<void(LoadedScene)> done,
                                std::function<void(std::string)> fail, const SceneTypes& types) {
    // The path and the two callbacks are held by value in the coroutine and last across its waits.
    // The engine and the registry are references, so they must outlive the whole routine.
    const std::string failedText = "Cannot open scene " + path + ": ";
    // The callbacks write to these two by reference. They live in the coroutine's frame and so
    // stay in place while the routine is suspended.
    std::optional<std::string> text;
    std::optional<std::string> error;
    Routine read = AppContent::Read(
        path, [&text](std::string bytes) { text = std::move(bytes); },
        [&error](std::string message) { error = std::move(message); });
    // The steps below count on one of the two callbacks having run by now: when no error is set,
    // the text is taken as present.
    co_await read;
    if (error) {
        fail(failedText + *error);
        co_return;
    }

    std::shared_ptr<const SceneDocument> document;
    std::vector<std::string> files;
    try {
        document = SceneDocument::Parse(*text);
        files = SceneFilesNeeded(*document, types);
        // Runs for the whole list before the first request is sent, so one bad path stops the
        // opening without any file being fetched.
        for (const std::string& file : files) AppContent::Location(file);  // refuses unsafe paths
    } catch (const Failure& failure) {
        fail(failedText + failure.what());
        co_return;
    }

    // Every file is asked for at once: the client reads them side by side.
    std::vector<std::unique_ptr<HttpRequest>> requests;
    // Request i belongs to file i, and the loop that collects the answers relies on that pairing.
    for (const std::string& file : files) {
        HttpRequestOptions options;
        options.url = AppContent::Location(file);
        requests.push_back(Http().Send(std::move(options)));
    }
    // With no files the condition holds at once. It refers to the vector of requests, which must
    // not change until the wait is over.
    ConditionWait allRead = WaitUntil([&requests] {
        return std::all_of(requests.begin(), requests.end(),
                           [](const auto& request) { return request->IsDone(); });
    });
    co_await allRead;

    InMemorySceneAssets assets(engine);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Results are looked at only after all requests are done, so the failure reported is the
        // first in file order and not the first to arrive.
        if (requests[i]->Result() != HttpResult::Success) {
            fail(failedText + "cannot read content file " + files[i] + ": " + requests[i]->ErrorText());
            co_return;
        }
        assets.AddFile(files[i], requests[i]->Body());
    }
    // The contents are in the assets by now, so the requests can go before the build starts.
    requests.clear();

    // Held outside the try block so that done is called after it: a Failure thrown by done is then
    // not mistaken for a failed build and passed to fail.
    std::optional<LoadedScene> scene;
    try {
        scene = BuildScene(engine, *document, assets, types);
    } catch (const Failure& failure) {
        fail(failedText + failure.what());
        co_return;
    }
    done(std::move(*scene));
}

}  // namespace Quillfen::Boot::Platform
