// The engine's materials: a shader name, its enabled keywords, and float, vector and texture
// properties set by name. The scene's materials come with its content; the intro makes run-time
// copies of them to carry its per-frame shader values without changing the scene's own materials,
// which other pieces share.
//
// Materials are assets (platform/engine/engine.h): the engine owns each one until it is destroyed, and
// graphics hold them by Handle<Material>, which sees the destruction. Material::Destroy follows the
// engine's rule for run-time assets: while the app runs, a material goes at the end of the frame
// (its handles still see it until then, as the frame's other pieces may still be drawn with it);
// when the app is not running (the engine shutting down) it goes at once.
//
// A scene names a material by a reference of the kind "material" to a material file of its content
// (RegisterMaterialReferences, in materials_scene.cpp; the file's shape is given there).
//
// Main thread only; no locks.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/geometry.h"
#include "platform/engine/texture.h"

namespace Quillfen::Boot::Platform {

class SceneTypes;

class Material : public Asset {
public:
    Material(std::string name, std::string shader) : shader_(std::move(shader)) { SetName(std::move(name)); }

    // A new material of the current engine (Engine::Current) made from `source`: the same shader,
    // keywords and property values, and the source's name, which the maker usually changes. The
    // copy is not loaded for any scene and starts without the saved-data mark.
    static Material& Copy(const Material& source);
    // Destroys the material: at the end of the frame while the engine's app runs, at once otherwise.
    static void Destroy(Material& material);

    const std::string& Shader() const { return shader_; }

    // Kept out of saved data: the engine neither saves the material (a run-time copy has no place in
    // the scene's files) nor unloads it among the assets that nothing references.
    bool IsKeptOutOfSavedData() const { return keptOutOfSavedData_; }
    void SetKeptOutOfSavedData(bool kept) { keptOutOfSavedData_ = kept; }

    void EnableKeyword(const std::string& keyword) { keywords_.insert(keyword); }
    void DisableKeyword(const std::string& keyword) { keywords_.erase(keyword); }
    bool IsKeywordEnabled(const std::string& keyword) const { return keywords_.count(keyword) != 0; }

    // A property that was never set reads as the shader's default for a property it does not
    // declare: 0 for a float, (0, 0, 0, 0) for a vector, no texture for a texture. Our shaders declare
    // no defaults of their own, and the three kinds are kept apart: a float of a name says nothing of
    // the vector of that name.
    void SetFloat(const std::string& name, float value) { floats_[name] = value; }
    float GetFloat(const std::string& name) const;
    void SetVector(const std::string& name, Vector4 value) { vectors_[name] = value; }
    Vector4 GetVector(const std::string& name) const;
    void SetTexture(const std::string& name, Handle<Texture> texture) {
        textures_[name] = std::move(texture);
    }
    Handle<Texture> GetTexture(const std::string& name) const;
    bool HasFloat(const std::string& name) const { return floats_.count(name) != 0; }
    bool HasVector(const std::string& name) const { return vectors_.count(name) != 0; }
    bool HasTexture(const std::string& name) const { return textures_.count(name) != 0; }

private:
    std::string shader_;
    bool keptOutOfSavedData_ = false;
    std::set<std::string> keywords_;
    std::map<std::string, float> floats_;
    std::map<std::string, Vector4> vectors_;
    std::map<std::string, Handle<Texture>> textures_;
};

// Registers the reference kind "material" in `types` (nothing when it is there already):
//   {"$ref": "material", "path": "<content path of a material file>"}
// A material file is JSON:
//   {"name": "Light", "shader": "boot/intro", "keywords": ["SOFT"],
//    "floats": {"_BandSpace": 0}, "vectors": {"_Band": [0, 0, 0, 1]},
//    "textures": {"_GlowTex": "intro/glow.png"}}
// where only "name" and "shader" are required and texture paths are content paths. Every reference
// to one path within one build gives the same material, loaded for the open scene (it goes when the
// scene closes). A file that is not of this shape raises InvalidArgumentFailure.
void RegisterMaterialReferences(SceneTypes& types);

}  // namespace Quillfen::Boot::Platform
