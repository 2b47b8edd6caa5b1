#include "boot/boot_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "boot/boot_view_testing.h"
#include "platform/engine/culture.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/screen_picture.h"
#include "platform/engine/ui.h"
#include "platform/system/log.h"
#include "tests/support/boot_view_scene.h"
#include "tests/support/frame_pump.h"
#include "tests/support/text_drawing.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using Quillfen::Boot::Testing::BootViewAccess;
using Quillfen::Boot::Testing::BootViewSceneFields;
using Quillfen::Boot::Testing::BootViewSceneText;
using Quillfen::Boot::Testing::BootViewSceneTypes;
using Quillfen::Boot::Testing::ScreenCentre;
using Quillfen::Boot::Testing::StepFrames;

namespace {

// What the boot driver does: waits for the retry in a routine of its own, then notes the end.
Routine DriverWait(Handle<BootView> view, std::string title, std::string message, bool& ended) {
    Routine wait = view->WaitForRetry(std::move(title), std::move(message));
    co_await wait;
    ended = true;
}

// Its members are public: the table of cases reaches them from its lambdas.
class BootViewTest : public ::testing::Test {
public:
    BootViewTest() {
        engine.SetScreenSize(400, 800);
        Culture::SetName("pt-BR");
    }
    ~BootViewTest() override { Culture::SetName(std::nullopt); }

    // Builds the boot scene with the given view fields and steps one frame.
    void Open(const std::map<std::string, std::string>& fields = BootViewSceneFields()) {
        InMemorySceneAssets assets(engine);
        scene = BuildScene(engine, BootViewSceneText(fields), assets, BootViewSceneTypes());
        view = Handle<BootView>(*scene.Find<BootView>("view"));
        StepFrames(engine, 1);
    }

    RoutineHandle StartWait(const std::string& title = "Não foi possível atualizar",
                            const std::string& message = "Sem conexão.") {
        ended = false;
        return engine.StartRoutine(DriverWait(view, title, message, ended));
    }

    void TapButton() { UserInterface::Tap(engine, ScreenCentre(*scene.Find("button"))); }

    std::string Text(const char* id) { return scene.Find<TextElement>(id)->Text(); }
    SceneObject& Panel() { return *scene.Find("panel"); }
    Slider& Bar() { return *scene.Find<Slider>("bar"); }
    float GroupAlpha() { return scene.Find<CanvasGroup>("panel")->Alpha(); }

    LogCapture log;
    Engine engine;
    LoadedScene scene;
    Handle<BootView> view;
    bool ended = false;
};

TEST_F(BootViewTest, ShowsTheStartWaitsForATapAndOutlivesNothing) {
    Open();
    EXPECT_FALSE(Panel().ActiveSetting());
    EXPECT_EQ(Bar().MinValue(), 0);
    EXPECT_EQ(Bar().MaxValue(), 1);
    EXPECT_FALSE(Bar().IsInteractable());
    EXPECT_EQ(Text("status"), "Preparando o jogo...");
    EXPECT_EQ(Text("percentage"), "0%");
    UserInterface::Tap(engine, ScreenCentre(*scene.Find("bar")));
    EXPECT_EQ(Bar().Value(), 0);  // the player cannot drag it

    RoutineHandle wait = StartWait();
    EXPECT_TRUE(Panel().ActiveSetting());
    EXPECT_EQ(Panel().SiblingIndex(), Panel().Parent()->Children().size() - 1);
    EXPECT_EQ(Text("status"), "Não foi possível atualizar");
    EXPECT_EQ(Text("title"), "Não foi possível atualizar");
    EXPECT_EQ(Text("message"), "Sem conexão.");
    EXPECT_EQ(Text("label"), "Tentar novamente");
    StepFrames(engine, 2);
    EXPECT_FALSE(ended);
    TapButton();
    StepFrames(engine, 1);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(Panel().ActiveSetting());

    // The view goes alone while a wait runs and the button lives on: neither the button's listener
    // nor the wait touches it again.
    wait = StartWait();
    engine.Destroy(*view);
    StepFrames(engine, 1);
    ASSERT_FALSE(view.Exists());
    TapButton();
    StepFrames(engine, 3);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(wait.IsRunning());
    wait.Stop();
}

TEST_F(BootViewTest, EdgeCasesOfStatusFadeAndWait) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> changed;  // view fields replaced ("" leaves one out)
        std::function<void(BootViewTest&)> run;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"below 0 is 0",
         {},
         [](BootViewTest& t) {
             t.view->SetStatus("x", -0.5f);
             EXPECT_EQ(t.Bar().Value(), 0);
             EXPECT_EQ(t.Text("percentage"), "0%");
         }},
        {"above 1 is 1",
         {},
         [](BootViewTest& t) {
             t.view->SetStatus("x", 1.7f);
             EXPECT_EQ(t.Bar().Value(), 1);
             EXPECT_EQ(t.Text("percentage"), "100%");
         }},
        {"the product is formed in single precision",
         {},
         [](BootViewTest& t) {
             t.view->SetStatus("x", 0.57f);
             EXPECT_EQ(t.Text("percentage"), "57%");
             t.view->SetStatus("x", 0.999f);
             EXPECT_EQ(t.Text("percentage"), "99%");
         }},
        {"NaN counts as 0",
         {},
         [nan](BootViewTest& t) {
             t.view->SetStatus("x", 0.5f);
             t.view->SetStatus("nada", nan);
             EXPECT_EQ(t.Bar().Value(), 0);
             EXPECT_EQ(t.Text("percentage"), "0%");
             EXPECT_EQ(t.Text("status"), "nada");
         }},
        {"a scene format with a blank before the percent sign",
         {{"percentageFormat", R"("{0} %")"}},
         [](BootViewTest& t) {
             t.view->SetStatus("x", 0.57f);
             EXPECT_EQ(t.Text("percentage"), "57 %");
         }},
        {"a scene format with an alignment and a whole-number format",
         {{"percentageFormat", R"("{0,4:D2}%")"}},
         [](BootViewTest& t) {
             EXPECT_EQ(t.log.Texts(LogLevel::Warning), std::vector<std::string>{});
             EXPECT_EQ(t.Text("percentage"), "  00%");
             t.view->SetStatus("x", 0.07f);
             EXPECT_EQ(t.Text("percentage"), "  07%");
             t.view->SetStatus("x", 1.0f);
             EXPECT_EQ(t.Text("percentage"), " 100%");
         }},
        {"an invalid scene format is refused at creation",
         {{"percentageFormat", R"("{1}%")"}},
         [](BootViewTest& t) {
             EXPECT_EQ(
                 t.log.Texts(LogLevel::Warning),
                 (std::vector<std::string>{"[Patch] The percentage format \"{1}%\" is not a valid format "
                                           "with one argument; using \"{0}%\"."}));
             EXPECT_EQ(t.Text("percentage"), "0%");
             t.view->SetStatus("x", 0.57f);
             EXPECT_EQ(t.Text("percentage"), "57%");
         }},
        {"the panel fades in over 0.18 s of unscaled time",
         {},
         [](BootViewTest& t) {
             t.StartWait();
             EXPECT_EQ(t.GroupAlpha(), 0);
             // The shown time is a 32-bit float of the unscaled time, so the fade is exact only
             // within float precision.
             t.engine.StepFrame(0.09f);
             EXPECT_NEAR(t.GroupAlpha(), 0.5f, 1e-4f);
             t.engine.StepFrame(0.09f);
             EXPECT_NEAR(t.GroupAlpha(), 1.0f, 1e-4f);
             t.engine.StepFrame(0.5f);
             EXPECT_EQ(t.GroupAlpha(), 1.0f);
         }},
        {"a wait without panel still shows the title and ends on a tap",
         {{"retryPanel", ""}},
         [](BootViewTest& t) {
             t.view->SetStatus("x", 0.5f);
             t.StartWait("Título", "Mensagem");
             EXPECT_EQ(t.Text("status"), "Título");
             EXPECT_EQ(t.Bar().Value(), 0);
             t.TapButton();  // the panel is still on from the scene: nothing hid it
             StepFrames(t.engine, 1);
             EXPECT_TRUE(t.ended);
         }},
        {"a wait without button never ends",
         {{"retryButton", ""}},
         [](BootViewTest& t) {
             t.StartWait();
             t.TapButton();
             StepFrames(t.engine, 5);
             EXPECT_FALSE(t.ended);
         }},
        {"a tap before the wait is not taken",
         {},
         [](BootViewTest& t) {
             t.Panel().SetActive(true);
             t.TapButton();
             EXPECT_TRUE(BootViewAccess::RetryRequested(*t.view));
             t.StartWait();
             EXPECT_FALSE(BootViewAccess::RetryRequested(*t.view));
             StepFrames(t.engine, 3);
             EXPECT_FALSE(t.ended);
             t.TapButton();
             StepFrames(t.engine, 1);
             EXPECT_TRUE(t.ended);
         }},
        {"the wait lasts at least one frame",
         {},
         [](BootViewTest& t) {
             t.StartWait();
             t.TapButton();
             EXPECT_FALSE(t.ended);
             StepFrames(t.engine, 1);
             EXPECT_TRUE(t.ended);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        std::map<std::string, std::string> fields = BootViewSceneFields();
        for (const auto& [name, value] : c.changed)
            if (value.empty())
                fields.erase(name);
            else
                fields[name] = value;
        Open(fields);
        c.run(*this);
        engine.ChangeScene();
        StepFrames(engine, 1);
        ASSERT_EQ(engine.ObjectCount(), 0u);
    }
}

TEST_F(BootViewTest, EachElementMissingInTurnLeavesTheOthersWorking) {
    for (const auto& field : BootViewSceneFields()) {
        const std::string& missing = field.first;
        SCOPED_TRACE(missing);
        std::map<std::string, std::string> fields = BootViewSceneFields();
        fields.erase(missing);
        Open(fields);
        view->SetStatus("Verificando atualização...", 0.25f);
        StartWait("Título", "Mensagem");
        StepFrames(engine, 12);
        if (missing != "retryButton") TapButton();
        StepFrames(engine, 1);
        EXPECT_EQ(ended, missing != "retryButton");

        auto shows = [&](const char* field, const char* id, const std::string& text) {
            EXPECT_EQ(Text(id), missing == field ? "" : text) << field;
        };
        shows("status", "status", "Título");
        shows("percentage", "percentage", "0%");
        shows("retryTitle", "title", "Título");
        shows("retryMessage", "message", "Mensagem");
        shows("retryLabel", "label", "Tentar novamente");
        // Without the view's hold on them the bar keeps the scene's range and the panel its setting.
        EXPECT_EQ(Bar().MaxValue(), missing == "progress" ? 9.0f : 1.0f);
        EXPECT_EQ(Panel().ActiveSetting(), missing == "retryPanel" || missing == "retryButton");
        if (missing == "retryGroup") {
            EXPECT_EQ(GroupAlpha(), 1.0f);
        }

        // A destroyed element counts as missing too.
        if (missing == "retryButton") {
            engine.Destroy(*scene.Find<TextElement>("status"));
            StepFrames(engine, 1);
            view->SetStatus("depois", 1);
            EXPECT_EQ(Text("percentage"), "100%");
        }
        engine.ChangeScene();
        StepFrames(engine, 1);
        ASSERT_EQ(engine.ObjectCount(), 0u);
    }
}

TEST_F(BootViewTest, TheRetryPanelIsDrawnAboveItsSiblingsAndFadesIn) {
    Open();
    const Vector2 overlap{60, 210};  // the panel's lower edge, under the footer in the scene's order
    const Vector2 panelOnly{60, 400};
    auto at = [&](Vector2 point) { return ScreenPicture::Capture(engine).At(int(point.x), int(point.y)); };
    EXPECT_EQ(at(overlap), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(panelOnly), (Pixel{0, 0, 0, 255}));

    StartWait();
    engine.StepFrame(0.09f);
    const Pixel half = at(panelOnly);
    EXPECT_NEAR(half.r, 128, 2);
    EXPECT_EQ(half.g, 0);
    // Above the footer now: half red over green.
    const Pixel blended = at(overlap);
    EXPECT_NEAR(blended.r, 128, 2);
    EXPECT_NEAR(blended.g, 127, 2);

    engine.StepFrame(0.09f);
    EXPECT_EQ(at(panelOnly), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(overlap), (Pixel{255, 0, 0, 255}));
    // The bar dropped to 0: its fill has no width, the bar's own grey shows.
    EXPECT_EQ(at({60, 610}), (Pixel{51, 51, 51, 255}));

    const std::string png = ScreenPicture::Capture(engine).EncodePng();
    Texture& decoded = Texture::DecodePng(engine, png, "frame");
    EXPECT_EQ(decoded.At(int(overlap.x), int(overlap.y)), (Pixel{255, 0, 0, 255}));
}

}  // namespace
