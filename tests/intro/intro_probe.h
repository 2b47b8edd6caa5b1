// What the intro tests read back from a piece: whether it shows, where, how large and how bright, and
// what it wears. Header-only, shared by the intro's test files.
#pragma once

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "platform/engine/materials.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui.h"

namespace Quillfen::Boot::Testing {

struct PiecePose {
    bool shown = false;
    float x = 0, y = 0;
    float angle = 0;
    float scaleX = 1, scaleY = 1;
    float alpha = 0;
    const Platform::Material* material = nullptr;
    bool operator==(const PiecePose&) const = default;
};

inline PiecePose PoseOf(const Platform::Graphic& graphic) {
    const Platform::Transform& transform = graphic.GetTransform();
    const Platform::Vector3 position = transform.LocalPosition();
    const Platform::Vector3 scale = transform.LocalScale();
    return {!graphic.Renderer().Cull(),
            position.x,
            position.y,
            transform.LocalRotation().AngleAboutZ(),
            scale.x,
            scale.y,
            graphic.Renderer().Alpha(),
            graphic.GetMaterial().Get()};
}

// Every graphic below `root`, by object name (names are unique in the intro scene).
inline std::map<std::string, PiecePose> PosesBelow(const Platform::SceneObject& root) {
    std::map<std::string, PiecePose> poses;
    auto visit = [&poses](auto& self, const Platform::SceneObject& object) -> void {
        if (const auto* graphic = object.FindComponent<Platform::Graphic>())
            poses[object.Name()] = PoseOf(*graphic);
        for (const Platform::SceneObject* child : object.Children()) self(self, *child);
    };
    visit(visit, root);
    return poses;
}

// The next and the previous 32-bit float.
inline float Up(float t) {
    return std::nextafter(t, std::numeric_limits<float>::infinity());
}
inline float Down(float t) {
    return std::nextafter(t, -std::numeric_limits<float>::infinity());
}

}  // namespace Quillfen::Boot::Testing
