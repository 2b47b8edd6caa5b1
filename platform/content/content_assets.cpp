/*
 * Makes texture and scene objects from a bundle's bytes and ties them to the engine. Decoding
 * yields plain data; the engine's texture is made only in OnKept, and a scene is built on request,
 * with its files fetched from the bundle that kept it.
 */
#include "platform/content/content_assets.h"

#include "platform/content/content_bundle.h"
#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

void TextureAsset::OnKept(ContentBundle&) {
    // The picture is emptied once the engine has it, so a second call makes no second texture.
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

namespace {

// The files of a scene packaged in a bundle: its textures are the bundle's texture assets, its other
// files the bundle's entries.
class BundleSceneAssets : public SceneAssetSource {
public:
    explicit BundleSceneAssets(std::shared_ptr<ContentBundle> bundle) : bundle_(std::move(bundle)) {}
    Handle<Texture> LoadTexture(const std::string& path) override {
        auto texture =
            std::dynamic_pointer_cast<TextureAsset>(bundle_->LoadAsset(path, AssetTypes::Texture()));
        // A texture asset that was kept while no engine existed has no engine texture, and is
        // refused like a missing one.
        if (!texture || !texture->GetTexture())
            throw InvalidArgumentFailure("The bundle " + bundle_->Location() + " has no texture " + path);
        return texture->GetTexture();
    }
    std::string ReadFile(const std::string& path) override { return bundle_->ReadEntry(path); }

private:
    std::shared_ptr<ContentBundle> bundle_;
};

}  // namespace

void SceneAsset::OnKept(ContentBundle& bundle) {
    // Weak, because the bundle holds this asset: a shared pointer here would keep both alive for
    // good.
    bundle_ = bundle.weak_from_this();
}

LoadedScene SceneAsset::Build(Engine& engine) const {
    std::shared_ptr<ContentBundle> bundle = bundle_.lock();
    if (!Exists() || !document_ || !bundle || !bundle->IsLoaded())
        throw InvalidOperationFailure("The scene " + Name() + " is no longer loaded.");
    // The source shares ownership of the bundle, so the bundle object outlasts the build.
    BundleSceneAssets assets(std::move(bundle));
    return BuildScene(engine, *document_, assets);
}

std::shared_ptr<LoadedAsset> DecodeSceneAsset(AssetSource source) {
    std::shared_ptr<const SceneDocument> document = SceneDocument::Parse(source.bytes);
    return std::make_shared<SceneAsset>(std::move(source.name), *source.type, std::move(document));
}

std::shared_ptr<LoadedAsset> DecodeTextureAsset(AssetSource source) {
    // Needs the name, so it has to run before the next line moves it out.
    Picture picture = DecodePngPicture(source.bytes, source.name);
    return std::make_shared<TextureAsset>(std::move(source.name), *source.type, std::move(picture));
}

}  // namespace Quillfen::Boot::Platform
