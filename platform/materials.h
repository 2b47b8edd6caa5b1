// The engine's materials: a shader name, its enabled keywords, and float, vector and texture
// properties set by name. The scene's materials come with its content; the intro makes run-time
// copies of them to carry its per-frame shader values without changing the scene's own materials,
// which other pieces share.
//
// Every material is owned by the engine's material store from the moment it is made until it is
// destroyed; pieces and scenes refer to it by Handle<Material>, which sees the destruction. A
// destruction asked for while the app runs takes effect at the end of the frame, as for objects;
// without a running app (the engine shutting down, or none at all) it takes effect at once.
//
// Main thread only; no locks.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "platform/engine.h"

namespace Quillfen::Boot::Platform {

class Texture;

// Four 32-bit floats: a shader's vector property.
using Vector4 = std::array<float, 4>;

class Material : public Trackable {
public:
    // A new material in the store, owned there until Destroy.
    static Material& Create(std::string name, std::string shader);
    // A new material in the store made from `source`: the same shader, keywords and property values,
    // and the source's name, which the maker usually changes.
    static Material& Copy(const Material& source);
    // Destroys the material: at the end of the frame while the engine's app runs, at once otherwise.
    // A second request before it is gone changes nothing.
    static void Destroy(Material& material);
    // Materials in the store that have not been destroyed yet (those waiting for the end of the
    // frame count): how tests see that copies do not pile up.
    static std::size_t LiveCount();

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Shader() const { return shader_; }

    // Kept out of saved data: the engine neither saves the material (a run-time copy has no place in
    // the scene's files) nor unloads it among the assets that nothing references.
    bool IsKeptOutOfSavedData() const { return keptOutOfSavedData_; }
    void SetKeptOutOfSavedData(bool kept) { keptOutOfSavedData_ = kept; }
    // Whether Destroy was asked for (the material may still exist until the end of the frame).
    bool IsDestroyRequested() const { return destroyRequested_; }

    void EnableKeyword(const std::string& keyword) { keywords_.insert(keyword); }
    void DisableKeyword(const std::string& keyword) { keywords_.erase(keyword); }
    bool IsKeywordEnabled(const std::string& keyword) const { return keywords_.count(keyword) != 0; }

    // A property that was never set reads as the shader's default for an undeclared property: 0 for
    // a float, (0, 0, 0, 0) for a vector, no texture for a texture. Our shaders declare no other
    // defaults, so the three kinds are kept apart: a float of a name says nothing of its vector.
    void SetFloat(const std::string& name, float value) { floats_[name] = value; }
    float GetFloat(const std::string& name) const;
    void SetVector(const std::string& name, const Vector4& value) { vectors_[name] = value; }
    Vector4 GetVector(const std::string& name) const;
    void SetTexture(const std::string& name, Handle<Texture> texture) { textures_[name] = texture; }
    Handle<Texture> GetTexture(const std::string& name) const;
    bool HasFloat(const std::string& name) const { return floats_.count(name) != 0; }
    bool HasVector(const std::string& name) const { return vectors_.count(name) != 0; }
    bool HasTexture(const std::string& name) const { return textures_.count(name) != 0; }

private:
    Material(std::string name, std::string shader) : name_(std::move(name)), shader_(std::move(shader)) {}
    friend struct MaterialStore;

    std::string name_;
    std::string shader_;
    bool keptOutOfSavedData_ = false;
    bool destroyRequested_ = false;
    std::set<std::string> keywords_;
    std::map<std::string, float> floats_;
    std::map<std::string, Vector4> vectors_;
    std::map<std::string, Handle<Texture>> textures_;
};

}  // namespace Quillfen::Boot::Platform
