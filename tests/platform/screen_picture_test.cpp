#include "platform/engine/screen_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/transform.h"
#include "platform/engine/ui.h"
#include "platform/system/log.h"
#include "tests/support/frame_pump.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot::Platform;

namespace {

constexpr Pixel Red{255, 0, 0, 255}, Green{0, 255, 0, 255}, Blue{0, 0, 255, 255}, White{255, 255, 255, 255},
    Black{0, 0, 0, 255};

// Textures, sprite rectangles, UV rectangles and the screen share one origin, the lower left corner:
// a picture whose lower left quarter is red must show red at the lower left wherever it is drawn.
class ScreenPictureTest : public ::testing::Test {
protected:
    ScreenPictureTest() {
        engine.SetScreenSize(200, 100);
        canvas.AddComponent<Canvas>();
        // Quarters of 4 × 4 pixels, lower ones red and green, upper ones blue and white (large
        // enough that the drawing's smoothing leaves each quarter's middle alone): through PNG and back.
        std::vector<Pixel> pixels;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                pixels.push_back(y < 4 ? (x < 4 ? Red : Green) : (x < 4 ? Blue : White));
        const std::string png = EncodePng(8, 8, pixels);
        quarters = Handle<Texture>(Texture::DecodePng(engine, png, "quarters"));
    }

    SceneObject& Element(const std::string& name, Rect at) {
        SceneObject& object = engine.CreateObject(name, TransformKind::Rectangle);
        object.SetParent(&canvas);
        auto& rectangle = static_cast<RectangleTransform&>(object.GetTransform());
        rectangle.SetAnchorMin({0, 0});
        rectangle.SetAnchorMax({0, 0});
        rectangle.SetAnchoredPosition({at.x + at.width / 2, at.y + at.height / 2});
        rectangle.SetSizeDelta({at.width, at.height});
        return object;
    }

    Pixel At(int x, int y) { return ScreenPicture::Capture(engine).At(x, y); }

    LogCapture log;
    Engine engine;
    SceneObject& canvas = engine.CreateObject("canvas", TransformKind::Rectangle);
    Handle<Texture> quarters;
};

TEST_F(ScreenPictureTest, TexturesSpritesAndUvRectanglesShareTheLowerLeftOrigin) {
    EXPECT_EQ(quarters->At(0, 0), Red);
    EXPECT_EQ(quarters->At(0, 7), Blue);
    auto& whole = Element("whole", {0, 0, 100, 100}).AddComponent<RawImage>();
    whole.SetTexture(quarters);
    auto& sprite = Element("sprite", {100, 0, 50, 50}).AddComponent<Image>();
    sprite.SetSprite({quarters, {4, 4, 4, 4}});
    auto& uv = Element("uv", {150, 0, 50, 50}).AddComponent<RawImage>();
    uv.SetTexture(quarters);
    uv.SetUvRect({0.5f, 0, 0.5f, 0.5f});

    const ScreenPicture picture = ScreenPicture::Capture(engine);
    EXPECT_EQ(picture.At(20, 20), Red);
    EXPECT_EQ(picture.At(80, 20), Green);
    EXPECT_EQ(picture.At(20, 80), Blue);
    EXPECT_EQ(picture.At(80, 80), White);
    EXPECT_EQ(picture.At(125, 25), White);
    EXPECT_EQ(picture.At(175, 25), Green);
    EXPECT_EQ(picture.At(125, 75), Black);

    // Turned half round about its centre, the picture's lower left shows its upper right.
    whole.GetTransform().SetLocalRotation(Quaternion::TurnAboutZ(180));
    EXPECT_EQ(At(20, 20), White);

    // The saved file is the same picture.
    Quillfen::Boot::Testing::TempFolder folder;
    picture.SavePng(folder / "frame.png");
    Texture& saved =
        Texture::DecodePng(engine, Quillfen::Boot::Testing::ReadFile(folder / "frame.png"), "saved");
    EXPECT_EQ(saved.At(80, 20), Green);
    EXPECT_EQ(saved.At(125, 75), Black);
}

TEST_F(ScreenPictureTest, AlphaMultipliesAndHiddenOrDestroyedThingsDrawNothing) {
    auto& plain = Element("plain", {0, 0, 50, 50}).AddComponent<Image>();
    plain.SetColor({0, 0, 1, 0.5f});
    plain.Renderer().SetAlpha(0.5f);
    auto& grouped = Element("grouped", {50, 0, 50, 50});
    grouped.AddComponent<CanvasGroup>().SetAlpha(0.5f);
    grouped.AddComponent<Image>();
    auto& culled = Element("culled", {100, 0, 50, 50}).AddComponent<Image>();
    culled.Renderer().SetCull(true);
    auto& off = Element("off", {150, 0, 50, 50}).AddComponent<Image>();
    off.Object().SetActive(false);
    auto& gone = Element("gone", {0, 50, 50, 50}).AddComponent<RawImage>();
    Texture& doomed = engine.AddAsset<Texture>(1, 1, std::vector<Pixel>{White});
    gone.SetTexture(Handle<Texture>(doomed));
    engine.Destroy(doomed);
    Quillfen::Boot::Testing::StepFrames(engine, 1);

    const ScreenPicture picture = ScreenPicture::Capture(engine);
    EXPECT_NEAR(picture.At(25, 25).b, 64, 1);   // 0.5 × 0.5 of blue over black
    EXPECT_NEAR(picture.At(75, 25).g, 128, 1);  // white at half through its group
    EXPECT_EQ(picture.At(125, 25), Black);
    EXPECT_EQ(picture.At(175, 25), Black);
    EXPECT_EQ(picture.At(25, 75), Black);
    EXPECT_FALSE(gone.GetTexture().Exists());

    canvas.FindComponent<Canvas>()->SetEnabled(false);
    EXPECT_EQ(At(75, 25), Black);
    EXPECT_THROW(picture.At(200, 0), InvalidArgumentFailure);
}

}  // namespace
