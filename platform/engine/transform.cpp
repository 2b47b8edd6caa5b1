/*
 * Builds world maps by walking up the parents on demand.
 */
#include "platform/engine/transform.h"

namespace Quillfen::Boot::Platform {

Transform* Transform::Parent() const {
    SceneObject* parent = Object().Parent();
    return parent ? &parent->GetTransform() : nullptr;
}

Matrix4 Transform::LocalToParent() const {
    // The position is read through the virtual getter, so a laid-out rectangle supplies its
    // computed place.
    return Matrix4::Compose(LocalPosition(), localRotation_, localScale_);
}

Matrix4 Transform::LocalToWorld() const {
    Matrix4 map = LocalToParent();
    // A parent's map multiplies from the left, so it applies after those below it.
    for (const Transform* above = Parent(); above; above = above->Parent())
        map = above->LocalToParent() * map;
    return map;
}

}  // namespace Quillfen::Boot::Platform
