// The reference kind "material" of the scene format: a unit of its own, so that code which uses
// materials without scenes does not bring the scene builder in.
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/core/failure.h"
#include "platform/engine/materials.h"
#include "platform/engine/scene_format.h"

namespace Quillfen::Boot::Platform {

namespace {

// The materials made from material files, per asset source and path, so that every reference to one
// file gives one material. A handle whose material has gone (its scene closed) is made again.
std::map<std::pair<const SceneAssetSource*, std::string>, Handle<Material>>& LoadedMaterials() {
    static std::map<std::pair<const SceneAssetSource*, std::string>, Handle<Material>> loaded;
    return loaded;
}

Material& ReadMaterialFile(Engine& engine, const std::string& path, const std::string& text) {
    auto fail = [&path](const std::string& message) -> void {
        throw InvalidArgumentFailure("Material file " + path + ": " + message);
    };
    nlohmann::json file = nlohmann::json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) fail("not a JSON object.");
    auto text_of = [&](const char* key) {
        auto found = file.find(key);
        if (found == file.end() || !found->is_string()) fail(std::string("\"") + key + "\" must be a text.");
        return found->get<std::string>();
    };
    const std::string name = text_of("name");
    const std::string shader = text_of("shader");
    // Checked whole before the material is made, so that a bad file leaves no asset behind.
    std::vector<std::string> keywords;
    if (auto found = file.find("keywords"); found != file.end()) {
        if (!found->is_array()) fail("\"keywords\" must be an array of texts.");
        for (const auto& keyword : *found) {
            if (!keyword.is_string()) fail("\"keywords\" must be an array of texts.");
            keywords.push_back(keyword.get<std::string>());
        }
    }
    std::vector<std::pair<std::string, float>> floats;
    if (auto found = file.find("floats"); found != file.end()) {
        if (!found->is_object()) fail("\"floats\" must map names to numbers.");
        for (const auto& [key, value] : found->items()) {
            if (!value.is_number()) fail("\"floats\" must map names to numbers.");
            floats.emplace_back(key, value.get<float>());
        }
    }
    std::vector<std::pair<std::string, Vector4>> vectors;
    if (auto found = file.find("vectors"); found != file.end()) {
        if (!found->is_object()) fail("\"vectors\" must map names to four numbers.");
        for (const auto& [key, value] : found->items()) {
            if (!value.is_array() || value.size() != 4) fail("\"vectors\" must map names to four numbers.");
            for (const auto& component : value)
                if (!component.is_number()) fail("\"vectors\" must map names to four numbers.");
            vectors.emplace_back(key, Vector4{value[0].get<float>(), value[1].get<float>(),
                                              value[2].get<float>(), value[3].get<float>()});
        }
    }
    Material& material = engine.AddAsset<Material>(name, shader);
    for (const std::string& keyword : keywords) material.EnableKeyword(keyword);
    for (const auto& [key, value] : floats) material.SetFloat(key, value);
    for (const auto& [key, value] : vectors) material.SetVector(key, value);
    material.UnloadWithScene();
    return material;
}

std::string PathOf(const SceneFields& reference) {
    std::string path;
    reference.Read("path", path);
    if (path.empty())
        throw InvalidArgumentFailure(reference.Where() + ": a material reference needs a \"path\".");
    return path;
}

}  // namespace

void RegisterMaterialReferences(SceneTypes& types) {
    if (types.HasReferenceKind("material")) return;
    SceneReferenceKind kind;
    kind.files = [](const SceneFields& reference) { return std::vector<std::string>{PathOf(reference)}; };
    kind.resolve = [](const SceneFields& reference) -> std::any {
        const std::string path = PathOf(reference);
        SceneBuild& build = reference.Build();
        Handle<Material>& held = LoadedMaterials()[{&build.Assets(), path}];
        if (!held.Exists())
            held = Handle<Material>(ReadMaterialFile(build.GetEngine(), path, build.Assets().ReadFile(path)));
        return held;
    };
    types.RegisterReferenceKind("material", std::move(kind));
}

}  // namespace Quillfen::Boot::Platform
