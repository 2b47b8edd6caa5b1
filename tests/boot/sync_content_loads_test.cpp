#include "boot/sync_content_loads.h"

#include <gtest/gtest.h>

#include "boot/sync_content_loads_testing.h"
#include "platform/content/content_assets.h"
#include "platform/content/content_system.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;

namespace {

const std::string InstalledLine = "[Patch] Sync-capable content providers installed: ";

// Closes its scope however the test ends.
struct Scope {
    Scope() { SyncContentLoads::Begin(); }
    ~Scope() { SyncContentLoads::End(); }
};

class SyncContentLoadsTest : public ::testing::Test {
protected:
    SyncContentLoadsTest() {
        AppFolders::SetContentFolder(folder_.Path());
        BundleSpec base;
        base.Text("Greeting", "Olá");
        base.assets.push_back({{"Atlas", "Texture", "pictures/atlas.png", SolidPng(4, 2, 255, 0, 0)},
                               {{"Star", "Texture", "pictures/star.png", SolidPng(1, 1, 0, 255, 0)},
                                {"Label", "Text", "pictures/label.txt", "star"}}});
        base.Write(folder_ / "aa/base.bundle");
        const std::uint32_t crc = FileCrc32(folder_ / "aa/base.bundle");
        WriteFile(folder_ / "aa/catalog.json",
                  CatalogJson({
                      BundleLocation("base.bundle", "{ContentFolder}/aa/base.bundle", crc),
                      BundleLocation("unchecked.bundle", "{ContentFolder}/aa/base.bundle"),
                      BundleLocation("wrong.bundle", "{ContentFolder}/aa/base.bundle", crc ^ 1u),
                      BundleLocation("absent.bundle", "{ContentFolder}/aa/absent.bundle"),
                      AssetLocation("Greeting", "Greeting", "Text", "base.bundle"),
                      AssetLocation("Unchecked", "Greeting", "Text", "unchecked.bundle"),
                      AssetLocation("Wrong", "Greeting", "Text", "wrong.bundle"),
                      AssetLocation("Absent", "Greeting", "Text", "absent.bundle"),
                      AssetLocation("Star", "Atlas[Star]", "Texture", "base.bundle"),
                      AssetLocation("LowerStar", "Atlas[star]", "Texture", "base.bundle"),
                      AssetLocation("Atlas", "Atlas", "Texture", "base.bundle"),
                      AssetLocation("TextOnText", "Greeting", "Text", "Greeting"),
                      {"Loose", "Greeting", "BundleAssetProvider", "Text", {}, {}},
                  }));
        OperationHandle start = ContentSystem::Initialize();
        EXPECT_TRUE(fixture_.StepUntil([&] { return start.IsDone(); }));
        EXPECT_EQ(start.Status(), OperationStatus::Succeeded) << start.FailureMessage();
        start.Release();
    }
    ~SyncContentLoadsTest() override { AppFolders::SetContentFolder("."); }

    void Wait(const OperationHandle& handle) {
        ASSERT_TRUE(fixture_.StepUntil([&] { return handle.IsDone(); }));
    }

    std::string BundlePath() const { return folder_ / "aa/base.bundle"; }

    TempFolder folder_;
    ContentStateReset reset_;
    EngineFixture fixture_;
    LogCapture log_;
};

TEST(SyncContentLoadsScopes, CountOpenScopesAndNeverGoBelowZero) {
    ContentStateReset reset;
    struct Case {
        const char* steps;  // b: Begin, e: End
        bool active;
    };
    for (const Case& c : {Case{"", false}, Case{"e", false}, Case{"eb", true}, Case{"bbe", true},
                          Case{"bbee", false}, Case{"beeb", true}, Case{"beebe", false}}) {
        SCOPED_TRACE(c.steps);
        SyncContentLoadsAccess::Reset();
        for (const char* step = c.steps; *step; ++step)
            *step == 'b' ? SyncContentLoads::Begin() : SyncContentLoads::End();
        EXPECT_EQ(SyncContentLoads::Active(), c.active);
        EXPECT_GE(SyncContentLoadsAccess::Depth(), 0);
    }
}

// Providers of the game's own, for the list walks.
class OtherProvider : public ResourceProvider {
public:
    OtherProvider() : ResourceProvider("Other") {}
    void Provide(const ProvideHandle& handle) override { handle.Complete(nullptr, true, nullptr); }
};
class DerivedBundleProvider : public BundleProvider {};
class DerivedAssetProvider : public BundleAssetProvider {};

TEST_F(SyncContentLoadsTest, InstallReplacesTheStockKindsInPlaceUnderTheirIds) {
    ResourceManager& manager = ContentSystem::Manager();
    manager.AddProvider(std::make_shared<OtherProvider>());
    SyncContentLoads::Install(manager);
    EXPECT_EQ(log_.Texts(LogLevel::Info), (std::vector<std::string>{InstalledLine + "2"}));
    ASSERT_EQ(manager.ProviderCount(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SyncBundleProvider>(manager.Provider(0)));
    EXPECT_EQ(manager.Provider(0)->ProviderId(), BundleProvider::StockId);
    EXPECT_TRUE(std::dynamic_pointer_cast<SyncAssetProvider>(manager.Provider(1)));
    EXPECT_EQ(manager.Provider(1)->ProviderId(), BundleAssetProvider::StockId);
    EXPECT_TRUE(std::dynamic_pointer_cast<OtherProvider>(manager.Provider(2)));

    // A second run stops at the first own provider: nothing replaced, nothing logged.
    auto first = manager.Provider(0);
    log_.Clear();
    SyncContentLoads::Install(manager);
    EXPECT_TRUE(log_.Entries().empty());
    EXPECT_EQ(manager.Provider(0), first);

    // Stock kinds put before the first own provider since are replaced; those after it are not.
    auto later = std::make_shared<BundleProvider>();
    manager.AddProvider(later);
    manager.SetProvider(0, std::make_shared<DerivedAssetProvider>());
    SyncContentLoads::Install(manager);
    EXPECT_TRUE(log_.Entries().empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<SyncAssetProvider>(manager.Provider(0)));
    EXPECT_EQ(manager.Provider(0)->ProviderId(), BundleAssetProvider::StockId);
    EXPECT_EQ(manager.Provider(3), later) << "after the stop";
}

TEST_F(SyncContentLoadsTest, InstallCountsWhatItReplacedAndWalksAgainWhenItReplacedNothing) {
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<ResourceProvider>> list;
        int replaced;
    };
    const std::vector<Case> cases = {
        {"none of the stock kinds", {nullptr, std::make_shared<OtherProvider>()}, 0},
        {"derived kinds",
         {std::make_shared<DerivedAssetProvider>(), nullptr, std::make_shared<DerivedBundleProvider>()},
         2},
        {"the same kind twice", {std::make_shared<BundleProvider>(), std::make_shared<BundleProvider>()}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceManager manager;
        manager.SetProvider(0, nullptr);
        manager.SetProvider(1, nullptr);
        for (std::size_t i = 0; i < c.list.size(); ++i) {
            if (i < 2)
                manager.SetProvider(i, c.list[i]);
            else
                manager.AddProvider(c.list[i]);
        }
        log_.Clear();
        SyncContentLoads::Install(manager);
        EXPECT_EQ(log_.Texts(LogLevel::Info),
                  (std::vector<std::string>{InstalledLine + std::to_string(c.replaced)}));
        int own = 0;
        for (std::size_t i = 0; i < manager.ProviderCount(); ++i) {
            auto provider = manager.Provider(i);
            own += std::dynamic_pointer_cast<SyncBundleProvider>(provider) ||
                   std::dynamic_pointer_cast<SyncAssetProvider>(provider);
        }
        EXPECT_EQ(own, c.replaced);
        log_.Clear();
        SyncContentLoads::Install(manager);
        if (c.replaced == 0)
            EXPECT_EQ(log_.Texts(LogLevel::Info), (std::vector<std::string>{InstalledLine + "0"}))
                << "walks again";
        else
            EXPECT_TRUE(log_.Entries().empty());
    }
}

TEST_F(SyncContentLoadsTest, InsideAScopeALoadByKeyIsDoneWithinTheCallOutsideItIsNot) {
    SyncContentLoads::Install(ContentSystem::Manager());
    {
        Scope scope;
        int calls = 0;
        OperationHandle greeting = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
        ASSERT_TRUE(greeting.IsDone());
        greeting.OnCompleted([&](const OperationHandle&) { ++calls; });
        EXPECT_EQ(calls, 1);
        auto text = greeting.ResultAs<TextAsset>();
        ASSERT_TRUE(text) << greeting.FailureMessage();
        EXPECT_EQ(text->Content(), "Olá");

        OperationHandle star = ContentSystem::LoadAsset("Star", AssetTypes::Texture());
        ASSERT_TRUE(star.IsDone());
        ASSERT_TRUE(star.ResultAs<TextureAsset>()) << star.FailureMessage();
        EXPECT_EQ(star.ResultAs<TextureAsset>()->GetTexture()->Width(), 1);
        OperationHandle textures =
            ContentSystem::LoadAsset("Atlas", AssetTypes::ArrayOf(AssetTypes::Texture()));
        ASSERT_TRUE(textures.ResultAs<AssetCollection>()) << textures.FailureMessage();
        EXPECT_EQ(textures.ResultAs<AssetCollection>()->Items().size(), 2u);
        OperationHandle labels = ContentSystem::LoadAsset("Atlas", AssetTypes::ListOf(AssetTypes::Text()));
        ASSERT_TRUE(labels.ResultAs<AssetCollection>()) << labels.FailureMessage();
        EXPECT_EQ(labels.ResultAs<AssetCollection>()->Items().size(), 1u);
        for (auto* handle : {&greeting, &star, &textures, &labels}) handle->Release();
    }
    OperationHandle later = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
    EXPECT_FALSE(later.IsDone()) << "outside a scope the stock behaviour: a later frame";
    Wait(later);
    EXPECT_EQ(later.Status(), OperationStatus::Succeeded);
    later.Release();
}

TEST_F(SyncContentLoadsTest, ALoadStartedOutsideAScopeStaysAsynchronous) {
    SyncContentLoads::Install(ContentSystem::Manager());
    OperationHandle greeting = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
    Scope scope;
    OperationHandle again = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
    EXPECT_FALSE(again.IsDone()) << "it shares the running load";
    // The bundle lands in a later frame while the scope is open, and the asset's part of the load
    // starts in that step: it stays asynchronous too.
    LocationPtr bundleLocation = ContentSystem::Locate("base.bundle");
    ASSERT_TRUE(bundleLocation);
    OperationHandle bundle = ContentSystem::Manager().ProvideResource(bundleLocation, bundleLocation->Type());
    EXPECT_FALSE(bundle.IsDone()) << "it shares the running bundle load";
    Wait(bundle);
    EXPECT_FALSE(greeting.IsDone()) << "the asset is decoded after its bundle, in a later frame";
    Wait(greeting);
    EXPECT_TRUE(again.IsDone());
    EXPECT_EQ(greeting.Status(), OperationStatus::Succeeded);
    for (auto* handle : {&greeting, &again, &bundle}) handle->Release();
}

TEST_F(SyncContentLoadsTest, FailuresInsideAScopeCompleteAtOnceWithTheirTexts) {
    SyncContentLoads::Install(ContentSystem::Manager());
    Scope scope;
    struct Case {
        const char* key;
        const AssetType* type;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Wrong", &AssetTypes::Text(), "Synchronous bundle load failed: " + BundlePath()},
        {"Absent", &AssetTypes::Text(), "Synchronous bundle load failed: " + (folder_ / "aa/absent.bundle")},
        {"Loose", &AssetTypes::Text(), "Unable to load dependent bundle from location Greeting"},
        {"TextOnText", &AssetTypes::Text(), "Unable to load dependent bundle from location Greeting"},
        {"LowerStar", &AssetTypes::Texture(),
         "Unable to load asset of type Texture from location Atlas[star]."},
        {"Greeting", &AssetTypes::Texture(), "Unable to load asset of type Texture from location Greeting."},
        {"Star", &AssetTypes::Text(), "Unable to load asset of type Text from location Atlas[Star]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        OperationHandle handle = ContentSystem::LoadAsset(c.key, *c.type);
        ASSERT_TRUE(handle.IsDone());
        EXPECT_EQ(handle.Status(), OperationStatus::Failed);
        EXPECT_EQ(handle.FailureMessage(), c.message);
        handle.Release();
    }
    // Without bundle request options the file loads unchecked (CRC 0).
    OperationHandle unchecked = ContentSystem::LoadAsset("Unchecked", AssetTypes::Text());
    EXPECT_EQ(unchecked.Status(), OperationStatus::Succeeded) << unchecked.FailureMessage();
    unchecked.Release();
}

TEST_F(SyncContentLoadsTest, ABundleStillUnloadingFailsInsideAScopeInsteadOfWaiting) {
    SyncContentLoads::Install(ContentSystem::Manager());
    OperationHandle first = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
    Wait(first);
    first.Release();
    ASSERT_TRUE(BundleProvider::FindUnloading(BundlePath()));
    {
        Scope scope;
        OperationHandle again = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
        ASSERT_TRUE(again.IsDone());
        EXPECT_EQ(again.FailureMessage(), "Bundle is still unloading: " + BundlePath());
        again.Release();
    }
    // Outside a scope the stock provider waits for the unload instead.
    OperationHandle later = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
    Wait(later);
    EXPECT_EQ(later.Status(), OperationStatus::Succeeded) << later.FailureMessage();
    later.Release();
}

TEST_F(SyncContentLoadsTest, ReleasingASyncBundleUnloadsItAtOnceScopeOrNot) {
    SyncContentLoads::Install(ContentSystem::Manager());
    for (bool releaseInScope : {true, false}) {
        SCOPED_TRACE(releaseInScope);
        std::shared_ptr<TextAsset> text;
        OperationHandle greeting;
        {
            Scope scope;
            greeting = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
            text = greeting.ResultAs<TextAsset>();
            ASSERT_TRUE(text);
            if (releaseInScope) greeting.Release();
        }
        if (!releaseInScope) greeting.Release();
        EXPECT_FALSE(ObjectExists(text.get()));
        EXPECT_EQ(BundleProvider::UnloadingCount(), 0u);
        EXPECT_EQ(ContentSystem::Manager().OperationCount(), 0u);
    }

    // A bundle loaded outside a scope is the stock provider's and unloads the stock way.
    OperationHandle stock = ContentSystem::LoadAsset("Greeting", AssetTypes::Text());
    Wait(stock);
    auto text = stock.ResultAs<TextAsset>();
    {
        Scope scope;
        stock.Release();
    }
    EXPECT_TRUE(ObjectExists(text.get()));
    EXPECT_TRUE(BundleProvider::FindUnloading(BundlePath()));
    fixture_.StepFrames(1);
    EXPECT_FALSE(ObjectExists(text.get()));
}

}  // namespace
