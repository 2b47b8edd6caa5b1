// Transforms: every scene object has exactly one, made with the object (Engine::CreateObject) and
// gone with it. It holds the object's local position, rotation and scale relative to its parent
// object; world values are computed from the chain of parents when asked, never stored, so moving a
// parent moves its children at once.
//
// Parenting is the object's (SceneObject::SetParent): moving an object under a new parent keeps its
// local values, not its world placement, so a piece keeps its pose relative to whatever carries it.
//
// User-interface objects carry a RectangleTransform (platform/engine/ui.h), a transform that also has a
// rectangle laid out against its parent's rectangle.
#pragma once

#include "platform/engine/engine.h"
#include "platform/engine/geometry.h"

namespace Quillfen::Boot::Platform {

class Transform : public Component {
public:
    // The transform of the parent object; none at the scene root.
    Transform* Parent() const;

    virtual Vector3 LocalPosition() const { return localPosition_; }
    virtual void SetLocalPosition(Vector3 position) { localPosition_ = position; }
    Quaternion LocalRotation() const { return localRotation_; }
    void SetLocalRotation(Quaternion rotation) { localRotation_ = rotation; }
    Vector3 LocalScale() const { return localScale_; }
    void SetLocalScale(Vector3 scale) { localScale_ = scale; }

    // The map from this transform's space to its parent's, and to the world (the parents' maps
    // applied in turn).
    Matrix4 LocalToParent() const;
    Matrix4 LocalToWorld() const;
    Matrix4 WorldToLocal() const { return LocalToWorld().Inverse(); }
    Vector3 WorldPosition() const { return LocalToWorld().t; }

    // Points carry the translation; vectors only scale and rotation.
    Vector3 TransformPoint(Vector3 local) const { return LocalToWorld().Point(local); }
    Vector3 InverseTransformPoint(Vector3 world) const { return WorldToLocal().Point(world); }
    Vector3 TransformVector(Vector3 local) const { return LocalToWorld().Direction(local); }
    Vector3 InverseTransformVector(Vector3 world) const { return WorldToLocal().Direction(world); }

protected:
    friend class Engine;
    Transform() = default;

private:
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_{1, 1, 1};
};

}  // namespace Quillfen::Boot::Platform
