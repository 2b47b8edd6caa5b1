// The seasonal art's swap when the component is created: images and raw images, the size rule, the
// target taken from the component's own object, and the cheap tests that keep the decision unread.
// The decision comes from the preference here; the launcher alias is tested on a JVM
// (boot_season_art_jvm.cpp).
#include "intro/boot_season_art.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "intro/boot_season_art_testing.h"
#include "platform/engine/engine.h"
#include "platform/engine/preferences.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui.h"
#include "platform/system/app_folders.h"
#include "platform/system/java_bridge.h"
#include "platform/system/log.h"
#include "tests/support/temp_folder.h"

namespace P = Quillfen::Boot::Platform;
using Quillfen::Boot::BootSeasonArt;
using Quillfen::Boot::Testing::BootSeasonArtAccess;
using Quillfen::Boot::Testing::TempFolder;

namespace {

// Checks what BootSeasonArt does to a graphic at the moment its object is first switched on. A
// test builds the object inactive through Loading, sets the component's fields through
// BootSeasonArtAccess, and calls Create, which sets off the swap; fields set after that come too
// late for it. SetUp stores preference 1, so the art is on unless a test changes it, and the
// decision is forgotten before and after each test because it outlives the fixture. The atlas and
// the christmas sprite cut from it are the shared picture that the tests look for afterwards.
class BootSeasonArtTest : public ::testing::Test {
protected:
    void SetUp() override {
        P::AppFolders::SetDataFolder(data.Path());
        P::Preferences::SetInt(BootSeasonArt::LoadingPref, 1);
        BootSeasonArtAccess::ForgetDecision();
    }
    void TearDown() override { BootSeasonArtAccess::ForgetDecision(); }

    // An inactive loading object with `addGraphic`'s graphic, 300 × 200, and the component; the test
    // sets the fields, then Create switches the object on.
    P::SceneObject& Loading(const std::function<void(P::SceneObject&)>& addGraphic) {
        P::SceneObject& object = engine.CreateObject("Loading", P::TransformKind::Rectangle);
        // Switched off before the component is added; on an active object the swap would run at
        // once, with the fields still empty.
        object.SetActive(false);
        static_cast<P::RectangleTransform&>(object.GetTransform()).SetSizeDelta({300, 200});
        if (addGraphic) addGraphic(object);
        // Points at the component added last, so a second call to Loading replaces it. The object
        // owns the component.
        art = &object.AddComponent<BootSeasonArt>();
        return object;
    }
    void Create(P::SceneObject& object) { object.SetActive(true); }
    P::Vector2 SizeOf(P::SceneObject& object) {
        return static_cast<P::RectangleTransform&>(object.GetTransform()).SizeDelta();
    }

    TempFolder data;
    P::LogCapture log;
    // Declared before the textures and the sprite, whose initialisers need it.
    P::Engine engine;
    P::Texture& atlas = engine.AddAsset<P::Texture>(1024, 1024, std::vector<P::Pixel>(1024 * 1024));
    P::Texture& usual = engine.AddAsset<P::Texture>(4, 4, std::vector<P::Pixel>(16));
    // A picture that sits in a shared texture.
    P::Sprite christmas{P::Handle<P::Texture>(atlas), {256, 512, 128, 64}};
    BootSeasonArt* art = nullptr;
};

TEST_F(BootSeasonArtTest, ARawImageShowsExactlyTheSpritesPartOfItsTexture) {
    P::RawImage* raw = nullptr;
    P::SceneObject& object = Loading([&](P::SceneObject& o) { raw = &o.AddComponent<P::RawImage>(); });
    // A different texture to begin with, so that finding the atlas afterwards proves a swap.
    raw->SetTexture(P::Handle<P::Texture>(usual));
    BootSeasonArtAccess::SetChristmas(*art, christmas);
    Create(object);
    EXPECT_EQ(raw->GetTexture().Get(), &atlas);
    // The pixel rectangle divided by the texture's 1024 × 1024: 256/1024 = 0.25, 512/1024 = 0.5,
    // 128/1024 = 0.125 and 64/1024 = 0.0625. All are exact as floats, so plain equality holds.
    EXPECT_EQ(raw->UvRect(), (P::Rect{0.25f, 0.5f, 0.125f, 0.0625f}));
    EXPECT_EQ(SizeOf(object), (P::Vector2{300, 200})) << "christmasSize (0, 0) keeps the size";
    // The empty target was filled from the object's own graphic.
    EXPECT_EQ(BootSeasonArtAccess::Target(*art).Get(), raw);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BootSeasonArtTest, AnImageTakesOnlyTheSprite) {
    // The empty function adds no graphic, so this object has none of its own and the target set
    // below on another object is the only one.
    P::SceneObject& object = Loading({});
    P::SceneObject& picture = engine.CreateObject("Picture", P::TransformKind::Rectangle);
    P::Image& image = picture.AddComponent<P::Image>();
    image.SetSprite(P::Sprite::Whole(usual));
    BootSeasonArtAccess::SetTarget(*art, P::Handle<P::Graphic>(image));
    BootSeasonArtAccess::SetChristmas(*art, christmas);
    Create(object);
    EXPECT_EQ(image.GetSprite().texture.Get(), &atlas);
    // An image keeps the sprite's rectangle in pixels, with no conversion to texture fractions as
    // for a raw image.
    EXPECT_EQ(image.GetSprite().rect, christmas.rect);
}

struct SizeCase {
    const char* name;
    std::function<P::Graphic&(P::SceneObject&)> graphic;
    P::Vector2 christmasSize;
    P::Vector2 sizeAfter;
    bool swapped;
};

TEST_F(BootSeasonArtTest, TheSizeTakesChristmasSizeOnlyForASwappedPictureAndANonZeroSize) {
    // The return type is spelled out in these three because a deduced one would drop the
    // reference.
    auto raw = [](P::SceneObject& o) -> P::Graphic& { return o.AddComponent<P::RawImage>(); };
    auto image = [](P::SceneObject& o) -> P::Graphic& { return o.AddComponent<P::Image>(); };
    auto text = [](P::SceneObject& o) -> P::Graphic& { return o.AddComponent<P::TextElement>(); };
    // The zero test has a tolerance: {1e-6, 0} counts as zero and keeps 300 × 200, while {1e-4, 0}
    // is taken as it is, height 0 included. The text case shows that a size is not applied when no
    // picture was swapped.
    const SizeCase cases[] = {
        {"raw image", raw, {900, 1600}, {900, 1600}, true},
        {"image", image, {900, 1600}, {900, 1600}, true},
        {"zero keeps", image, {0, 0}, {300, 200}, true},
        {"next to zero keeps", raw, {1e-6f, 0}, {300, 200}, true},
        {"small but not zero", raw, {1e-4f, 0}, {1e-4f, 0}, true},
        {"another kind of graphic changes nothing", text, {900, 1600}, {300, 200}, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        P::Graphic* graphic = nullptr;
        P::SceneObject& object = Loading([&](P::SceneObject& o) { graphic = &c.graphic(o); });
        BootSeasonArtAccess::SetChristmas(*art, christmas);
        BootSeasonArtAccess::SetChristmasSize(*art, c.christmasSize);
        Create(object);
        EXPECT_EQ(SizeOf(object), c.sizeAfter);
        // Stays false for a text, which matches neither cast below.
        bool swapped = false;
        if (auto* rawImage = dynamic_cast<P::RawImage*>(graphic))
            swapped = rawImage->GetTexture().Get() == &atlas;
        if (auto* picture = dynamic_cast<P::Image*>(graphic))
            swapped = picture->GetSprite().texture.Get() == &atlas;
        EXPECT_EQ(swapped, c.swapped);
        // Each case builds its own "Loading" object. After this, art is not to be used until the
        // next Loading call sets it.
        engine.Destroy(object);
    }
}

TEST_F(BootSeasonArtTest, WithoutATargetOrAPictureTheDecisionIsNotRead) {
    P::SceneObject& bare = Loading({});
    BootSeasonArtAccess::SetChristmas(*art, christmas);
    Create(bare);
    // The sprite is set and the preference says on, yet the decision stays unread, because there
    // is no graphic to change.
    EXPECT_FALSE(BootSeasonArtAccess::Decided().has_value());

    P::RawImage* raw = nullptr;
    // The other way round: a graphic is there but no christmas sprite. The check below needs no
    // ForgetDecision in between, as the first half has just shown that nothing was decided.
    P::SceneObject& noPicture = Loading([&](P::SceneObject& o) { raw = &o.AddComponent<P::RawImage>(); });
    Create(noPicture);
    EXPECT_FALSE(BootSeasonArtAccess::Decided().has_value());
    EXPECT_EQ(raw->UvRect(), (P::Rect{0, 0, 1, 1}));
}

TEST_F(BootSeasonArtTest, OffLeavesThePictureAsItIs) {
    // Replaces the 1 from SetUp. That is early enough, since the decision is read only when the
    // object is switched on.
    P::Preferences::SetInt(BootSeasonArt::LoadingPref, 0);
    P::RawImage* raw = nullptr;
    P::SceneObject& object = Loading([&](P::SceneObject& o) { raw = &o.AddComponent<P::RawImage>(); });
    BootSeasonArtAccess::SetChristmas(*art, christmas);
    BootSeasonArtAccess::SetChristmasSize(*art, {900, 1600});
    Create(object);
    // Holds a value this time: target and picture were both there, so the preference was read and
    // said off.
    EXPECT_EQ(BootSeasonArtAccess::Decided(), std::optional<bool>(false));
    EXPECT_TRUE(raw->GetTexture().IsNone());
    EXPECT_EQ(SizeOf(object), (P::Vector2{300, 200}));
}

TEST_F(BootSeasonArtTest, WithoutAJavaVmTheAliasIsUnknownAndCountsAsOff) {
    // With the 1 from SetUp still stored, the preference would decide and the bridge would not be
    // asked.
    P::Preferences::DeleteKey(BootSeasonArt::LoadingPref);
    P::JavaBridge::Attach(nullptr);
    EXPECT_FALSE(BootSeasonArt::Christmas());
    // The bridge's own message becomes the reason in the warning, and it is the only entry.
    EXPECT_EQ(log.Entries(),
              (std::vector<P::LogEntry>{{P::LogLevel::Warning,
                                         "[Boot] Christmas shortcut state unknown: No Java VM has "
                                         "been handed to the bridge."}}));
}

TEST_F(BootSeasonArtTest, ASceneGivesItsFieldsBeforeTheSwap) {
    P::SceneTypes types;
    BootSeasonArt::RegisterSceneType(types);
    BootSeasonArt::RegisterSceneType(types);  // a second registration changes nothing
    P::InMemorySceneAssets assets(engine);
    // The path is the one the scene's sprite names. The sides differ, so dividing by the wrong one
    // would show in the result.
    assets.AddFile("loading/atlas.png", P::EncodePng(64, 32, std::vector<P::Pixel>(64 * 32)));
    // The target is left out: the picture on the same object is used.
    const P::LoadedScene scene = P::BuildScene(engine, R"({
      "format": 1,
      "objects": [
        {"id": "loading", "transform": {"kind": "rectangle", "sizeDelta": [300, 200]},
         "components": [{"type": "RawImage"}, {"type": "BootSeasonArt", "fields": {
           "christmas": {"$ref": "sprite", "path": "loading/atlas.png", "rect": [16, 8, 32, 16]},
           "christmasSize": [900, 1600]}}]}
      ]})",
                                               assets, types);
    const P::RawImage* raw = scene.Find<P::RawImage>("loading");
    ASSERT_NE(raw, nullptr);
    // From the rectangle [16, 8, 32, 16] in a 64 × 32 texture: 16/64, 8/32, 32/64 and 16/32.
    EXPECT_EQ(raw->UvRect(), (P::Rect{0.25f, 0.25f, 0.5f, 0.5f}));
    EXPECT_EQ(raw->GetTexture()->Width(), 64);
    // The scene's sizeDelta was 300 × 200, so this size shows that christmasSize was already in
    // place when the swap ran.
    EXPECT_EQ(SizeOf(*scene.Find("loading")), (P::Vector2{900, 1600}));
}

}  // namespace
