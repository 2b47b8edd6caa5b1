// The engine's own kinds of asset that bundles hold: textures (PNG pictures) and scenes.
//
// A texture is decoded on whatever thread loads it; the engine's texture (platform/engine/texture.h) is
// made on the main thread when its bundle keeps the object, and destroyed with it when the bundle
// unloads, so elements holding it by Handle draw nothing from then on.
//
// A scene is a file of the scene format (platform/engine/scene_format.h), read and checked for its shape
// when it loads, and built into the engine by a scene load (ContentSystem::LoadScene). Inside a
// bundle, the files a scene names are the bundle's own: a texture or sprite "path" is the name of a
// texture asset of the same bundle, and a file that another reference kind reads is the bundle entry
// of that name.
#pragma once

#include <memory>
#include <string>

#include "platform/content/asset_types.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/texture.h"

namespace Quillfen::Boot::Platform {

class TextureAsset : public LoadedAsset {
public:
    TextureAsset(std::string name, const AssetType& type, Picture picture)
        : LoadedAsset(std::move(name), type), picture_(std::move(picture)) {}
    static const AssetType& ContentType() { return AssetTypes::Texture(); }

    // The engine's texture; none before the bundle kept the object, and once it is destroyed.
    Handle<Texture> GetTexture() const { return texture_; }

    void OnKept(ContentBundle& bundle) override;

protected:
    void OnDestroy() override;

private:
    Picture picture_;
    Handle<Texture> texture_;
};

class SceneAsset : public LoadedAsset {
public:
    SceneAsset(std::string name, const AssetType& type, std::shared_ptr<const SceneDocument> document)
        : LoadedAsset(std::move(name), type), document_(std::move(document)) {}
    static const AssetType& ContentType() { return AssetTypes::Scene(); }

    const std::shared_ptr<const SceneDocument>& Document() const { return document_; }
    // Builds the scene into the open scene of `engine`, with its files resolved in its bundle
    // (SceneDocument and BuildScene's failures; InvalidOperationFailure once the object is gone).
    LoadedScene Build(Engine& engine) const;

    void OnKept(ContentBundle& bundle) override;

protected:
    void OnDestroy() override { document_.reset(); }

private:
    std::shared_ptr<const SceneDocument> document_;
    std::weak_ptr<ContentBundle> bundle_;
};

// The decoders of "Texture" (PNG bytes) and "Scene" (a scene file).
std::shared_ptr<LoadedAsset> DecodeTextureAsset(AssetSource source);
std::shared_ptr<LoadedAsset> DecodeSceneAsset(AssetSource source);

}  // namespace Quillfen::Boot::Platform
