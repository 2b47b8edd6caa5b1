#include "platform/materials.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Quillfen::Boot::Platform {

// The owner of every material. A function-local static, so that it exists before the first
// material is made whatever the order of static initialisation.
struct MaterialStore {
    std::vector<std::unique_ptr<Material>> materials;

    static MaterialStore& Get() {
        static MaterialStore store;
        return store;
    }

    Material& Add(std::unique_ptr<Material> material) {
        materials.push_back(std::move(material));
        return *materials.back();
    }

    // Frees the material if it is still here: a handle to it sees the end of its life.
    void Remove(const Material* material) {
        std::erase_if(materials, [material](const std::unique_ptr<Material>& held) { return held.get() == material; });
    }

    static std::unique_ptr<Material> Make(std::string name, std::string shader) {
        return std::unique_ptr<Material>(new Material(std::move(name), std::move(shader)));
    }
};

Material& Material::Create(std::string name, std::string shader) {
    return MaterialStore::Get().Add(MaterialStore::Make(std::move(name), std::move(shader)));
}

Material& Material::Copy(const Material& source) {
    std::unique_ptr<Material> copy = MaterialStore::Make(source.name_, source.shader_);
    copy->keywords_ = source.keywords_;
    copy->floats_ = source.floats_;
    copy->vectors_ = source.vectors_;
    copy->textures_ = source.textures_;
    // The mark belongs to the material that was made, not to its kind: a copy starts unmarked.
    return MaterialStore::Get().Add(std::move(copy));
}

void Material::Destroy(Material& material) {
    if (material.destroyRequested_) return;
    material.destroyRequested_ = true;
    const Material* doomed = &material;
    Engine* engine = nullptr;
    try {
        engine = &Engine::Current();
    } catch (const InvalidOperationFailure&) {
        engine = nullptr;  // no engine: nothing runs, so the material goes at once
    }
    if (engine && engine->IsRunning())
        engine->AtEndOfFrame([doomed] { MaterialStore::Get().Remove(doomed); });
    else
        MaterialStore::Get().Remove(doomed);
}

std::size_t Material::LiveCount() {
    return MaterialStore::Get().materials.size();
}

float Material::GetFloat(const std::string& name) const {
    auto found = floats_.find(name);
    return found == floats_.end() ? 0.0f : found->second;
}

Vector4 Material::GetVector(const std::string& name) const {
    auto found = vectors_.find(name);
    return found == vectors_.end() ? Vector4{0, 0, 0, 0} : found->second;
}

Handle<Texture> Material::GetTexture(const std::string& name) const {
    auto found = textures_.find(name);
    return found == textures_.end() ? Handle<Texture>{} : found->second;
}

}  // namespace Quillfen::Boot::Platform
