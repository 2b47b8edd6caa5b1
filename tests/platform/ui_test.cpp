#include "platform/engine/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/transform.h"
#include "platform/system/log.h"
#include "tests/support/frame_pump.h"

using namespace Quillfen::Boot::Platform;

namespace {

void ExpectNear(Vector3 actual, Vector3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Counts the presses it takes.
class PressCounter : public Component, public PressHandler {
public:
    int presses = 0;
    Vector2 lastPoint;
    void OnPress(const PressEvent& press) override {
        ++presses;
        lastPoint = press.screenPoint;
    }
};

class UiTest : public ::testing::Test {
protected:
    UiTest() { engine.SetScreenSize(200, 100); }

    SceneObject& MakeCanvas(const std::string& name) {
        SceneObject& object = engine.CreateObject(name, TransformKind::Rectangle);
        object.AddComponent<Canvas>();
        object.AddComponent<Raycaster>();
        return object;
    }

    // A user-interface object under `parent` whose rectangle sits at `at` in the parent's rectangle
    // (anchored at the parent's lower left corner).
    SceneObject& MakeElement(SceneObject& parent, const std::string& name, Rect at) {
        SceneObject& object = engine.CreateObject(name, TransformKind::Rectangle);
        object.SetParent(&parent);
        auto& rectangle = static_cast<RectangleTransform&>(object.GetTransform());
        rectangle.SetAnchorMin({0, 0});
        rectangle.SetAnchorMax({0, 0});
        rectangle.SetPivot({0, 0});
        rectangle.SetAnchoredPosition({at.x, at.y});
        rectangle.SetSizeDelta({at.width, at.height});
        return object;
    }

    Image& MakeImage(SceneObject& parent, const std::string& name, Rect at) {
        return MakeElement(parent, name, at).AddComponent<Image>();
    }

    static std::string HitName(const UserInterface::TapOutcome& outcome) {
        return outcome.hit ? outcome.hit->Object().Name() : "nothing";
    }

    LogCapture log;
    Engine engine;
};

TEST_F(UiTest, TransformsConvertPointsAndVectorsThroughTheirParents) {
    SceneObject& parent = engine.CreateObject("parent");
    SceneObject& child = engine.CreateObject("child");
    child.SetParent(&parent);
    parent.GetTransform().SetLocalPosition({10, 0, 0});
    parent.GetTransform().SetLocalRotation(Quaternion::TurnAboutZ(90));
    parent.GetTransform().SetLocalScale({2, 2, 1});
    child.GetTransform().SetLocalPosition({1, 0, 0});

    const Transform& transform = child.GetTransform();
    ExpectNear(transform.WorldPosition(), {10, 2, 0});
    ExpectNear(transform.TransformPoint({1, 0, 0}), {10, 4, 0});
    // Vectors take scale and rotation, not the translation.
    ExpectNear(transform.TransformVector({1, 0, 0}), {0, 2, 0});
    ExpectNear(transform.InverseTransformPoint({10, 4, 0}), {1, 0, 0});
    ExpectNear(transform.InverseTransformVector({0, 2, 0}), {1, 0, 0});
    EXPECT_NEAR(parent.GetTransform().LocalRotation().AngleAboutZ(), 90, 1e-3);
}

TEST_F(UiTest, MovingUnderANewParentKeepsTheLocalValues) {
    SceneObject& first = engine.CreateObject("first");
    SceneObject& second = engine.CreateObject("second");
    first.GetTransform().SetLocalPosition({100, 0, 0});
    second.GetTransform().SetLocalPosition({0, 50, 0});
    second.GetTransform().SetLocalScale({3, 3, 3});
    SceneObject& piece = engine.CreateObject("piece");
    piece.SetParent(&first);
    piece.GetTransform().SetLocalPosition({1, 2, 3});
    piece.GetTransform().SetLocalRotation(Quaternion::TurnAboutZ(30));
    piece.GetTransform().SetLocalScale({4, 5, 6});

    for (SceneObject* parent : {&second, static_cast<SceneObject*>(nullptr)}) {
        piece.SetParent(parent);
        EXPECT_EQ(piece.GetTransform().LocalPosition(), (Vector3{1, 2, 3}));
        EXPECT_NEAR(piece.GetTransform().LocalRotation().AngleAboutZ(), 30, 1e-3);
        EXPECT_EQ(piece.GetTransform().LocalScale(), (Vector3{4, 5, 6}));
    }
    ExpectNear(piece.GetTransform().WorldPosition(), {1, 2, 3});

    // A rectangle transform keeps its local position too, though its parent's rectangle differs.
    SceneObject& canvas = MakeCanvas("canvas");
    SceneObject& small = MakeElement(canvas, "small", {0, 0, 10, 10});
    SceneObject& element = MakeElement(canvas, "element", {0, 0, 5, 5});
    element.GetTransform().SetLocalPosition({7, 8, 0});
    element.SetParent(&small);
    ExpectNear(element.GetTransform().LocalPosition(), {7, 8, 0});
}

TEST_F(UiTest, RectanglesAreLaidOutAgainstTheirParentsAndTheScreen) {
    SceneObject& canvas = MakeCanvas("canvas");
    auto& canvasRectangle = canvas.FindComponent<Canvas>()->Rectangle();
    EXPECT_EQ(canvasRectangle.GetRect(), (Rect{-100, -50, 200, 100}));
    ExpectNear(canvasRectangle.WorldPosition(), {100, 50, 0});

    // Stretched over the canvas with a margin of 10 and 5.
    SceneObject& panel = engine.CreateObject("panel", TransformKind::Rectangle);
    panel.SetParent(&canvas);
    auto& stretched = static_cast<RectangleTransform&>(panel.GetTransform());
    stretched.SetAnchorMin({0, 0});
    stretched.SetAnchorMax({1, 1});
    stretched.SetSizeDelta({-20, -10});
    // Made at the root and moved under the canvas, it kept its local position: placed anew here.
    stretched.SetAnchoredPosition({0, 0});
    EXPECT_EQ(stretched.Size(), (Vector2{180, 90}));
    ExpectNear(stretched.TransformPoint({stretched.GetRect().x, stretched.GetRect().y, 0}), {10, 5, 0});

    // Anchored at the upper right corner, pivot there too.
    SceneObject& badge = engine.CreateObject("badge", TransformKind::Rectangle);
    badge.SetParent(&canvas);
    auto& corner = static_cast<RectangleTransform&>(badge.GetTransform());
    corner.SetAnchorMin({1, 1});
    corner.SetAnchorMax({1, 1});
    corner.SetPivot({1, 1});
    corner.SetSizeDelta({40, 20});
    corner.SetAnchoredPosition({0, 0});
    ExpectNear(corner.WorldPosition(), {200, 100, 0});
    EXPECT_EQ(corner.GetRect(), (Rect{-40, -20, 40, 20}));

    // The screen decides the canvas: a new size moves the corner along.
    engine.SetScreenSize(400, 300);
    ExpectNear(corner.WorldPosition(), {400, 300, 0});
    EXPECT_EQ(stretched.Size(), (Vector2{380, 290}));
    EXPECT_THROW(engine.SetScreenSize(0, 10), InvalidArgumentFailure);
}

TEST_F(UiTest, TheTopmostTapTargetOnACanvasThatTakesTapsIsHit) {
    struct Case {
        const char* name;
        std::function<void(SceneObject& canvas, SceneObject& other, Image& back, Image& front)> change;
        Vector2 point;
        const char* hit;
    };
    const Case cases[] = {
        {"the front element covers the back", {}, {50, 50}, "front"},
        {"outside the front only the back is there", {}, {150, 50}, "back"},
        {"outside every element",
         [](auto&, SceneObject& other, Image& back, auto&) {
             back.Object().SetActive(false);
             other.SetActive(false);
         },
         {150, 50},
         "nothing"},
        {"a culled front lets the press through",
         [](auto&, auto&, Image&, Image& front) { front.Renderer().SetCull(true); },
         {50, 50},
         "back"},
        {"a front that is no tap target lets it through",
         [](auto&, auto&, Image&, Image& front) { front.SetTapTarget(false); },
         {50, 50},
         "back"},
        {"an inactive front lets it through",
         [](auto&, auto&, Image&, Image& front) { front.Object().SetActive(false); },
         {50, 50},
         "back"},
        {"a disabled front graphic lets it through",
         [](auto&, auto&, Image&, Image& front) { front.SetEnabled(false); },
         {50, 50},
         "back"},
        {"an invisible front still takes it",
         [](auto&, auto&, Image&, Image& front) { front.Renderer().SetAlpha(0); },
         {50, 50},
         "front"},
        {"the back moved last among its siblings is drawn, and hit, above",
         [](auto&, auto&, Image& back, Image&) { back.Object().MoveToLastSibling(); },
         {50, 50},
         "back"},
        {"a canvas whose raycaster is off takes none",
         [](SceneObject& canvas, auto&, auto&, auto&) {
             canvas.FindComponent<Raycaster>()->SetEnabled(false);
         },
         {50, 50},
         "other"},
        {"a canvas switched off takes none",
         [](SceneObject& canvas, auto&, auto&, auto&) { canvas.FindComponent<Canvas>()->SetEnabled(false); },
         {50, 50},
         "other"},
        {"a canvas sorted above the other one wins",
         [](auto&, SceneObject& other, auto&, auto&) { other.FindComponent<Canvas>()->SetSortOrder(1); },
         {50, 50},
         "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other canvas is made first and sorted alike, so it lies below the main one.
        SceneObject& other = MakeCanvas("other canvas");
        MakeImage(other, "other", {0, 0, 200, 100});
        SceneObject& canvas = MakeCanvas("canvas");
        Image& back = MakeImage(canvas, "back", {0, 0, 200, 100});
        MakeElement(canvas, "hole", {190, 90, 10, 10});  // no graphic: takes nothing
        Image& front = MakeImage(canvas, "front", {20, 20, 60, 60});
        if (c.change) c.change(canvas, other, back, front);
        EXPECT_EQ(HitName(UserInterface::Tap(engine, c.point)), c.hit);
        engine.Destroy(canvas);
        engine.Destroy(other);
        Quillfen::Boot::Testing::StepFrames(engine, 1);
    }
}

TEST_F(UiTest, APressGoesToTheNearestActiveHandlerAboveTheHitGraphic) {
    SceneObject& canvas = MakeCanvas("canvas");
    auto& outer = canvas.AddComponent<PressCounter>();
    SceneObject& group = MakeElement(canvas, "group", {0, 0, 200, 100});
    auto& inner = group.AddComponent<PressCounter>();
    Image& backdrop = MakeImage(group, "backdrop", {0, 0, 200, 100});

    UserInterface::TapOutcome outcome = UserInterface::Tap(engine, {10, 10});
    EXPECT_EQ(outcome.hit, &backdrop);
    EXPECT_EQ(outcome.handler, static_cast<PressHandler*>(&inner));
    EXPECT_EQ(inner.presses, 1);
    EXPECT_EQ(inner.lastPoint, (Vector2{10, 10}));
    EXPECT_EQ(outer.presses, 0);

    inner.SetEnabled(false);
    UserInterface::Tap(engine, {10, 10});
    EXPECT_EQ(inner.presses, 1);
    EXPECT_EQ(outer.presses, 1);
}

TEST_F(UiTest, AButtonIsClickedByAPressOnItsGraphicOrLabelWhileInteractable) {
    SceneObject& canvas = MakeCanvas("canvas");
    auto& beneath = canvas.AddComponent<PressCounter>();
    SceneObject& buttonObject = MakeElement(canvas, "button", {50, 25, 100, 50});
    buttonObject.AddComponent<Image>();
    auto& button = buttonObject.AddComponent<Button>();
    SceneObject& label = MakeElement(buttonObject, "label", {10, 10, 80, 30});
    label.AddComponent<TextElement>().SetText("Tentar novamente");
    std::vector<std::string> clicks;
    button.AddClickListener([&] { clicks.push_back("first"); });
    button.AddClickListener([&] { clicks.push_back("second"); });

    UserInterface::Tap(engine, {55, 30});   // the button's own graphic
    UserInterface::Tap(engine, {100, 50});  // its label
    EXPECT_EQ(clicks, (std::vector<std::string>{"first", "second", "first", "second"}));

    // A button that is not interactable takes the press and does nothing with it.
    clicks.clear();
    button.SetInteractable(false);
    UserInterface::Tap(engine, {100, 50});
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(beneath.presses, 0);
}

TEST_F(UiTest, SlidersKeepTheirValueInRangeAndMoveOnlyWhenInteractable) {
    SceneObject& canvas = MakeCanvas("canvas");
    SceneObject& bar = MakeElement(canvas, "bar", {0, 0, 200, 20});
    bar.AddComponent<Image>();
    auto& slider = bar.AddComponent<Slider>();
    SceneObject& fill = MakeElement(bar, "fill", {0, 0, 0, 0});
    slider.SetFill(Handle<RectangleTransform>(static_cast<RectangleTransform&>(fill.GetTransform())));

    slider.SetRange(0, 10);
    slider.SetValue(12);
    EXPECT_EQ(slider.Value(), 10);
    slider.SetValue(-1);
    EXPECT_EQ(slider.Value(), 0);
    slider.SetValue(2.5f);
    EXPECT_EQ(slider.NormalizedValue(), 0.25f);
    EXPECT_EQ(static_cast<RectangleTransform&>(fill.GetTransform()).AnchorMax().x, 0.25f);
    slider.SetRange(0, 1);
    EXPECT_EQ(slider.Value(), 1);

    slider.SetInteractable(false);
    UserInterface::Tap(engine, {50, 10});
    EXPECT_EQ(slider.Value(), 1);
    slider.SetInteractable(true);
    UserInterface::Tap(engine, {50, 10});
    EXPECT_EQ(slider.Value(), 0.25f);
}

TEST_F(UiTest, DrawingOrderAndAlphaFollowCanvasesSiblingsAndGroups) {
    SceneObject& canvas = MakeCanvas("canvas");
    auto& outerGroup = canvas.AddComponent<CanvasGroup>();
    outerGroup.SetAlpha(0.5f);
    SceneObject& panel = MakeElement(canvas, "panel", {0, 0, 100, 100});
    auto& panelImage = panel.AddComponent<Image>();
    panel.AddComponent<CanvasGroup>().SetAlpha(0.5f);
    Image& child = MakeImage(panel, "child", {0, 0, 10, 10});
    child.SetColor({1, 1, 1, 0.8f});
    child.Renderer().SetAlpha(0.5f);
    Image& hidden = MakeImage(canvas, "hidden", {0, 0, 10, 10});
    hidden.Renderer().SetCull(true);
    SceneObject& later = MakeCanvas("later");
    later.FindComponent<Canvas>()->SetSortOrder(-1);
    Image& below = MakeImage(later, "below", {0, 0, 10, 10});

    const auto placed = UserInterface::DrawOrder(engine);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].graphic, &below);
    EXPECT_EQ(placed[1].graphic, &panelImage);
    EXPECT_FLOAT_EQ(placed[1].alpha, 0.25f);
    EXPECT_EQ(placed[2].graphic, &child);
    EXPECT_FLOAT_EQ(placed[2].alpha, 0.8f * 0.5f * 0.5f * 0.5f);
    EXPECT_EQ(hidden.CullingNotices(), 0);
}

}  // namespace
