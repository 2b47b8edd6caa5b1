#include "platform/content_assets.h"

#include "platform/failure.h"

namespace Quillfen::Boot::Platform {

void TextureAsset::OnKept(ContentBundle&) {
    if (picture_.pixels.empty() || !Exists()) return;
    Engine* engine = nullptr;
    try {
        engine = &Engine::Current();
    } catch (const InvalidOperationFailure&) {
        return;  // no engine to hold textures: the object stays without one
    }
    Texture& texture = engine->AddAsset<Texture>(picture_.width, picture_.height, std::move(picture_.pixels));
    texture.SetName(Name());
    texture_ = Handle<Texture>(texture);
    picture_ = {};
}

void TextureAsset::OnDestroy() {
    picture_ = {};
    // A texture that is still there belongs to the engine that exists now.
    if (Texture* texture = texture_.Get()) Engine::Current().DestroyNow(*texture);
}

std::shared_ptr<LoadedAsset> DecodeTextureAsset(AssetSource source) {
    Picture picture = DecodePngPicture(source.bytes, source.name);
    return std::make_shared<TextureAsset>(std::move(source.name), *source.type, std::move(picture));
}

}  // namespace Quillfen::Boot::Platform
