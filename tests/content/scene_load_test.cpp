// Scenes loaded by key from bundles: single mode, the order at the end of a load, activation,
// release on unload, and failures.
#include <gtest/gtest.h>

#include "boot/sync_content_loads.h"
#include "platform/content/content_assets.h"
#include "platform/content/content_system.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/ui.h"
#include "platform/system/app_folders.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;

namespace {

// Shared by the probes and the completion callbacks, so one list shows how the calls of both
// interleave. The fixture clears it before each test body.
std::vector<std::string> events;

// Writes its engine calls into `events`.
class OrderProbe : public Component {
public:
    // Filled from the scene's fields before OnCreate runs, which is why a loaded probe can report
    // "create new". Objects made in code get their label after AddComponent.
    std::string label;

protected:
    void OnCreate() override { events.push_back("create " + label); }
    void OnStart() override { events.push_back("start " + label); }
    void OnTeardown() override { events.push_back("teardown " + label); }
};

// The logo is a child of the root and refers to its texture by the asset name "Logo", which has to
// be found in the bundle the scene came from.
const char* const LoadingScene = R"({"format": 1, "objects": [
  {"id": "root", "components": [{"type": "OrderProbe", "fields": {"label": "new"}}]},
  {"id": "logo", "parent": "root", "transform": {"kind": "rectangle"},
   "components": [{"type": "RawImage", "fields": {"texture": {"$ref": "texture", "path": "Logo"}}}]}
]})";

// Every test starts from the same position: content initialized, a scene open with two probed
// objects, and an empty event list.
class SceneLoadTest : public ::testing::Test {
protected:
    SceneLoadTest() {
        events.clear();
        // The registry is shared by the tests of the process, so the type is registered only the
        // first time.
        if (!SceneTypes::Shared().HasComponent("OrderProbe"))
            SceneTypes::Shared().RegisterComponent<OrderProbe>(
                "OrderProbe",
                [](OrderProbe& probe, const SceneFields& fields) { fields.Read("label", probe.label); });
        AppFolders::SetContentFolder(folder_.Path());
        BundleSpec base;
        base.assets.push_back({{"LoadingScene", "Scene", "scenes/loading.json", LoadingScene}, {}});
        // Valid JSON with a component type that is not registered. The asset itself can be read,
        // and the failure comes when the scene is built.
        base.assets.push_back(
            {{"Broken", "Scene", "scenes/broken.json",
              R"({"format": 1, "objects": [{"id": "a", "components": [{"type": "Nonesuch"}]}]})"},
             {}});
        // Has no entry in the catalog, so it can only be reached through the scene that refers to
        // it.
        base.assets.push_back({{"Logo", "Texture", "pictures/logo.png", SolidPng(2, 2, 0, 0, 255)}, {}});
        base.Write(folder_ / "aa/base.bundle");
        WriteFile(folder_ / "aa/catalog.json",
                  CatalogJson({BundleLocation("base.bundle", "{ContentFolder}/aa/base.bundle",
                                              FileCrc32(folder_ / "aa/base.bundle")),
                               AssetLocation("LoadingScene", "LoadingScene", "Scene", "base.bundle"),
                               AssetLocation("Broken", "Broken", "Scene", "base.bundle")}));
        OperationHandle start = ContentSystem::Initialize();
        // An EXPECT, because googletest's ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(fixture_.StepUntil([&] { return start.IsDone(); }));
        start.Release();

        // The open scene: one object that goes with it and one kept across scene changes.
        Engine& engine = fixture_.Engine();
        old_ = Handle<SceneObject>(engine.CreateObject("old"));
        old_->AddComponent<OrderProbe>().label = "old";
        SceneObject& kept = engine.CreateObject("kept");
        kept.AddComponent<OrderProbe>().label = "kept";
        kept.KeepAcrossSceneChanges();
        kept_ = Handle<SceneObject>(kept);
        // Lets the start calls of the two new objects happen now. Otherwise they would turn up
        // among the events of the test, which the clear below is there to prevent.
        fixture_.StepFrames(1);
        events.clear();
    }
    // Puts back a static setting that would go on naming this test's folder.
    ~SceneLoadTest() override { AppFolders::SetContentFolder("."); }

    // A completion callback that records its call, holding nothing of the test's scene.
    SceneLoaded Recorder() {
        return [](OperationStatus status, std::exception_ptr failure) {
            // Gives "completed ok" on success, and on failure a line such as "completed failed:
            // ContentFailure: No catalog holds the key Missing."
            events.push_back(std::string("completed ") +
                             (status == OperationStatus::Succeeded ? "ok" : "failed") +
                             (failure ? ": " + DescribeContentFailure(failure) : ""));
        };
    }

    TempFolder folder_;
    ContentStateReset reset_;
    EngineFixture fixture_;
    Handle<SceneObject> old_;
    Handle<SceneObject> kept_;
};

// The old scene is not torn down until the new one exists, and the load is not done until the old
// one has gone. "kept" appears in no event, as it survives the change.
TEST_F(SceneLoadTest, ASingleModeLoadBuildsTheNewSceneThenDestroysTheOldThenCompletes) {
    // The three options are whether to activate the scene once loaded, its priority, and whether
    // the load is released when the scene is unloaded.
    OperationHandle scene = ContentSystem::LoadScene("LoadingScene", {true, 100, true}, Recorder());
    EXPECT_FALSE(scene.IsDone());
    ASSERT_TRUE(fixture_.StepUntil([&] { return scene.IsDone(); }));
    // One more frame, since the start call of the new probe comes after the completion.
    fixture_.StepFrames(1);
    EXPECT_EQ(events, (std::vector<std::string>{"create new", "teardown old", "completed ok", "start new"}));
    EXPECT_FALSE(old_.Exists());
    EXPECT_TRUE(kept_.Exists()) << "kept across scene changes";

    auto instance = scene.ResultAs<SceneInstance>();
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->IsActivated());
    EXPECT_EQ(instance->Priority(), 100);
    ASSERT_TRUE(instance->Scene().Find<OrderProbe>("root"));
    RawImage* logo = instance->Scene().Find<RawImage>("logo");
    ASSERT_TRUE(logo);
    ASSERT_TRUE(logo->GetTexture());
    // The logo picture is plain blue, so any pixel of it identifies the texture.
    EXPECT_EQ(logo->GetTexture()->At(1, 1), (Pixel{0, 0, 255, 255})) << "the bundle's own texture";
}

// With release on unload set, the caller never calls Release: the end of the scene gives back the
// load, and that in turn gives back the bundle.
TEST_F(SceneLoadTest, TheLoadIsReleasedWithItsBundleOnceItsSceneIsUnloaded) {
    OperationHandle scene = ContentSystem::LoadScene("LoadingScene", {true, 0, true}, Recorder());
    ASSERT_TRUE(fixture_.StepUntil([&] { return scene.IsDone(); }));
    Handle<Texture> texture = scene.ResultAs<SceneInstance>()->Scene().Find<RawImage>("logo")->GetTexture();
    // The scene load and the bundle load it depends on.
    EXPECT_EQ(ContentSystem::Manager().OperationCount(), 2u);

    fixture_.Engine().ChangeScene();
    fixture_.StepFrames(1);
    EXPECT_FALSE(scene.IsValid()) << "released by the content system";
    EXPECT_EQ(ContentSystem::Manager().OperationCount(), 0u);
    // The bundle needs a frame of its own after the last release before its objects are destroyed.
    fixture_.StepFrames(1);
    EXPECT_FALSE(texture.Exists()) << "the bundle unloaded with its texture";
}

// With the third option false the scene still goes when another takes its place, but its handle
// stays valid and holds the bundle until it is released.
TEST_F(SceneLoadTest, WithoutReleaseOnUnloadTheCallerReleases) {
    OperationHandle scene = ContentSystem::LoadScene("LoadingScene", {true, 0, false}, Recorder());
    ASSERT_TRUE(fixture_.StepUntil([&] { return scene.IsDone(); }));
    // Kept apart from the handle, so the instance can be asked whether its scene still exists.
    auto instance = scene.ResultAs<SceneInstance>();
    fixture_.Engine().ChangeScene();
    fixture_.StepFrames(1);
    EXPECT_FALSE(instance->Exists());
    EXPECT_TRUE(scene.IsValid());
    EXPECT_EQ(ContentSystem::Manager().OperationCount(), 2u);
    scene.Release();
    EXPECT_EQ(ContentSystem::Manager().OperationCount(), 0u);
}

// Without activation the load completes with the data ready and nothing built: the open scene is
// untouched and no create call has been made.
TEST_F(SceneLoadTest, ASceneLoadedWithoutActivationIsBuiltWhenActivated) {
    OperationHandle scene = ContentSystem::LoadScene("LoadingScene", {false, 0, true}, Recorder());
    ASSERT_TRUE(fixture_.StepUntil([&] { return scene.IsDone(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"completed ok"}));
    auto instance = scene.ResultAs<SceneInstance>();
    ASSERT_TRUE(instance);
    EXPECT_FALSE(instance->IsActivated());
    EXPECT_TRUE(old_.Exists());
    // Called between frames, so the start of the new probe comes before the teardown of the old
    // one, the reverse of a load that activates by itself.
    instance->Activate();
    fixture_.StepFrames(2);
    EXPECT_EQ(events, (std::vector<std::string>{"completed ok", "create new", "start new", "teardown old"}))
        << "activated between frames: the old scene goes at the end of the next frame";
    EXPECT_TRUE(instance->IsActivated());
    scene.Release();
}

// Between Begin and End a scene load does its work inside the call, without a frame being stepped.
// Only the removal of the old scene and the completion are left for later frames.
TEST_F(SceneLoadTest, InsideASynchronousScopeTheSceneIsBuiltWithinTheCall) {
    // Installed on the manager in use by this test, and needed before Begin can affect its loads.
    SyncContentLoads::Install(ContentSystem::Manager());
    SyncContentLoads::Begin();
    OperationHandle scene = ContentSystem::LoadScene("LoadingScene", {true, 100, true}, Recorder());
    SyncContentLoads::End();
    // Checked before any frame is stepped, so the build must have happened within LoadScene.
    EXPECT_EQ(events, (std::vector<std::string>{"create new"}));
    EXPECT_FALSE(scene.IsDone()) << "it completes once the old scene is gone";
    ASSERT_TRUE(fixture_.StepUntil([&] { return scene.IsDone(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"create new", "start new", "teardown old", "completed ok"}))
        << "between frames the old scene goes at the end of the next frame, after the start calls";
}

// How far a load got decides what is lost: an unknown key leaves the open scene alone, while a
// scene that fails during its build costs the old one.
TEST_F(SceneLoadTest, FailedLoadsReportTheirFailureAndLeaveTheOpenSceneWhenNothingWasBuilt) {
    struct Case {
        const char* key;
        std::string completed;
        bool oldSceneStays;
    };
    // The order matters. "Broken" takes the old scene with it, so "Missing", which must leave that
    // scene in place, has to run first.
    const std::vector<Case> cases = {
        {"Missing", "completed failed: ContentFailure: No catalog holds the key Missing.", true},
        {"Broken", "completed failed: InvalidArgumentFailure: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        events.clear();
        OperationHandle scene = ContentSystem::LoadScene(c.key, {true, 100, true}, Recorder());
        ASSERT_TRUE(fixture_.StepUntil([&] { return scene.IsDone(); }));
        fixture_.StepFrames(1);
        EXPECT_EQ(scene.Status(), OperationStatus::Failed);
        ASSERT_FALSE(events.empty());
        // Looks only at the first event, so the completion must precede any teardown of the old
        // scene. The text is compared as a prefix, as "Broken" gives just the type of its failure
        // here.
        EXPECT_TRUE(events.front().starts_with(c.completed)) << events.front();
        EXPECT_EQ(old_.Exists(), c.oldSceneStays);
        scene.Release();
    }
}

}  // namespace
