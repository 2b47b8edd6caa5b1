// The intro and its materials through the scene format: a boot scene names the intro's fields, its
// spark and letter records and its two materials (material files of the content), and the intro poses
// from what the scene gave it.
#include <gtest/gtest.h>

#include <string>

#include "intro/boot_intro.h"
#include "intro/boot_intro_testing.h"
#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/engine/materials.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using A = Quillfen::Boot::Testing::BootIntroAccess;

namespace {

// Builds the registry both tests pass to BuildScene, which looks up by it the "BootIntro"
// component type and the "material" references in the scene text. Each registration runs twice
// here, so both tests also run on a registry that has been registered twice, and a repeat that
// raised or replaced an entry wrongly would show up in them.
SceneTypes IntroTypes() {
    SceneTypes types;
    RegisterMaterialReferences(types);
    RegisterMaterialReferences(types);  // a second registration changes nothing
    BootIntro::RegisterSceneType(types);
    BootIntro::RegisterSceneType(types);
    return types;
}

// A scene with the intro's canvas, a backdrop, a stage and a few pieces; the rest of the fields are
// left out and keep their defaults.
const char* const Scene = R"({
  "format": 1,
  "objects": [
    {"id": "canvas", "transform": {"kind": "rectangle"},
     "components": [{"type": "Canvas"}, {"type": "Raycaster"}, {"type": "BootIntro", "fields": {
        "canvas": {"$ref": "component", "object": "canvas"},
        "background": {"$ref": "component", "object": "backdrop"},
        "stage": {"$ref": "component", "object": "stage", "type": "RectangleTransform"},
        "cutSparkImages": [{"$ref": "component", "object": "spark"}, null],
        "cutSparks": [{"s": 0.5, "side": -1, "speed": 900, "spread": 0.3, "life": 0.6, "size": 1.5}],
        "halvesA": [{"$ref": "component", "object": "half"}],
        "shake": [[1, -0.5], [0.25, 2]],
        "letters": [{"glyph": {"$ref": "component", "object": "glyph"}, "position": [-40, -600]}],
        "nameY": -620,
        "iTop": [240, 360],
        "exit": {"$ref": "object", "object": "exit"},
        "coverMaterial": {"$ref": "material", "path": "intro/cover.material"},
        "lightMaterial": {"$ref": "material", "path": "intro/light.material"},
        "logoSize": [600, 800],
        "bladeScale": 2
     }}]},
    {"id": "backdrop", "parent": "canvas", "transform": {"kind": "rectangle", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
     "components": [{"type": "Image", "fields": {"color": [0, 0, 0, 1]}}]},
    {"id": "stage", "parent": "canvas", "transform": {"kind": "rectangle", "anchorMin": [0.5, 0.6], "anchorMax": [0.5, 0.6], "sizeDelta": [0, 0]}},
    {"id": "spark", "parent": "stage", "transform": {"kind": "rectangle", "sizeDelta": [192, 8]},
     "components": [{"type": "RawImage", "fields": {"texture": {"$ref": "texture", "path": "intro/dot.png"},
                                                   "material": {"$ref": "material", "path": "intro/light.material"}}}]},
    {"id": "half", "parent": "stage", "transform": {"kind": "rectangle", "sizeDelta": [674, 926]},
     "components": [{"type": "RawImage", "fields": {"material": {"$ref": "material", "path": "intro/cover.material"}}}]},
    {"id": "glyph", "parent": "stage", "transform": {"kind": "rectangle", "sizeDelta": [90, 120]},
     "components": [{"type": "RawImage"}]},
    {"id": "exit", "parent": "canvas", "active": false, "transform": {"kind": "rectangle"}}
  ]
})";

// Builds the scene above from three in-memory files, then reads the intro's fields back through
// BootIntroAccess. References are compared by address, so an equal copy of a canvas, transform or
// material would fail. Evaluate comes last because it poses the pieces, and the checks before it
// are on what loading alone produced.
TEST(IntroScene, FieldsRecordsAndMaterialsComeFromTheScene) {
    // The asset source is built on the engine, so the engine is declared first and, by reverse
    // destruction order, outlives it.
    Engine engine;
    InMemorySceneAssets assets(engine);
    // The three paths added here are the ones the scene text refers to; the scene finds its files
    // by these exact strings.
    assets.AddFile("intro/dot.png", EncodePng(1, 1, {{255, 255, 255, 255}}));
    assets.AddFile("intro/cover.material",
                   R"({"name": "Intro Cover", "shader": "boot/intro", "floats": {"_BandSpace": 0}})");
    assets.AddFile("intro/light.material", R"({"name": "Intro Light", "shader": "boot/intro",
        "keywords": ["SOFT"], "vectors": {"_Band": [0, 0.25, 0, 1]}})");
    const SceneTypes types = IntroTypes();
    const LoadedScene scene = BuildScene(engine, Scene, assets, types);
    BootIntro& intro = *scene.Find<BootIntro>("canvas");

    EXPECT_EQ((intro.*A::canvas).Get(), scene.Find<Platform::Canvas>("canvas"));
    // The stage lists no components, so its reference with type "RectangleTransform" has to
    // resolve to the object's own transform.
    EXPECT_EQ((intro.*A::stage).Get(), &scene.Find("stage")->GetTransform());
    // The null counts as an element: one reference plus one null gives size 2, and the spark keeps
    // index 0.
    ASSERT_EQ((intro.*A::cutSparkImages).size(), 2u);
    EXPECT_TRUE((intro.*A::cutSparkImages)[1].IsNone());  // a null element stays empty
    ASSERT_EQ((intro.*A::cutSparks).size(), 1u);
    const BootIntro::Spark& spark = (intro.*A::cutSparks)[0];
    // The comparisons are exact, so a scene number has to arrive as the nearest float: 0.3 in the
    // text must equal 0.3f.
    EXPECT_EQ(spark.s, 0.5f);
    EXPECT_EQ(spark.side, -1);
    EXPECT_EQ(spark.spread, 0.3f);
    EXPECT_EQ(spark.size, 1.5f);
    ASSERT_EQ((intro.*A::letters).size(), 1u);
    EXPECT_EQ((intro.*A::letters)[0].position, (Vector2{-40, -600}));
    // The letter record has no "glow" key at all, unlike the explicit null among the spark
    // pictures, and it too ends as an empty handle.
    EXPECT_TRUE((intro.*A::letters)[0].glow.IsNone());
    EXPECT_EQ((intro.*A::shake).size(), 2u);
    EXPECT_EQ(intro.*A::nameY, -620);
    EXPECT_EQ(intro.*A::logoSize, (Vector2{600, 800}));
    EXPECT_EQ(intro.*A::bladeScale, 2);
    // Measures the scene leaves out keep the defaults of a new component.
    EXPECT_EQ(intro.*A::slideDistance, 926.4f);
    EXPECT_EQ(intro.*A::cutHalfLength, 1914.56f);
    EXPECT_EQ(intro.*A::reflexSigma, 32);
    EXPECT_EQ(intro.*A::ringScale, 1);

    // One material per file, the same wherever the scene names it.
    const Material& light = *(intro.*A::lightMaterial).Get();
    // The name comes from the "name" entry inside the material file, not from its path.
    EXPECT_EQ(light.Name(), "Intro Light");
    EXPECT_TRUE(light.IsKeywordEnabled("SOFT"));
    EXPECT_EQ(light.GetVector("_Band"), (Vector4{0, 0.25f, 0, 1}));
    EXPECT_EQ(scene.Find<RawImage>("spark")->GetMaterial().Get(), &light);
    EXPECT_EQ(scene.Find<RawImage>("half")->GetMaterial().Get(), (intro.*A::coverMaterial).Get());
    EXPECT_TRUE(light.IsUnloadedWithScene());

    // What the scene lacks raises when it is first posed, hidden included: this scene has no blade.
    EXPECT_THROW(intro.Evaluate(0), InvalidOperationFailure);
    // At EndAt the same intro, still without a blade, evaluates without raising, so the failure
    // just before does not block a later call.
    EXPECT_NO_THROW(intro.Evaluate(BootIntro::EndAt));
}

// Each text is loaded as the material of a one-piece scene. The load must raise
// InvalidArgumentFailure, not the InvalidOperationFailure that posing raises for a missing piece,
// and must leave the engine's asset count as it was.
TEST(IntroScene, MaterialFilesOfTheWrongShapeAreRefused) {
    // In order: text that does not parse, a missing name, a vector of three components where _Band
    // takes four, a string where a float belongs, and a bare string where keywords need an array.
    const char* const bad[] = {
        "not json",
        R"({"shader": "boot/intro"})",
        R"({"name": "X", "shader": "boot/intro", "vectors": {"_Band": [1, 2, 3]}})",
        R"({"name": "X", "shader": "boot/intro", "floats": {"_BandSpace": "one"}})",
        R"({"name": "X", "shader": "boot/intro", "keywords": "SOFT"})",
    };
    const SceneTypes types = IntroTypes();
    for (const char* file : bad) {
        SCOPED_TRACE(file);
        // A fresh engine for each case keeps one case's assets out of the next one's count.
        Engine engine;
        InMemorySceneAssets assets(engine);
        assets.AddFile("m.material", file);
        // Counted after AddFile, so the comparison covers only what BuildScene adds.
        const std::size_t assetsBefore = engine.AssetCount();
        EXPECT_THROW(
            BuildScene(engine, R"({"format": 1, "objects": [{"id": "p", "transform": {"kind": "rectangle"},
            "components": [{"type": "RawImage", "fields": {"material": {"$ref": "material", "path": "m.material"}}}]}]})",
                       assets, types),
            InvalidArgumentFailure);
        // No frame is stepped before this count, so cleanup put off to the end of a frame would
        // come too late to pass.
        EXPECT_EQ(engine.AssetCount(), assetsBefore);
    }
}

}  // namespace
