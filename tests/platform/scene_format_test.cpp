/*
 * Builds scenes from JSON text and checks the objects, fields, references and failures that come
 * out. Most of the tests share a fixture that registers Probe and the chime kind in its own
 * SceneTypes and puts one picture in in-memory assets; BuildScene then combines engine, text,
 * assets and types. Probe's creation step writes down what it could see of its fields, which is
 * how the tests tell that fields were set first. The last test goes another way: it writes real
 * files into a content folder and opens them through OpenSceneFromAppContent, which reports
 * through callbacks. Checks for leftover objects come after a stepped frame.
 */
#include "platform/engine/scene_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/engine/transform.h"
#include "platform/engine/ui.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/frame_pump.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot::Platform;
using Quillfen::Boot::Testing::EngineFixture;
using Quillfen::Boot::Testing::StepFrames;
using Quillfen::Boot::Testing::TempFolder;
using Quillfen::Boot::Testing::WriteFile;

namespace {

// A value that a reference kind of another unit stands for.
struct Chime {
    std::string name;
    float length = 0;
};

// A component with a field of every shape; its creation step records what it saw of its fields.
class Probe : public Component {
public:
    // One entry of an array of records, read key by key through Records rather than by a single
    // Read.
    struct Spark {
        float s = 0;
        std::string tag;
    };
    std::string label;
    float speed = 1;
    std::int32_t count = 0;
    bool flag = false;
    std::vector<Vector2> offsets;
    std::vector<Spark> sparks;
    // The handles below are filled from "$ref" values. A component reference may name just an
    // object; the type in the handle then decides which of its components is meant.
    Handle<Probe> partner;
    Handle<SceneObject> target;
    Handle<RectangleTransform> area;
    std::vector<Handle<Graphic>> pieces;
    Handle<Texture> picture;
    Chime chime;
    // Stays empty until OnCreate runs, so an empty text means the creation step has not happened
    // yet.
    std::string seenAtCreation;

protected:
    // Follows partner to read its label, so the result depends on another component's fields as
    // well as this one's. In WholeScene the partner is listed later and is inactive, yet its label
    // must already be there: "first with second, target canvas, 3 pieces". Missing handles are
    // spelled out instead of followed.
    void OnCreate() override {
        seenAtCreation = label + " with " + (partner ? partner->label : "no partner") + ", target " +
                         (target ? target->Name() : "none") + ", " + std::to_string(pieces.size()) +
                         " pieces";
    }
};

// Binds each JSON field name to a Probe member. The order of the reads matters: FieldNames returns
// the names in the order they are asked for, and a test compares that list exactly, so a field
// added here must be added there at the same place.
void RegisterTestTypes(SceneTypes& types) {
    types.RegisterComponent<Probe>("Probe", [](Probe& probe, const SceneFields& fields) {
        fields.Read("label", probe.label);
        fields.Read("speed", probe.speed);
        fields.Read("count", probe.count);
        fields.Read("flag", probe.flag);
        fields.Read("offsets", probe.offsets);
        for (const SceneFields& record : fields.Records("sparks")) {
            // A fresh Spark for each record keeps values of one record from carrying over into the
            // next.
            Probe::Spark spark;
            record.Read("s", spark.s);
            record.Read("tag", spark.tag);
            probe.sparks.push_back(spark);
        }
        fields.Read("partner", probe.partner);
        fields.Read("target", probe.target);
        fields.Read("area", probe.area);
        fields.Read("pieces", probe.pieces);
        fields.Read("picture", probe.picture);
        fields.Read("chime", probe.chime);
    });
    // Adds a kind that this test file defines itself, to show that references are not limited to
    // the built-in kinds. The function turns the reference's own keys into a value.
    types.RegisterReferenceKind("chime", {
                                             {},
                                             [](const SceneFields& reference) -> std::any {
                                                 Chime chime;
                                                 reference.Read("name", chime.name);
                                                 reference.Read("length", chime.length);
                                                 // The std::any holds exactly a Chime, so it suits
                                                 // the chime field but not a texture handle; the
                                                 // "reference of the wrong kind" case relies on this
                                                 // by giving a chime to "picture".
                                                 return chime;
                                             },
                                         });
}

// Encodes a picture of one colour. The width is widened to size_t before the multiplication, so
// the pixel count is not computed in int; 8 by 8 gives 64 pixels.
std::string Png(int width, int height, Pixel colour) {
    return EncodePng(width, height, std::vector<Pixel>(std::size_t(width) * height, colour));
}

// Objects listed child before parent, a reference to a component listed later, and the root
// object last: the creation steps still see every field.
constexpr const char* WholeScene = R"({
  "format": 1,
  "objects": [
    {"id": "first", "parent": "canvas", "transform": {"kind": "rectangle", "anchorMin": [0, 0], "anchorMax": [1, 1],
       "sizeDelta": [-20, -10], "anchoredPosition": [3, 4], "rotation": 90, "scale": [2, 2, 1]},
     "components": [
       {"type": "Probe", "fields": {
          "label": "first", "speed": 2.5, "count": 7, "flag": true, "offsets": [[1, 2], [3, 4]],
          "sparks": [{"s": 0.5, "tag": "a"}, {"s": 1, "tag": "b"}],
          "partner": {"$ref": "component", "object": "second"},
          "target": {"$ref": "object", "object": "canvas"},
          "area": {"$ref": "component", "object": "first"},
          "pieces": [{"$ref": "component", "object": "picture"}, {"$ref": "component", "object": "label"}, null],
          "picture": {"$ref": "texture", "path": "art/red.png"},
          "chime": {"$ref": "chime", "name": "open", "length": 1.5}}},
       {"type": "CanvasGroup", "enabled": false, "fields": {"alpha": 0.5}}]},
    {"id": "second", "name": "Second one", "parent": "canvas", "active": false,
     "components": [{"type": "Probe", "fields": {"label": "second"}}]},
    {"id": "picture", "parent": "first", "transform": {"kind": "rectangle"},
     "components": [
       {"type": "Image", "fields": {"color": [1, 0, 0, 0.5], "tapTarget": false,
          "sprite": {"$ref": "sprite", "path": "art/red.png", "rect": [1, 2, 3, 4]}}},
       {"type": "ElementRenderer", "fields": {"alpha": 0.25, "cull": true}}]},
    {"id": "label", "parent": "first", "transform": {"kind": "rectangle"},
     "components": [{"type": "TextElement", "fields": {"text": "Olá", "fontSize": 20, "alignment": "left"}}]},
    {"id": "raw", "parent": "first", "transform": {"kind": "rectangle"},
     "components": [{"type": "RawImage", "fields": {"texture": {"$ref": "texture", "path": "art/red.png"},
                                                     "uvRect": [0, 0, 0.5, 0.5]}}]},
    {"id": "canvas", "transform": {"kind": "rectangle"},
     "components": [{"type": "Canvas", "fields": {"sortOrder": 3}}, {"type": "Raycaster"}]}
  ]
})";

// GoogleTest makes a new fixture for each test, so types registered or objects built in one test
// are not seen by the next. Registering in a member rather than in SceneTypes::Shared() keeps
// Probe out of the shared registry.
class SceneFormatTest : public ::testing::Test {
protected:
    SceneFormatTest() {
        RegisterTestTypes(types);
        // The 8 by 8 size is relied on below: the rectangle [1, 2, 3, 4] fits in it, while [4, 4,
        // 8, 8] would reach 12.
        assets.AddFile("art/red.png", Png(8, 8, {255, 0, 0, 255}));
    }

    // Declared before the engine, so it is constructed first and destroyed last;
    // FieldNamesAreWhatTheTypesReaderAsksFor checks that it stayed empty.
    LogCapture log;
    Engine engine;
    SceneTypes types;
    // Takes the engine in its constructor, and members are initialised in declaration order, so it
    // must stay below engine.
    InMemorySceneAssets assets{engine};
};

TEST_F(SceneFormatTest, BuildsObjectsWithEveryFieldSetBeforeAnyCreationStep) {
    const LoadedScene scene = BuildScene(engine, WholeScene, assets, types);

    // An ASSERT rather than an EXPECT, because the next line indexes the list and must not run
    // when it is empty.
    ASSERT_EQ(scene.Roots().size(), 1u);
    SceneObject& canvas = *scene.Roots()[0];
    EXPECT_EQ(canvas.Name(), "canvas");
    ASSERT_EQ(canvas.Children().size(), 2u);  // in the file's order
    EXPECT_EQ(canvas.Children()[0], scene.Find("first"));
    EXPECT_EQ(canvas.Children()[1]->Name(), "Second one");
    // ActiveSetting is the object's own setting, read from "active": false in the scene text.
    EXPECT_FALSE(scene.Find("second")->ActiveSetting());
    EXPECT_EQ(scene.Find<Canvas>("canvas")->SortOrder(), 3);

    Probe& first = *scene.Find<Probe>("first");
    EXPECT_EQ(first.seenAtCreation, "first with second, target canvas, 3 pieces");
    EXPECT_EQ(first.speed, 2.5f);
    EXPECT_EQ(first.count, 7);
    EXPECT_TRUE(first.flag);
    EXPECT_EQ(first.offsets, (std::vector<Vector2>{{1, 2}, {3, 4}}));
    ASSERT_EQ(first.sparks.size(), 2u);
    EXPECT_EQ(first.sparks[1].tag, "b");
    // "area" and "partner" use the same form of reference, yet this one yields the transform: the
    // field is a Handle<RectangleTransform>, and that picks the component. In the same way a
    // Handle<Graphic> finds the Image on "picture", although an ElementRenderer sits beside it.
    EXPECT_EQ(first.area.Get(), &scene.Find("first")->GetTransform());
    ASSERT_EQ(first.pieces.size(), 3u);
    EXPECT_EQ(first.pieces[0].Get(), scene.Find<Image>("picture"));
    EXPECT_EQ(first.pieces[1].Get(), scene.Find<TextElement>("label"));
    // A null in the array keeps its place as an empty handle, which is why the creation step
    // counted 3 pieces and not 2.
    EXPECT_TRUE(first.pieces[2].IsNone());
    EXPECT_EQ(first.chime.name, "open");
    EXPECT_EQ(first.chime.length, 1.5f);
    // An inactive object's components wait for their creation step.
    EXPECT_EQ(scene.Find<Probe>("second")->seenAtCreation, "");
    EXPECT_FALSE(scene.Find<CanvasGroup>("first")->Enabled());

    auto& area = *scene.Find<RectangleTransform>("first");
    // Anchors from [0, 0] to [1, 1] stretch the element over its parent, and sizeDelta is added to
    // that: with a canvas of 1080 by 1920, 1080 - 20 = 1060 and 1920 - 10 = 1910. The scale of 2
    // does not enter into the size.
    EXPECT_EQ(area.Size(), (Vector2{1060, 1910}));
    EXPECT_EQ(area.AnchoredPosition(), (Vector2{3, 4}));
    // Compared with a tolerance because the angle is worked back out of the stored rotation.
    EXPECT_NEAR(area.LocalRotation().AngleAboutZ(), 90, 1e-3);
    EXPECT_EQ(area.LocalScale(), (Vector3{2, 2, 1}));

    // One texture for every reference to its path.
    Image& image = *scene.Find<Image>("picture");
    EXPECT_EQ(image.GetSprite().texture.Get(), first.picture.Get());
    EXPECT_EQ(scene.Find<RawImage>("raw")->GetTexture().Get(), first.picture.Get());
    EXPECT_EQ(first.picture->Width(), 8);
    EXPECT_EQ(first.picture->At(0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(image.GetSprite().rect, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(image.GetColor(), (Color{1, 0, 0, 0.5f}));
    EXPECT_FALSE(image.IsTapTarget());
    // The listed renderer is the image's own, not a second one.
    EXPECT_EQ(image.Object().FindComponents<ElementRenderer>().size(), 1u);
    EXPECT_EQ(image.Renderer().Alpha(), 0.25f);
    EXPECT_TRUE(image.Renderer().Cull());
    EXPECT_EQ(scene.Find<TextElement>("label")->Text(), "Olá");
    EXPECT_EQ(scene.Find<TextElement>("label")->Alignment(), TextAlignment::Left);
    EXPECT_EQ(scene.Find<RawImage>("raw")->UvRect(), (Rect{0, 0, 0.5f, 0.5f}));

    // Works from the parsed document without building anything. The path occurs three times, in
    // the probe's picture, the image's sprite and the raw image's texture, but is listed once.
    EXPECT_EQ(SceneFilesNeeded(*SceneDocument::Parse(WholeScene), types),
              (std::vector<std::string>{"art/red.png"}));

    // The scene's textures close with it.
    const Handle<Texture> picture = first.picture;
    // The handle was copied out first because first is a reference to a component that goes away
    // with the scene. A copy can still be asked whether its texture exists.
    engine.ChangeScene();
    StepFrames(engine, 1);
    EXPECT_FALSE(picture.Exists());
    EXPECT_EQ(engine.ObjectCount(), 0u);
}

// Runs one table of bad scenes against a single engine. Each must throw InvalidArgumentFailure
// with a message that names the trouble, and must leave the object count at zero, which is also
// the starting point the next case needs.
TEST_F(SceneFormatTest, RefusesWhatItCannotBuildAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        // A std::string, unlike its neighbours, because most texts are put together from pieces at
        // run time.
        std::string text;
        const char* message;  // a part of the failure's message
    };
    // Wraps a list of objects in a valid document, so that a case fails for its own reason and not
    // for a missing format.
    auto objects = [](const std::string& list) { return R"({"format": 1, "objects": [)" + list + "]}"; };
    // Makes one object "p" with a Probe holding the given fields. Cases that need a second object
    // append it after this one, under another id.
    auto probe = [](const std::string& fields) {
        return R"({"id": "p", "components": [{"type": "Probe", "fields": {)" + fields + "}}]}";
    };
    // Has an Image but no RawImage. Both would fit a Handle<Graphic>, so the failure can come only
    // from the "type" key in the reference.
    const std::string element =
        R"({"id": "e", "transform": {"kind": "rectangle"}, "components": [{"type": "Image"}]})";
    // Ordered roughly from the outside in: the document, parents, types, field values, then
    // references and files. The parent "c" case differs from the one before it in that the first
    // object's parent does exist and the gap is one step higher. The sprite case fails because 4 +
    // 8 = 12 lies beyond the 8 pixel texture.
    const Case cases[] = {
        {"not JSON", "{", "not JSON"},
        {"no format", R"({"objects": []})", "\"format\" must be 1"},
        {"a later format", R"({"format": 2, "objects": []})", "\"format\" must be 1"},
        {"two objects with one id", objects(R"({"id": "a"}, {"id": "a"})"), "same id"},
        {"an unknown parent", objects(R"({"id": "a", "parent": "b"})"), "parent \"b\""},
        {"an unknown parent above the first object's parent",
         objects(R"({"id": "a", "parent": "b"}, {"id": "b", "parent": "c"})"), "parent \"c\""},
        {"parents in a loop", objects(R"({"id": "a", "parent": "b"}, {"id": "b", "parent": "a"})"), "loop"},
        {"an unknown transform kind", objects(R"({"id": "a", "transform": {"kind": "round"}})"),
         "transform kind"},
        {"an unknown component type", objects(R"({"id": "a", "components": [{"type": "Nothing"}]})"),
         "component Nothing: no component type"},
        {"a text where a number belongs", objects(probe(R"("speed": "fast")")),
         "field \"speed\": expected a number"},
        {"a fraction where a whole number belongs", objects(probe(R"("count": 1.5)")),
         "expected a whole number"},
        {"a vector of the wrong size", objects(probe(R"("offsets": [[1, 2, 3]])")),
         "\"offsets\"[0]: expected [x, y]"},
        {"a reference to a missing object", objects(probe(R"("target": {"$ref": "object", "object": "x"})")),
         "no object \"x\""},
        {"a reference to a missing component",
         objects(probe(R"("partner": {"$ref": "component", "object": "p2"})") + R"(, {"id": "p2"})"),
         "has no Probe component"},
        {"a component reference picking another type",
         objects(element + "," +
                 probe(R"("pieces": [{"$ref": "component", "object": "e", "type": "RawImage"}])")),
         "has no RawImage component"},
        {"an unknown reference kind", objects(probe(R"("chime": {"$ref": "bell"})")), "no reference kind"},
        {"a reference of the wrong kind", objects(probe(R"("picture": {"$ref": "chime", "name": "x"})")),
         "does not fit"},
        {"a missing file", objects(probe(R"("picture": {"$ref": "texture", "path": "art/none.png"})")),
         "no file \"art/none.png\""},
        {"a sprite outside its texture",
         objects(R"({"id": "e", "transform": {"kind": "rectangle"}, "components": [{"type": "Image", "fields":
             {"sprite": {"$ref": "sprite", "path": "art/red.png", "rect": [4, 4, 8, 8]}}}]})"),
         "inside its texture"},
        {"a colour channel above 1", objects(R"({"id": "e", "transform": {"kind": "rectangle"},
             "components": [{"type": "Image", "fields": {"color": [2, 0, 0, 1]}}]})"),
         "0..1"},
        {"fields for a type that takes none",
         objects(R"({"id": "a", "components": [{"type": "Raycaster", "fields": {"x": 1}}]})"),
         "takes no fields"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to failures reported inside the loop, which would otherwise all
        // point at the same lines.
        SCOPED_TRACE(c.name);
        try {
            BuildScene(engine, c.text, assets, types);
            // Reached when nothing was thrown. It records a failure without ending the test, so
            // the remaining cases still run.
            ADD_FAILURE() << "built";
        } catch (const InvalidArgumentFailure& failure) {
            // Looks for a fragment, so the rest of the wording may change freely; the full message
            // is printed when the fragment is absent.
            EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos) << failure.what();
        }
        // A frame passes before counting, so objects whose removal waits for the frame are not
        // mistaken for leftovers.
        StepFrames(engine, 1);
        EXPECT_EQ(engine.ObjectCount(), 0u);
    }
}

// A field's value may nest as deep as its text allows: the files it names are still listed, in the
// order they first occur, without running out of stack on the way down.
TEST_F(SceneFormatTest, ListsTheFilesOfDeeplyNestedValues) {
    // Deep enough that a walk calling itself once per level would need 200000 stack frames.
    constexpr int depth = 200000;
    // The brackets open 200000 arrays around three references, all in the innermost one.
    // "art/one.png" is repeated here on purpose, since the "picture" field before it already names
    // that file.
    const std::string deep =
        std::string(depth, '[') + R"({"$ref": "texture", "path": "art/deep.png"}, )" +
        R"({"$ref": "sprite", "path": "art/one.png"}, {"$ref": "sprite", "path": "art/two.png"})" +
        std::string(depth, ']');
    // The deep value comes last in every object around it: the JSON reader copies an object's
    // earlier values when a later key makes it grow, and that copy would go as deep.
    const std::string text =
        R"({"format": 1, "objects": [{"id": "p", "components": [{"type": "Probe", "fields": {
        "picture": {"$ref": "texture", "path": "art/one.png"}, "pieces": )" +
        deep + "}}]}]}";
    // The repeated path keeps its first place, so the order is one, deep, two. The value would not
    // fit the "pieces" field, but listing does not read it into a Probe.
    EXPECT_EQ(SceneFilesNeeded(*SceneDocument::Parse(text), types),
              (std::vector<std::string>{"art/one.png", "art/deep.png", "art/two.png"}));
}

// Tries names taken by the fixture ("Probe", "chime") and names present from the start ("Image",
// "object"). The name alone decides: registering Probe as "Image" is refused although the C++ type
// differs.
TEST_F(SceneFormatTest, RegistriesRefuseANameTwice) {
    EXPECT_THROW(types.RegisterComponent<Probe>("Probe"), InvalidOperationFailure);
    EXPECT_THROW(types.RegisterComponent<Probe>("Image"), InvalidOperationFailure);
    EXPECT_THROW(types.RegisterReferenceKind("chime", {}), InvalidOperationFailure);
    EXPECT_THROW(types.RegisterReferenceKind("object", {}), InvalidOperationFailure);
    EXPECT_TRUE(SceneTypes::Shared().HasComponent("Slider"));
    EXPECT_TRUE(SceneTypes::Shared().HasReferenceKind("sprite"));
    // Registration in the fixture's own SceneTypes does not reach the shared one.
    EXPECT_FALSE(SceneTypes::Shared().HasComponent("Probe"));
}

// The fields a type reads come from running its reader, the records of an array of records
// included; the probe leaves no object behind and adds nothing to the scene.
TEST_F(SceneFormatTest, FieldNamesAreWhatTheTypesReaderAsksFor) {
    // "sparks[].s" and "sparks[].tag" are asked for only inside the loop over Records, so they can
    // appear only if that loop body runs while the names are gathered.
    EXPECT_EQ(types.FieldNames("Probe", engine),
              (std::vector<std::string>{"label", "speed", "count", "flag", "offsets", "sparks", "sparks[].s",
                                        "sparks[].tag", "partner", "target", "area", "pieces", "picture",
                                        "chime"}));
    EXPECT_EQ(types.FieldNames("Slider", engine),
              (std::vector<std::string>{"minValue", "maxValue", "value", "interactable", "fill"}));
    // A known type without fields gives an empty list, while an unknown name throws.
    EXPECT_EQ(types.FieldNames("Raycaster", engine), std::vector<std::string>{});
    EXPECT_EQ(types.FieldNames("RectangleTransform", engine), std::vector<std::string>{});
    EXPECT_THROW(types.FieldNames("Nothing", engine), InvalidArgumentFailure);
    // Gives anything the gathering left behind a frame in which to show up as an object or a log
    // entry.
    engine.StepFrame(0.016f);
    EXPECT_TRUE(engine.RootObjects().empty());
    EXPECT_TRUE(log.Entries().empty());

    // Kept in a local so that begin and end belong to the same vector in each of the calls below.
    const std::vector<std::string> names = types.ComponentNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "Probe"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Canvas"), names.end());
    // An exact list in alphabetical order: the four built-in kinds and the fixture's chime. A new
    // built-in kind has to be added here.
    EXPECT_EQ(types.ReferenceKindNames(),
              (std::vector<std::string>{"chime", "component", "object", "sprite", "texture"}));
}

// Opens scenes from files on disk. The content folder is set before any opening, and both the
// scene's path and the picture's path are relative to it.
TEST(SceneFromAppContent, ReadsTheSceneAndItsPicturesThroughTheContentReads) {
    TempFolder content;
    AppFolders::SetContentFolder(content.Path());
    const std::string scene = R"({"format": 1, "objects": [
        {"id": "canvas", "transform": {"kind": "rectangle"}, "components": [{"type": "Canvas"}]},
        {"id": "logo", "parent": "canvas", "transform": {"kind": "rectangle"}, "components": [
           {"type": "RawImage", "fields": {"texture": {"$ref": "texture", "path": "art/logo one.png"}}}]}]})";
    // The space in this name and in the picture's shows that such paths are read as they are
    // written.
    WriteFile(content / "boot/boot scene.json", scene);
    // Width and height differ, so swapping them would be noticed; the pixel checked later, (3, 1),
    // is the last one in both directions.
    WriteFile(content / "art/logo one.png", Png(4, 2, {0, 0, 255, 255}));
    // A well-formed scene whose picture is never written, so the failure arises after the scene
    // file itself has been read.
    WriteFile(content / "boot/broken.json", R"({"format": 1, "objects": [{"id": "x", "components": [
        {"type": "RawImage", "fields": {"texture": {"$ref": "texture", "path": "art/missing.png"}}}]}]})");
    // Here the scene file is readable but the picture's path leads out of the content folder.
    WriteFile(content / "boot/escape.json", R"({"format": 1, "objects": [{"id": "x", "components": [
        {"type": "RawImage", "fields": {"texture": {"$ref": "texture", "path": "../outside.png"}}}]}]})");

    EngineFixture fixture;
    // The scene arrives through a callback, so it starts out empty and also shows whether that
    // callback ran.
    std::optional<LoadedScene> loaded;
    std::vector<std::string> failures;
    // Shared by all the openings below, so messages pile up in the order of the calls. The first
    // opening must add none, which makes failures[0] belong to the first bad path.
    auto fail = [&](std::string error) { failures.push_back(std::move(error)); };
    // RunToEnd must return true for the failing openings further down as well, so it does not tell
    // success from failure; the callback that ran does.
    ASSERT_TRUE(fixture.RunToEnd(OpenSceneFromAppContent(
        fixture.Engine(), "boot/boot scene.json", [&](LoadedScene s) { loaded = std::move(s); }, fail)));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(failures.empty());
    const RawImage* logo = loaded->Find<RawImage>("logo");
    ASSERT_NE(logo, nullptr);
    ASSERT_TRUE(logo->GetTexture().Exists());
    EXPECT_EQ(logo->GetTexture()->Width(), 4);
    EXPECT_EQ(logo->GetTexture()->At(3, 1), (Pixel{0, 0, 255, 255}));

    // Counted while the first scene is still open: a failed opening must neither add objects nor
    // take away those already there.
    const std::size_t objects = fixture.Engine().ObjectCount();
    auto never = [](LoadedScene) { ADD_FAILURE() << "opened"; };
    // In turn: no scene file, a missing picture, a picture path that leaves the folder, and a
    // scene path that leaves it. The last is refused even though it has the name of a file that
    // exists under boot.
    for (const char* path :
         {"boot/none.json", "boot/broken.json", "boot/escape.json", "../boot/boot scene.json"})
        ASSERT_TRUE(fixture.RunToEnd(OpenSceneFromAppContent(fixture.Engine(), path, never, fail)));
    ASSERT_EQ(failures.size(), 4u);
    // rfind with position 0 can match only at the start, so this checks how the message begins;
    // the checks after it accept their text anywhere.
    EXPECT_EQ(
        failures[0].rfind("Cannot open scene boot/none.json: Cannot read content file boot/none.json", 0), 0u)
        << failures[0];
    EXPECT_NE(failures[1].find("cannot read content file art/missing.png"), std::string::npos) << failures[1];
    EXPECT_NE(failures[2].find("Not a safe content path: ../outside.png"), std::string::npos) << failures[2];
    EXPECT_NE(failures[3].find("Not a safe content path"), std::string::npos) << failures[3];
    fixture.StepFrames(1);
    EXPECT_EQ(fixture.Engine().ObjectCount(), objects);
    // The content folder is a static setting that outlasts this test, so it is changed again
    // before the temporary folder goes away.
    AppFolders::SetContentFolder("");
}

}  // namespace
