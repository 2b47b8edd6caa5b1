/*
 * Runs ContentCatalog::Prepare against real folders on disk and checks what the content system
 * then finds, loads and logs. The fixture writes a base content folder with one bundle and one
 * catalog; a test adds a patch folder, turns both into a PatchSet and steps the engine until
 * preparation ends. Results are read back along two ways: asset loads through ContentSystem, and
 * the id rewriting that ContentCatalogAccess exposes. The content folder and the content system
 * are shared by the whole process, so state has to be put back between tests and, where Prepare
 * runs twice, within one.
 */
#include "boot/content_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "boot/content_catalog_testing.h"
#include "boot/sync_content_loads.h"
#include "patch/patch_records.h"
#include "platform/content/content_system.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/patch_set_factory.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;

namespace {

// The base side of each PatchSet built here. Its file list is empty, so bundles that turn up in
// PatchBundles can come only from the patch manifest.
const char* const BaseManifest =
    R"({"schemaVersion":1,"channel":"internal-alpha","baseVersionCode":1000,"patchId":0,)"
    R"("hotAssemblies":[],"aotMetadata":[],"files":[]})";

// The members are constructed before the constructor body runs, so content_ already has a path
// when it becomes the content folder. The destructor body in turn runs before the members go, so
// the setting stops pointing at the temporary folder while that folder's object still exists.
class ContentCatalogTest : public ::testing::Test {
protected:
    // Lays out a base in which the key "Greeting" leads to base.bundle, and base.bundle to a path
    // below the content folder. The text "from the base" tells a test which copy of the bundle was
    // really loaded.
    ContentCatalogTest() {
        AppFolders::SetContentFolder(content_.Path());
        BundleSpec base;
        base.Text("Greeting", "from the base");
        base.Write(content_ / "aa/base.bundle");
        // The base bundle is named without a CRC, so that a patch's own copy of it loads through the
        // built-in catalog (a CRC there is the base file's).
        WriteFile(content_ / "aa/catalog.json",
                  CatalogJson({BundleLocation("base.bundle", "{ContentFolder}/aa/base.bundle"),
                               AssetLocation("Greeting", "Greeting", "Text", "base.bundle")}));
    }
    ~ContentCatalogTest() override { AppFolders::SetContentFolder("."); }

    // A patch folder with these files written, and its set.
    std::shared_ptr<const PatchSet> PatchWith(std::vector<FixtureFile> files, std::string catalog = "") {
        // The manifest is generated from the same file list that is written to disk, so the two
        // agree. The folder is fixed as "1", so a second call in one test writes over the files of
        // the first.
        PatchFixture patch;
        patch.files = std::move(files);
        patch.catalog = std::move(catalog);
        // Goes through patch.files and not the parameter, which was moved from above.
        for (const FixtureFile& file : patch.files) WriteFile(patches_ / ("1/" + file.path), file.bytes);
        return PatchSetFactory::WithPatch(ReadRecord<PatchManifest>(BaseManifest),
                                          ReadRecord<PatchManifest>(patch.ManifestJson()), patches_ / "1");
    }

    // Writes a bundle to a scratch folder and reads it back, because a FixtureFile takes bytes and
    // BundleSpec writes to a path. The asset keeps the key "Greeting", so this bundle can stand in
    // for the base one.
    static std::string BundleBytes(const std::string& greeting) {
        TempFolder scratch;
        BundleSpec spec;
        spec.Text("Greeting", greeting);
        spec.Write(scratch / "b.bundle");
        return ReadFile(scratch / "b.bundle");
    }

    // Runs Prepare to its end; the texts `fail` received.
    std::vector<std::string> Prepare(const std::shared_ptr<const PatchSet>& set) {
        // The callback holds a reference to this local, which works because the preparation is run
        // to its end before the function returns. Comparing the whole list also shows an error
        // that is reported twice.
        std::vector<std::string> failures;
        EXPECT_TRUE(fixture_.RunToEnd(ContentCatalog::Prepare(
            set, [&failures](std::string error) { failures.push_back(std::move(error)); })));
        return failures;
    }

    // Loads through the stepping path, frame by frame. A failed load comes back as text beginning
    // with "failed: ", so callers can compare strings in both outcomes. The content is copied out
    // before the handle is released.
    std::string GreetingText() {
        OperationHandle greeting = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
        EXPECT_TRUE(fixture_.StepUntil([&] { return greeting.IsDone(); }));
        auto text = greeting.ResultAs<TextAsset>();
        std::string content = text ? text->Content() : "failed: " + greeting.FailureMessage();
        greeting.Release();
        return content;
    }

    // Asks the hook directly, without the manager, so it can also be used before any preparation
    // has run.
    static std::string Resolved(const std::string& id) {
        return ContentCatalogAccess::Resolve(ResourceLocation(id, "BundleProvider", AssetTypes::Object()));
    }

    // The position matters: the bundle provider is expected at index 0 and the asset provider at
    // index 1, and both must be the synchronous kind.
    static bool SyncProvidersInstalled() {
        return std::dynamic_pointer_cast<SyncBundleProvider>(ContentSystem::Manager().Provider(0)) &&
               std::dynamic_pointer_cast<SyncAssetProvider>(ContentSystem::Manager().Provider(1));
    }

    TempFolder content_;
    TempFolder patches_;
    ContentStateReset reset_;
    EngineFixture fixture_;
    LogCapture log_;
};

TEST_F(ContentCatalogTest, TheBaseAloneStartsTheContentSystemAndRewritesNothing) {
    EXPECT_EQ(Resolved("x/ui.bundle"), "x/ui.bundle") << "before any preparation";
    EXPECT_TRUE(Prepare(PatchSetFactory::BaseOnly(ReadRecord<PatchManifest>(BaseManifest))).empty());
    EXPECT_TRUE(ContentSystem::IsInitialized());
    EXPECT_TRUE(SyncProvidersInstalled());
    EXPECT_EQ(log_.Texts(LogLevel::Info),
              (std::vector<std::string>{"[Patch] Sync-capable content providers installed: 2"}));
    EXPECT_TRUE(ContentCatalogAccess::PatchBundles().empty());
    EXPECT_FALSE(ContentCatalogAccess::PatchBundleDirectory());
    EXPECT_EQ(ContentSystem::CatalogCount(), 1u);
    EXPECT_EQ(GreetingText(), "from the base");
    EXPECT_EQ(Resolved(content_ / "aa/base.bundle"), content_ / "aa/base.bundle");
}

// The patch lists six files, but three count as its bundles: notes.txt has another extension,
// far.bundle lies outside aa, and Loud.BUNDLE fails the case-sensitive extension check. Of those
// three, sub/deep.bundle is listed yet not redirected, neither as "x/deep.bundle" nor as
// "x/sub/deep.bundle".
TEST_F(ContentCatalogTest, ResolveRedirectsOnlyBundlesThePatchCarriesDirectlyInItsBundleFolder) {
    auto set = PatchWith({{"aa/ui.bundle", "u"},
                          {"aa/Mixed.bundle", "m"},
                          {"aa/sub/deep.bundle", "d"},
                          {"aa/notes.txt", "n"},
                          {"other/far.bundle", "f"},
                          {"aa/Loud.BUNDLE", "l"}});
    EXPECT_TRUE(Prepare(set).empty());
    const std::string folder = patches_ / "1/aa";
    EXPECT_EQ(ContentCatalogAccess::PatchBundles(),
              (std::set<std::string>{"Mixed.bundle", "sub/deep.bundle", "ui.bundle"}));
    struct Case {
        std::string id;
        std::string resolved;
    };
    const std::vector<Case> cases = {
        {"/app/aa/ui.bundle", folder + "/ui.bundle"},
        {"C:\\app\\aa\\ui.bundle", folder + "/ui.bundle"},
        {"a\\b/ui.bundle", folder + "/ui.bundle"},
        {"a/b\\ui.bundle", folder + "/ui.bundle"},
        {"ui.bundle", folder + "/ui.bundle"},
        {"x/Mixed.bundle", folder + "/Mixed.bundle"},
        {"x/ui.BUNDLE", "x/ui.BUNDLE"},
        {"x/UI.bundle", "x/UI.bundle"},
        {"x/mixed.bundle", "x/mixed.bundle"},
        {"x/deep.bundle", "x/deep.bundle"},
        {"x/sub/deep.bundle", "x/sub/deep.bundle"},
        {"x/far.bundle", "x/far.bundle"},
        {"x/Loud.BUNDLE", "x/Loud.BUNDLE"},
        {"x/ui.bundle.json", "x/ui.bundle.json"},
        {"aa/catalog.json", "aa/catalog.json"},
        {"LoadingScene", "LoadingScene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Resolved(c.id), c.resolved);
    }
    // The hook is the manager's transform as well.
    EXPECT_EQ(ContentSystem::Manager().TransformInternalId(
                  ResourceLocation("q/ui.bundle", "BundleProvider", AssetTypes::Object())),
              folder + "/ui.bundle");
}

TEST_F(ContentCatalogTest, APatchWithBundlesAndNoCatalogRedirectsThroughTheBuiltInCatalog) {
    // Two ways to have no usable catalog: none named, and one named that is not among the patch's
    // files. Neither is an error.
    for (const char* catalog : {"", "aa/missing.json"}) {
        SCOPED_TRACE(catalog);
        ContentStateReset reset;
        // The patch's copy has the base bundle's file name. The built-in catalog still gives the
        // path in the content folder, and the hook swaps it for the one in the patch folder.
        auto set = PatchWith({{"aa/base.bundle", BundleBytes("from the patch")}}, catalog);
        EXPECT_TRUE(Prepare(set).empty());
        EXPECT_EQ(ContentSystem::CatalogCount(), 1u) << "the built-in catalog stays";
        EXPECT_EQ(GreetingText(), "from the patch");
        // Inside a scope too: the sync-capable provider loads from the transformed path (once the
        // stock unload of the load above has ended).
        fixture_.StepFrames(1);
        SyncContentLoads::Begin();
        OperationHandle greeting = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
        SyncContentLoads::End();
        // No frame is stepped between Begin and this check, so the load must have finished inside
        // the scope.
        ASSERT_TRUE(greeting.IsDone());
        ASSERT_TRUE(greeting.ResultAs<TextAsset>()) << greeting.FailureMessage();
        EXPECT_EQ(greeting.ResultAs<TextAsset>()->Content(), "from the patch");
        greeting.Release();
    }
}

TEST_F(ContentCatalogTest, APatchCatalogReplacesEveryLoadedCatalog) {
    BundleSpec own;
    own.Text("Farewell", "tchau");
    own.Write(content_ / "aa/extra.bundle");
    // The patch carries a catalog but no bundle. Its catalog points at extra.bundle in the content
    // folder, which shows that {ContentFolder} still means that folder when the catalog itself
    // comes from a patch.
    auto set = PatchWith(
        {{"aa/catalog.json", CatalogJson({BundleLocation("extra.bundle", "{ContentFolder}/aa/extra.bundle"),
                                          AssetLocation("Farewell", "Farewell", "Text", "extra.bundle")})}},
        "aa/catalog.json");
    EXPECT_TRUE(Prepare(set).empty());
    EXPECT_TRUE(ContentCatalogAccess::PatchBundles().empty());
    EXPECT_EQ(ContentSystem::CatalogCount(), 1u);
    EXPECT_FALSE(ContentSystem::Locate("Greeting")) << "the built-in catalog's keys are gone";
    ASSERT_TRUE(ContentSystem::Locate("Farewell"));
    EXPECT_EQ(ContentSystem::Locate("extra.bundle")->InternalId(), content_ / "aa/extra.bundle");
    EXPECT_EQ(Resolved(content_ / "aa/extra.bundle"), content_ / "aa/extra.bundle") << "no id rewritten";
    EXPECT_EQ(GreetingText().substr(0, 7), "failed:");
}

TEST_F(ContentCatalogTest, AContentSystemThatCannotStartFailsWithTheHookInPlaceAndStockProviders) {
    // Takes away the catalog that the fixture's constructor wrote, so the content system has
    // nothing to start from.
    std::filesystem::remove(content_ / "aa/catalog.json");
    auto set = PatchWith({{"aa/ui.bundle", "u"}});
    EXPECT_EQ(Prepare(set),
              (std::vector<std::string>{std::string(ContentCatalog::InitializationFailedText)}));
    EXPECT_FALSE(ContentSystem::IsInitialized());
    // Shows the order inside Prepare: the redirect is set before initialization and the
    // synchronous providers come after it, so a failed start leaves the first in place and not the
    // second.
    EXPECT_FALSE(SyncProvidersInstalled());
    EXPECT_TRUE(std::dynamic_pointer_cast<BundleProvider>(ContentSystem::Manager().Provider(0)));
    EXPECT_TRUE(log_.Entries().empty()) << "nothing is logged here";
    EXPECT_EQ(ContentCatalogAccess::PatchBundles(), (std::set<std::string>{"ui.bundle"}));
    EXPECT_EQ(ContentSystem::Manager().TransformInternalId(
                  ResourceLocation("q/ui.bundle", "BundleProvider", AssetTypes::Object())),
              patches_ / "1/aa/ui.bundle");
}

TEST_F(ContentCatalogTest, APatchCatalogThatDoesNotLoadLeavesNoCatalogAndTheSyncProviders) {
    // The catalog's JSON breaks off after its first member. The built-in catalog is not kept as a
    // fallback: the count drops to 0 and "Greeting" is gone, while the providers and the redirect
    // remain.
    auto set = PatchWith({{"aa/catalog.json", "{\"format\":1,"}, {"aa/ui.bundle", "u"}}, "aa/catalog.json");
    EXPECT_EQ(Prepare(set), (std::vector<std::string>{"Patch catalog could not be loaded."}));
    EXPECT_EQ(ContentSystem::CatalogCount(), 0u);
    EXPECT_FALSE(ContentSystem::Locate("Greeting"));
    EXPECT_TRUE(SyncProvidersInstalled());
    EXPECT_EQ(Resolved("x/ui.bundle"), patches_ / "1/aa/ui.bundle");
}

}  // namespace
