#include "platform/materials.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/engine.h"

using namespace Quillfen::Boot::Platform;

namespace {

TEST(Materials, CopyTakesShaderKeywordsAndValuesAndStaysApartFromItsSource) {
    Material& source = Material::Create("Light", "boot/intro");
    source.EnableKeyword("SOFT");
    source.SetFloat("_BandSpace", 2);
    source.SetVector("_Band", {1, 2, 3, 4});
    source.SetKeptOutOfSavedData(true);

    Material& copy = Material::Copy(source);
    EXPECT_EQ(copy.Name(), "Light");
    EXPECT_EQ(copy.Shader(), "boot/intro");
    EXPECT_TRUE(copy.IsKeywordEnabled("SOFT"));
    EXPECT_EQ(copy.GetFloat("_BandSpace"), 2);
    EXPECT_EQ(copy.GetVector("_Band"), (Vector4{1, 2, 3, 4}));
    EXPECT_FALSE(copy.IsKeptOutOfSavedData());

    copy.SetName("Light (reflex)");
    copy.SetVector("_Band", {5, 6, 7, 8});
    copy.DisableKeyword("SOFT");
    copy.EnableKeyword("BOOT_INTRO_LIT");
    EXPECT_EQ(source.Name(), "Light");
    EXPECT_EQ(source.GetVector("_Band"), (Vector4{1, 2, 3, 4}));
    EXPECT_TRUE(source.IsKeywordEnabled("SOFT"));
    EXPECT_FALSE(source.IsKeywordEnabled("BOOT_INTRO_LIT"));

    Material::Destroy(copy);
    Material::Destroy(source);
}

TEST(Materials, UnsetPropertiesReadAsTheShaderDefaults) {
    Material& material = Material::Create("Cover", "boot/intro");
    material.SetFloat("_Band", 3);  // a float of a name is not its vector
    EXPECT_EQ(material.GetFloat("_Missing"), 0.0f);
    EXPECT_EQ(material.GetVector("_Band"), (Vector4{0, 0, 0, 0}));
    EXPECT_FALSE(material.HasVector("_Band"));
    EXPECT_FALSE(material.GetTexture("_GlowTex").Exists());
    EXPECT_FALSE(material.IsKeywordEnabled("BOOT_INTRO_LIT"));
    Material::Destroy(material);
}

TEST(Materials, DestroyedAtTheEndOfTheFrameWhileTheAppRunsAndAtOnceOtherwise) {
    const std::size_t before = Material::LiveCount();
    Material& source = Material::Create("Light", "boot/intro");
    {
        Engine engine;
        Material& copy = Material::Copy(source);
        Handle<Material> held(copy);

        // Asked between frames: gone at the end of the next frame, as an object would be.
        Material::Destroy(copy);
        Material::Destroy(copy);
        EXPECT_TRUE(held.Exists());
        EXPECT_TRUE(copy.IsDestroyRequested());

        // Asked during a frame: still there for the rest of it.
        struct Asker : Component {
            Handle<Material> target;
            bool seenAfterAsking = false;
            void OnFrame() override {
                if (Material* material = target.Get()) {
                    Material::Destroy(*material);
                    seenAfterAsking = target.Exists();
                }
            }
        };
        Material& other = Material::Create("Cover", "boot/intro");
        Asker& asker = engine.CreateObject("asker").AddComponent<Asker>();
        asker.target = Handle<Material>(other);
        engine.StepFrame(0.016f);
        EXPECT_FALSE(held.Exists());
        EXPECT_TRUE(asker.seenAfterAsking);
        EXPECT_FALSE(asker.target.Exists());

        // Not running: at once.
        Material& late = Material::Create("Late", "boot/intro");
        Handle<Material> lateHandle(late);
        engine.Quit();
        Material::Destroy(late);
        EXPECT_FALSE(lateHandle.Exists());
    }
    // Without an engine: at once. The source outlived the engine, as assets do.
    EXPECT_EQ(Material::LiveCount(), before + 1);
    EXPECT_EQ(Handle<Material>(source).Get(), &source);
    Material::Destroy(source);
    EXPECT_EQ(Material::LiveCount(), before);
}

TEST(Materials, WorkWaitingWhenTheEngineShutsDownIsDone) {
    const std::size_t before = Material::LiveCount();
    {
        Engine engine;
        Material::Destroy(Material::Create("Light", "boot/intro"));
        EXPECT_EQ(Material::LiveCount(), before + 1);
    }
    EXPECT_EQ(Material::LiveCount(), before);
}

}  // namespace
