/*
 * Duplicates materials, picks when one is destroyed, and looks up properties by name with a zero
 * or empty fallback.
 */
#include "platform/engine/materials.h"

namespace Quillfen::Boot::Platform {

Material& Material::Copy(const Material& source) {
    Material& copy = Engine::Current().AddAsset<Material>(source.Name(), source.shader_);
    copy.keywords_ = source.keywords_;
    copy.floats_ = source.floats_;
    copy.vectors_ = source.vectors_;
    // The maps are copied by value, so later sets on the copy leave the source alone; both still
    // refer to the same textures.
    copy.textures_ = source.textures_;
    return copy;
}

void Material::Destroy(Material& material) {
    Engine& engine = Engine::Current();
    if (engine.IsRunning())
        engine.Destroy(material);
    else
        engine.DestroyNow(material);
}

float Material::GetFloat(const std::string& name) const {
    // A lookup with find adds no entry: after an unset name reads as 0, HasFloat still returns
    // false.
    auto found = floats_.find(name);
    return found == floats_.end() ? 0.0f : found->second;
}

Vector4 Material::GetVector(const std::string& name) const {
    auto found = vectors_.find(name);
    return found == vectors_.end() ? Vector4{} : found->second;
}

Handle<Texture> Material::GetTexture(const std::string& name) const {
    auto found = textures_.find(name);
    return found == textures_.end() ? Handle<Texture>{} : found->second;
}

}  // namespace Quillfen::Boot::Platform
