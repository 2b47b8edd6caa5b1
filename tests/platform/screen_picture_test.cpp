#include "platform/engine/screen_picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/transform.h"
#include "platform/engine/ui.h"
#include "platform/system/log.h"
#include "tests/support/frame_pump.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_drawing.h"  // the font library keeps its configuration until exit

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

// Where a picture has ink (anything but the black screen): the bounding box and the rows that have
// any, so that separate lines of text show as separate runs of rows.
struct Ink {
    int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
    int lines = 0;  // runs of rows with ink
    explicit Ink(const ScreenPicture& picture) {
        bool inkBelow = false;
        for (int y = 0; y < picture.Height(); ++y) {
            bool row = false;
            for (int x = 0; x < picture.Width(); ++x)
                if (picture.At(x, y) != Black) {
                    row = true;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::min(bottom, y);
                    top = std::max(top, y);
                }
            lines += row && !inkBelow;
            inkBelow = row;
        }
    }
};

// Text is laid out in its rectangle as a user-interface layer lays it out: wrapped to the width
// (inside a word when one word is wider), each line aligned as asked, the block centred in the
// height, and whatever does not fit clipped to the rectangle.
TEST_F(ScreenPictureTest, TextWrapsToItsRectangleAlignsAndIsClippedToIt) {
    const Rect box{40, 10, 120, 80};
    auto& text = Element("text", box).AddComponent<TextElement>();
    text.SetFontSize(14);
    struct Case {
        std::string text;
        TextAlignment alignment;
        float height;  // of the rectangle, its top kept where it is
        int lines;     // of ink seen
        const char* where;
    };
    const Case cases[] = {
        {"ok", TextAlignment::Left, 80, 1, "left"},
        {"ok", TextAlignment::Right, 80, 1, "right"},
        {"ok", TextAlignment::Center, 80, 1, "centre"},
        {"Confira sua conexão e tente novamente", TextAlignment::Center, 80, 3, "wrapped"},
        {"Inconstitucionalissimamente", TextAlignment::Left, 80, 2, "one word wider than the box"},
        {"Confira sua conexão e tente novamente", TextAlignment::Center, 20, 1, "clipped"},
        {"\xff\xfe ok", TextAlignment::Left, 80, 1, "not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        text.SetText(c.text);
        text.SetAlignment(c.alignment);
        auto& rectangle = static_cast<RectangleTransform&>(text.Object().GetTransform());
        rectangle.SetSizeDelta({box.width, c.height});
        rectangle.SetAnchoredPosition({box.x + box.width / 2, box.y + box.height - c.height / 2});
        const Ink ink(ScreenPicture::Capture(engine));
        ASSERT_GE(ink.right, 0) << "no ink";
        EXPECT_EQ(ink.lines, c.lines);
        EXPECT_GE(ink.left, box.x);
        EXPECT_LT(ink.right, box.x + box.width);
        EXPECT_GE(ink.bottom, box.y + box.height - c.height);
        EXPECT_LT(ink.top, box.y + box.height);
        const float middle = (ink.left + ink.right) / 2.0f;
        if (c.alignment == TextAlignment::Left) {
            EXPECT_LT(ink.left, box.x + 4);
        } else if (c.alignment == TextAlignment::Right) {
            EXPECT_GT(ink.right, box.x + box.width - 5);
        } else {
            EXPECT_NEAR(middle, box.x + box.width / 2, 3);
        }
        if (c.height == box.height) {
            EXPECT_NEAR((ink.bottom + ink.top) / 2.0f, box.y + box.height / 2, 6);
        }
    }
}

// An element whose place, size, alpha or texture part is not a number draws nothing, and the
// elements after it still draw (a matrix Cairo cannot take would stop the whole picture there).
TEST_F(ScreenPictureTest, AnElementThatIsNotANumberDrawsNothingAndStopsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto& odd = Element("odd", {0, 0, 100, 100}).AddComponent<RawImage>();
    odd.SetTexture(quarters);
    auto& label = Element("label", {0, 0, 100, 100}).AddComponent<TextElement>();
    label.SetText("ok");
    auto& after = Element("after", {150, 50, 50, 50}).AddComponent<Image>();
    after.SetColor({1, 0, 0, 1});
    const std::vector<std::pair<const char*, std::function<void()>>> spoils = {
        {"scale",
         [&] {
             odd.GetTransform().SetLocalScale({nan, 1, 1});
         }},
        {"alpha",
         [&] {
             odd.SetColor({1, 1, 1, nan});
         }},
        {"uv",
         [&] {
             odd.SetUvRect({nan, 0, 1, 1});
         }},
        {"font size", [&] { label.SetFontSize(nan); }},
    };
    for (const auto& [what, spoil] : spoils) {
        SCOPED_TRACE(what);
        odd.GetTransform().SetLocalScale({1, 1, 1});
        odd.SetColor({1, 1, 1, 1});
        odd.SetUvRect({0, 0, 1, 1});
        label.SetFontSize(32);
        spoil();
        const ScreenPicture picture = ScreenPicture::Capture(engine);
        EXPECT_EQ(picture.At(175, 75), Red);
    }
}

// A snapshot holds what it draws: a texture destroyed after it still draws in it, and the engine
// may change in any way once it is taken. One painter draws several snapshots alike.
TEST_F(ScreenPictureTest, ASnapshotDrawsWhatWasOnTheScreenWhenItWasTaken) {
    auto& image = Element("image", {0, 0, 100, 100}).AddComponent<RawImage>();
    image.SetTexture(quarters);
    auto& label = Element("label", {100, 0, 100, 100}).AddComponent<TextElement>();
    label.SetText("ok");
    const ScreenSnapshot snapshot = ScreenSnapshot::Take(engine);
    EXPECT_EQ(snapshot.Commands().size(), 2u);

    engine.Destroy(*quarters);
    label.SetText("");
    Quillfen::Boot::Testing::StepFrames(engine, 1);
    EXPECT_FALSE(quarters.Exists());

    ScreenPainter painter;
    for (int i = 0; i < 2; ++i) {
        const ScreenPicture picture = painter.Draw(snapshot);
        EXPECT_EQ(picture.At(20, 20), Red);
        EXPECT_EQ(picture.At(80, 80), White);
        EXPECT_GE(Ink(picture).right, 100) << "the label's text";
    }
    const ScreenPicture now = painter.Draw(ScreenSnapshot::Take(engine));
    EXPECT_EQ(now.At(20, 20), Black);
    EXPECT_EQ(Ink(now).right, -1);
}

}  // namespace
