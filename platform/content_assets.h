// The engine's own kinds of asset that bundles hold: textures (PNG pictures) and scenes.
//
// A texture is decoded on whatever thread loads it; the engine's texture (platform/texture.h) is
// made on the main thread when its bundle keeps the object, and destroyed with it when the bundle
// unloads, so elements holding it by Handle draw nothing from then on.
#pragma once

#include <memory>
#include <string>

#include "platform/asset_types.h"
#include "platform/engine.h"
#include "platform/texture.h"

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

// The decoder of "Texture": PNG bytes.
std::shared_ptr<LoadedAsset> DecodeTextureAsset(AssetSource source);

}  // namespace Quillfen::Boot::Platform
