/*
 * Builds the scene text by pasting JSON fragments together: small helpers return one fragment
 * each, and BootViewSceneText joins them with the view's fields into one object list. Objects
 * refer to each other by id, so an id changed in the list has to change in BootViewSceneFields
 * too. Strings are pasted without escaping, so arguments must already be valid inside JSON.
 */
#include "tests/support/boot_view_scene.h"

#include "platform/engine/ui.h"

namespace Quillfen::Boot::Testing {

namespace {

std::string Ref(const std::string& object) {
    return R"({"$ref": "component", "object": ")" + object + R"("})";
}

// A user-interface object anchored at its parent's lower left corner.
std::string Element(const std::string& id, const std::string& parent, float x, float y, float w, float h,
                    const std::string& components) {
    // With anchors and pivot at zero, the position is the offset between the two lower left
    // corners: the button at (50, 20) in the panel at (50, 200) lands at (100, 220).
    return R"({"id": ")" + id + R"(", "parent": ")" + parent +
           R"(", "transform": {"kind": "rectangle", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
              "anchoredPosition": [)" +
           std::to_string(x) + ", " + std::to_string(y) + R"(], "sizeDelta": [)" + std::to_string(w) + ", " +
           std::to_string(h) + R"(]}, "components": [)" + components + "]}";
}

std::string Text(const std::string& text = "") {
    return R"({"type": "TextElement", "fields": {"text": ")" + text +
           R"(", "fontSize": 20, "color": [1, 1, 1, 1]}})";
}

std::string Colour(const std::string& rgba) {
    return R"({"type": "Image", "fields": {"color": )" + rgba + "}}";
}

}  // namespace

// The panel is referred to twice: retryPanel takes the object itself, while retryGroup, like the
// other fields, takes a component reference.
std::map<std::string, std::string> BootViewSceneFields() {
    return {
        {"status", Ref("status")},        {"percentage", Ref("percentage")},
        {"progress", Ref("bar")},         {"retryPanel", R"({"$ref": "object", "object": "panel"})"},
        {"retryGroup", Ref("panel")},     {"retryTitle", Ref("title")},
        {"retryMessage", Ref("message")}, {"retryButton", Ref("button")},
        {"retryLabel", Ref("label")},
    };
}

std::string BootViewSceneText(const std::map<std::string, std::string>& fields) {
    std::string viewFields;
    for (const auto& [name, value] : fields) {
        if (!viewFields.empty()) viewFields += ", ";
        viewFields += "\"" + name + "\": " + value;
    }
    // Each parent comes before its children. The slider runs from 5 to 9, so a fraction such as
    // 0.5 written straight into its value would fall outside the range.
    const std::string objects[] = {
        R"({"id": "canvas", "transform": {"kind": "rectangle"},
            "components": [{"type": "Canvas"}, {"type": "Raycaster"}]})",
        Element("status", "canvas", 0, 700, 400, 40, Text()),
        Element(
            "bar", "canvas", 50, 600, 300, 20,
            Colour("[0.2, 0.2, 0.2, 1]") + R"(, {"type": "Slider", "fields": {"minValue": 5, "maxValue": 9,
                   "interactable": true, "fill": {"$ref": "component", "object": "fill"}}})"),
        R"({"id": "fill", "parent": "bar", "transform": {"kind": "rectangle", "anchorMin": [0, 0],
            "anchorMax": [0, 1], "sizeDelta": [0, 0]}, "components": [)" +
            Colour("[0, 0, 1, 1]") + "]}",
        Element("percentage", "canvas", 350, 600, 50, 20, Text()),
        Element("panel", "canvas", 50, 200, 300, 300,
                Colour("[1, 0, 0, 1]") + R"(, {"type": "CanvasGroup"})"),
        Element("title", "panel", 0, 250, 300, 40, Text()),
        Element("message", "panel", 0, 150, 300, 40, Text()),
        Element("button", "panel", 50, 20, 200, 60, Colour("[0.9, 0.9, 0.9, 1]") + R"(, {"type": "Button"})"),
        Element("label", "button", 0, 0, 200, 60, Text()),
        Element("footer", "canvas", 0, 0, 400, 230, Colour("[0, 1, 0, 1]")),
        R"({"id": "view", "components": [{"type": "BootView", "fields": {)" + viewFields + "}}]}",
    };
    std::string text = R"({"format": 1, "objects": [)";
    for (std::size_t i = 0; i < std::size(objects); ++i) text += (i ? ", " : "") + objects[i];
    return text + "]}";
}

Platform::SceneTypes& BootViewSceneTypes() {
    // Made on the first call and never deleted, so the reference stays valid until the process
    // ends, and a type that one test registers stays visible to later ones.
    static Platform::SceneTypes* types = [] {
        auto* made = new Platform::SceneTypes();
        BootView::RegisterSceneType(*made);
        return made;
    }();
    return *types;
}

Platform::Vector2 ScreenCentre(const Platform::SceneObject& object) {
    // Throws std::bad_cast for an object without a rectangle transform. The centre is worked out
    // in local coordinates and then mapped: for the button it comes to (200, 250).
    const auto& rectangle = dynamic_cast<const Platform::RectangleTransform&>(object.GetTransform());
    const Platform::Rect r = rectangle.GetRect();
    const Platform::Vector3 centre = rectangle.TransformPoint({r.x + r.width / 2, r.y + r.height / 2, 0});
    return {centre.x, centre.y};
}

}  // namespace Quillfen::Boot::Testing
