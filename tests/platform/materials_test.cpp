/*
 * Checks how materials are copied, read, destroyed and ended with the engine that holds them. Each
 * test builds its own Engine and adds materials as its assets; where lifetime matters, a Handle
 * tells through Exists whether the material is still there. Copy and Destroy are static and take
 * just the material. The destruction test depends on its order of calls: one request between
 * frames, one during a frame, one after Quit.
 */
#include "platform/engine/materials.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/engine/texture.h"

using namespace Quillfen::Boot::Platform;

namespace {

TEST(Materials, CopyTakesShaderKeywordsAndValuesAndStaysApartFromItsSource) {
    Engine engine;
    Texture& glow = engine.AddAsset<Texture>(1, 1, std::vector<Pixel>{{255, 255, 255, 255}});
    Material& source = engine.AddAsset<Material>("Light", "boot/intro");
    source.EnableKeyword("SOFT");
    source.SetFloat("_BandSpace", 2);
    source.SetVector("_Band", {1, 2, 3, 4});
    source.SetTexture("_GlowTex", Handle<Texture>(glow));
    // Both marks are set on the source so that the false answers below show that Copy leaves them
    // behind.
    source.SetKeptOutOfSavedData(true);
    source.UnloadWithScene();

    Material& copy = Material::Copy(source);
    EXPECT_EQ(copy.Name(), "Light");
    EXPECT_EQ(copy.Shader(), "boot/intro");
    EXPECT_TRUE(copy.IsKeywordEnabled("SOFT"));
    EXPECT_EQ(copy.GetFloat("_BandSpace"), 2);
    EXPECT_EQ(copy.GetVector("_Band"), (Vector4{1, 2, 3, 4}));
    EXPECT_EQ(copy.GetTexture("_GlowTex").Get(), &glow);
    // Marks belong to the material that was made, not to its kind.
    EXPECT_FALSE(copy.IsKeptOutOfSavedData());
    EXPECT_FALSE(copy.IsUnloadedWithScene());

    // If the copy shared its values or keywords with the source, these changes would show there:
    // _Band would read 5, 6, 7, 8 instead of 1, 2, 3, 4.
    copy.SetName("Light (reflex)");
    copy.SetVector("_Band", {5, 6, 7, 8});
    copy.DisableKeyword("SOFT");
    copy.EnableKeyword("BOOT_INTRO_LIT");
    EXPECT_EQ(source.Name(), "Light");
    EXPECT_EQ(source.GetVector("_Band"), (Vector4{1, 2, 3, 4}));
    EXPECT_TRUE(source.IsKeywordEnabled("SOFT"));
    EXPECT_FALSE(source.IsKeywordEnabled("BOOT_INTRO_LIT"));
}

TEST(Materials, UnsetPropertiesReadAsTheShaderDefaults) {
    Engine engine;
    Material& material = engine.AddAsset<Material>("Cover", "boot/intro");
    material.SetFloat("_Band", 3);  // a float of a name is not its vector
    EXPECT_EQ(material.GetFloat("_Missing"), 0.0f);
    // The name already holds the float 3, yet the vector read gives four zeros: the two kinds are
    // looked up apart.
    EXPECT_EQ(material.GetVector("_Band"), (Vector4{0, 0, 0, 0}));
    EXPECT_FALSE(material.HasVector("_Band"));
    EXPECT_TRUE(material.HasFloat("_Band"));
    EXPECT_TRUE(material.GetTexture("_GlowTex").IsNone());
    EXPECT_FALSE(material.IsKeywordEnabled("BOOT_INTRO_LIT"));
}

TEST(Materials, DestroyedAtTheEndOfTheFrameWhileTheAppRunsAndAtOnceOtherwise) {
    Engine engine;
    const std::size_t before = engine.AssetCount();
    Material& source = engine.AddAsset<Material>("Light", "boot/intro");

    // Asked between frames: there until the end of the next frame, as an object would be.
    Handle<Material> early(Material::Copy(source));
    Material::Destroy(*early);
    EXPECT_TRUE(early.Exists());

    // Asked during a frame: still there for the rest of that frame.
    struct Asker : Component {
        Handle<Material> target;
        // Recorded inside the frame, because the copy is gone by the time StepFrame returns.
        bool seenAfterAsking = false;
        void OnFrame() override {
            if (Material* material = target.Get()) {
                Material::Destroy(*material);
                seenAfterAsking = target.Exists();
            }
        }
    };
    Asker& asker = engine.CreateObject("asker").AddComponent<Asker>();
    asker.target = Handle<Material>(Material::Copy(source));
    // This one frame carries out both requests, the one made before it and the one made in it.
    engine.StepFrame(0.016f);
    EXPECT_FALSE(early.Exists());
    EXPECT_TRUE(asker.seenAfterAsking);
    EXPECT_FALSE(asker.target.Exists());
    EXPECT_EQ(engine.AssetCount(), before + 1);

    // The app not running: at once.
    Handle<Material> late(Material::Copy(source));
    engine.Quit();
    Material::Destroy(*late);
    EXPECT_FALSE(late.Exists());
    EXPECT_TRUE(Handle<Material>(source).Exists());
}

TEST(Materials, EndWithTheEngine) {
    // Declared outside the block so that the handle outlives the engine and can still be asked.
    std::optional<Handle<Material>> kept;
    {
        Engine engine;
        kept = Handle<Material>(engine.AddAsset<Material>("Light", "boot/intro"));
    }
    EXPECT_FALSE(kept->Exists());
}

}  // namespace
