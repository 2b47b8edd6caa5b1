// The sample game's base content as the build made it: the base manifest read by the boot layer, the
// built-in catalog and bundles agreeing with each other, and a whole start from the boot scene to the
// entry scene, whose game confirms the boot.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "boot/boot_scene_types.h"
#include "boot/boot_view.h"
#include "patch/patch_runtime.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/content/catalog.h"
#include "platform/content/content_bundle.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/screen_picture.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui.h"
#include "platform/system/app_folders.h"
#include "tests/examples/sample_start.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/text_drawing.h"  // the font library keeps its configuration until exit

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;
namespace fs = std::filesystem;

namespace {

PatchSet::Manifest LoadBase(EngineFixture& engine, Text& error) {
    PatchSet::Manifest manifest;
    engine.RunToEnd(PatchSet::LoadBase([&](PatchSet::Manifest loaded, Text failure) {
        manifest = std::move(loaded);
        error = std::move(failure);
    }));
    return manifest;
}

class SampleContentTest : public ::testing::Test {
protected:
    SampleContentTest() {
        AppFolders::SetContentFolder(Sample::Content);
        AppFolders::SetDataFolder(temp / "data");
    }
    TempFolder temp;
};

TEST_F(SampleContentTest, TheBaseManifestIsReadAndListsEveryBaseFileWithItsSizeAndDigest) {
    EngineFixture engine;
    Text error;
    PatchSet::Manifest base = LoadBase(engine, error);
    ASSERT_TRUE(base) << error.value_or("");
    EXPECT_EQ(base->baseVersionCode, Sample::VersionCode);
    EXPECT_EQ(base->channel, Text("internal-alpha"));
    EXPECT_EQ(base->patchId, 0);
    EXPECT_EQ(*base->hotAssemblies, std::vector<Text>{Sample::ModulePath});
    EXPECT_EQ(*base->aotMetadata, std::vector<Text>{Sample::MetadataPath});

    std::set<std::string> listed;
    for (const auto& file : base->files.value()) {
        ASSERT_TRUE(file);
        const std::string bytes = ReadFile(Sample::Content + "/boot/" + file->path.value_or(""));
        EXPECT_EQ(file->size, static_cast<std::int64_t>(bytes.size())) << *file->path;
        EXPECT_EQ(file->sha256, Text(PatchSet::HashHex(bytes))) << *file->path;
        listed.insert(*file->path);
    }
    EXPECT_EQ(listed, (std::set<std::string>{Sample::ModulePath, Sample::MetadataPath}));
}

// The built-in catalog loads, and every bundle location names a bundle of the content with that
// bundle's CRC that opens and holds the assets the catalog's locations name, of their types.
TEST_F(SampleContentTest, TheBuiltInCatalogAndItsBundlesAgree) {
    const std::string text = ReadFile(Sample::Content + "/aa/catalog.json");
    ASSERT_NO_THROW(Catalog::Parse(text, "catalog.json"));
    const auto catalog = nlohmann::json::parse(text);
    std::map<std::string, std::shared_ptr<ContentBundle>> bundles;
    for (const auto& location : catalog["locations"]) {
        if (location["provider"] != "BundleProvider") continue;
        const std::string id = location["internalId"];
        ASSERT_TRUE(id.starts_with(Catalog::ContentFolderPlaceholder)) << id;
        const std::string path = Sample::Content + id.substr(Catalog::ContentFolderPlaceholder.size());
        const std::uint32_t crc = location["bundle"]["crc"];
        EXPECT_EQ(crc, FileCrc32(path)) << path;
        std::string why;
        auto bundle = ContentBundle::LoadFromFile(path, crc, &why);
        ASSERT_TRUE(bundle) << why;
        bundles[location["key"]] = bundle;
    }
    std::set<std::string> keys;
    for (const auto& location : catalog["locations"]) {
        if (location["provider"] != "BundleAssetProvider") continue;
        const AssetType* type = AssetTypes::Find(std::string(location["type"]));
        ASSERT_TRUE(type) << location["type"];
        EXPECT_TRUE(
            bundles.at(location["dependencies"][0])->LoadAsset(std::string(location["internalId"]), *type))
            << location["key"];
        keys.insert(location["key"]);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"LoadingScene", "Art/Banner"}));
}

// A whole start of the sample app with no update offered: the boot scene's driver, view, intro and
// seasonal art take the boot to the entry scene, whose game shows its banner and confirms the boot.
TEST_F(SampleContentTest, TheBaseGameBootsFromTheBootSceneAndConfirmsItsBoot) {
    fs::create_directories(temp / "nothing-published");
    Sample::InChildProcess([&] {
        Sample::AppStart start(temp, temp / "nothing-published");
        ASSERT_EQ(start.Run(), BootStage::HandedOver);
        EXPECT_EQ(start.GameLines(), (std::vector<std::string>{"[Game] Sample game version 1 (base)",
                                                               "[Patch] Boot confirmed with base"}));
        EXPECT_EQ(start.Faults(), std::vector<std::string>{});
        EXPECT_EQ(PatchRuntime::Store()->State().bootAttempts, 0);
        EXPECT_EQ(start.Find("Version")->FindComponent<TextElement>()->Text(), "Versão 1");
        const Texture* banner = start.Find("Banner")->FindComponent<RawImage>()->GetTexture().Get();
        ASSERT_TRUE(banner) << "the banner was not loaded";
        EXPECT_GT(banner->At(10, 40).b, banner->At(10, 40).r) << "the base's banner is the blue one";
    });
}

// The retry panel as the player reads it on a large and a small phone, with the longest texts the
// boot layer puts in it: the panel lies on the screen, and each text is drawn whole inside it (its
// lines wrapped to its rectangle, none cut at the rectangle's top or bottom, none near the panel's
// edges). The boot driver and the intro are taken out of the scene, so the status view alone shows.
TEST_F(SampleContentTest, TheRetryPanelFitsItsTextsOnLargeAndSmallScreens) {
    struct Screen {
        int width;
        int height;
    };
    for (const Screen screen : {Screen{1080, 1920}, Screen{720, 1280}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        LogCapture log;
        Engine engine;
        engine.SetScreenSize(screen.width, screen.height);
        SceneTypes types;
        RegisterBootSceneTypes(types);
        const auto document = SceneDocument::Parse(ReadFile(Sample::Content + "/scenes/BootScene.json"));
        InMemorySceneAssets assets(engine);
        for (const std::string& path : SceneFilesNeeded(*document, types))
            assets.AddFile(path, ReadFile(Sample::Content + "/" + path));
        const LoadedScene scene = BuildScene(engine, *document, assets, types);
        engine.Destroy(*scene.Find("Boot"));
        scene.Find("IntroCanvas")->SetActive(false);
        StepFrames(engine, 1);
        BootView& view = *scene.Find<BootView>("View");

        // The longest title and message the boot layer shows in the panel.
        Routine wait = view.WaitForRetry("Não foi possível abrir o jogo",
                                         "Não conseguimos consultar a atualização. Confira sua conexão e "
                                         "tente novamente.");
        engine.StartRoutine(wait);
        const ScreenPicture closed = ScreenPicture::Capture(engine);
        StepFrames(engine, 30);  // past the panel's fade-in
        const ScreenPicture open = ScreenPicture::Capture(engine);

        // The screen rectangle of an object (its rectangle's lower left and upper right corners).
        auto onScreen = [&](const std::string& id) {
            const auto& rectangle = static_cast<const RectangleTransform&>(scene.Find(id)->GetTransform());
            const Rect r = rectangle.GetRect();
            const Vector3 a = rectangle.TransformPoint({r.x, r.y, 0});
            const Vector3 b = rectangle.TransformPoint({r.x + r.width, r.y + r.height, 0});
            return Rect{a.x, a.y, b.x - a.x, b.y - a.y};
        };
        const Rect panel = onScreen("RetryPanel");
        const int left = int(std::lround(panel.x)), right = int(std::lround(panel.x + panel.width));
        const int bottom = int(std::lround(panel.y)), top = int(std::lround(panel.y + panel.height));
        ASSERT_GE(left, 8);
        ASSERT_LE(right, screen.width - 8);
        // Probed across each edge at its middle: the panel shows just inside, nothing changed just
        // outside.
        const int midX = (left + right) / 2, midY = (bottom + top) / 2;
        const std::pair<int, int> inside[] = {
            {left + 3, midY}, {right - 4, midY}, {midX, bottom + 3}, {midX, top - 4}};
        const std::pair<int, int> outside[] = {
            {left - 3, midY}, {right + 2, midY}, {midX, bottom - 3}, {midX, top + 2}};
        for (const auto& [x, y] : inside) EXPECT_NE(open.At(x, y), closed.At(x, y)) << x << ", " << y;
        for (const auto& [x, y] : outside) EXPECT_EQ(open.At(x, y), closed.At(x, y)) << x << ", " << y;

        for (const std::string id : {"RetryTitle", "RetryMessage", "RetryLabel"}) {
            SCOPED_TRACE(id);
            // The text's ink: what changes when the text is taken away.
            TextElement& text = *scene.Find<TextElement>(id);
            const std::string shown = text.Text();
            ASSERT_FALSE(shown.empty());
            text.SetText("");
            const ScreenPicture blank = ScreenPicture::Capture(engine);
            text.SetText(shown);
            int inkLeft = screen.width, inkRight = -1, inkBottom = screen.height, inkTop = -1;
            for (int y = std::max(0, bottom); y < std::min(screen.height, top); ++y)
                for (int x = std::max(0, left); x < std::min(screen.width, right); ++x)
                    if (open.At(x, y) != blank.At(x, y)) {
                        inkLeft = std::min(inkLeft, x);
                        inkRight = std::max(inkRight, x);
                        inkBottom = std::min(inkBottom, y);
                        inkTop = std::max(inkTop, y);
                    }
            ASSERT_GE(inkRight, 0) << "the text draws nothing";
            const Rect box = onScreen(id);
            // A text cut by its rectangle has ink on the rectangle's first or last rows.
            EXPECT_GE(inkBottom, box.y + 2);
            EXPECT_LE(inkTop, box.y + box.height - 3);
            EXPECT_GE(inkLeft, left + 16);
            EXPECT_LE(inkRight, right - 16);
        }
    }
}

}  // namespace
