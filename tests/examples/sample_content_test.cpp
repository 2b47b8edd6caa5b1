// The sample game's base content as the build made it: the base manifest read by the boot layer, the
// bundles and catalog agreeing with each other, the boot scene built with the boot layer's scene
// types, and the game's module booting the entry scene, which confirms the boot.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "boot/boot_view.h"
#include "intro/boot_intro.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/app_folders.h"
#include "platform/catalog.h"
#include "platform/content_assets.h"
#include "platform/content_bundle.h"
#include "platform/log.h"
#include "platform/materials.h"
#include "platform/ui.h"
#include "tests/examples/sample_start.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/frame_pump.h"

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

// Every bundle location of the built-in catalog names a bundle of the content with that bundle's
// CRC, and each asset location an asset its bundle holds with the type the catalog says.
TEST_F(SampleContentTest, TheBuiltInCatalogAndTheBundlesAgree) {
    const auto catalog = nlohmann::json::parse(ReadFile(Sample::Content + "/aa/catalog.json"));
    std::map<std::string, std::shared_ptr<ContentBundle>> bundles;
    int assets = 0;
    for (const auto& location : catalog["locations"])
        if (location["provider"] == "BundleProvider") {
            std::string id = location["internalId"];
            ASSERT_TRUE(id.starts_with(Catalog::ContentFolderPlaceholder)) << id;
            const std::string path = Sample::Content + id.substr(Catalog::ContentFolderPlaceholder.size());
            const std::uint32_t crc = location["bundle"]["crc"];
            EXPECT_EQ(crc, FileCrc32(path)) << path;
            std::string why;
            auto bundle = ContentBundle::LoadFromFile(path, crc, &why);
            if (!bundle && !Sample::ScenesInBundles() && id.ends_with("loading_scene.bundle")) continue;
            ASSERT_TRUE(bundle) << why;
            bundles[location["key"]] = bundle;
        }
    for (const auto& location : catalog["locations"])
        if (location["provider"] == "BundleAssetProvider") {
            const std::string bundleKey = location["dependencies"][0];
            if (!bundles.contains(bundleKey)) continue;  // the scene bundle, until scenes come from bundles
            const AssetType* type = AssetTypes::Find(std::string(location["type"]));
            ASSERT_TRUE(type) << location["type"];
            EXPECT_TRUE(bundles[bundleKey]->LoadAsset(std::string(location["internalId"]), *type))
                << location["key"] << " in " << bundleKey;
            ++assets;
        }
    EXPECT_GE(assets, 1);

    auto banner = std::dynamic_pointer_cast<TextureAsset>(
        bundles.at("Bundles/LoadingArt")->LoadAsset("Banner", AssetTypes::Texture()));
    ASSERT_TRUE(banner);
    if (Sample::ScenesInBundles()) {
        ASSERT_TRUE(bundles.contains("Bundles/LoadingScene"));
        EXPECT_NO_THROW(Catalog::Parse(ReadFile(Sample::Content + "/aa/catalog.json"), "catalog.json"));
    }
}

// The boot scene names component types and reference kinds that other parts of the boot layer
// register. Those not registered in this build yet are left out, with the fields that point at
// them, and the rest is built: every reference, picture, material and the intro's every element.
class BootSceneTest : public SampleContentTest {
protected:
    // The kinds the boot scene uses that are registered elsewhere in the boot layer and, until their
    // units are in, not in this build. Everything else the scene names must be registered.
    const std::set<std::string> notYetRegistered = {"BootLoader", "BootSeasonArt", "SoundSource",
                                                    "soundClip"};

    BootSceneTest() {
        BootView::RegisterSceneType(types);
        BootIntro::RegisterSceneType(types);
        RegisterMaterialReferences(types);
        engine.SetScreenSize(1080, 1920);
    }

    bool Registered(const std::string& kind) const {
        return types.HasComponent(kind) || types.HasReferenceKind(kind);
    }

    // The scene without what names an unregistered kind.
    std::string BuildableText() {
        auto scene = nlohmann::ordered_json::parse(ReadFile(Sample::Content + "/scenes/BootScene.json"));
        std::set<std::string> objectsOfLeftOut;  // "object/type" of the components left out
        for (auto& object : scene["objects"]) {
            auto& components = object["components"];
            for (auto component = components.begin(); component != components.end();) {
                const std::string type = (*component)["type"];
                if (Registered(type)) {
                    ++component;
                    continue;
                }
                leftOut.insert(type);
                objectsOfLeftOut.insert(std::string(object["id"]) + "/" + type);
                component = components.erase(component);
            }
        }
        // Fields whose value refers to a left-out component, or uses an unregistered reference kind.
        std::function<bool(const nlohmann::ordered_json&)> dangling =
            [&](const nlohmann::ordered_json& value) {
                if (value.is_array()) return std::any_of(value.begin(), value.end(), dangling);
                if (!value.is_object()) return false;
                if (value.contains("$ref")) {
                    const std::string kind = value["$ref"];
                    if (kind == "component" && value.contains("type"))
                        return objectsOfLeftOut.contains(std::string(value["object"]) + "/" +
                                                         std::string(value["type"]));
                    if (kind != "component" && kind != "object" && !Registered(kind)) {
                        leftOut.insert(kind);
                        return true;
                    }
                    return false;
                }
                return std::any_of(value.begin(), value.end(), dangling);
            };
        for (auto& object : scene["objects"])
            for (auto& component : object["components"])
                if (component.contains("fields"))
                    for (auto field = component["fields"].begin(); field != component["fields"].end();)
                        field = dangling(*field) ? component["fields"].erase(field) : std::next(field);
        return scene.dump();
    }

    LoadedScene Build() {
        auto document = SceneDocument::Parse(BuildableText());
        InMemorySceneAssets assets(engine);
        for (const std::string& path : SceneFilesNeeded(*document, types))
            assets.AddFile(path, ReadFile(Sample::Content + "/" + path));
        return BuildScene(engine, *document, assets, types);
    }

    SceneTypes types;
    Engine engine;
    std::set<std::string> leftOut;
};

TEST_F(BootSceneTest, BuildsWithTheStatusViewShowingTheStartAndTheIntroPosingEveryPiece) {
    LogCapture log;
    LoadedScene scene = Build();
    for (const std::string& kind : leftOut)
        EXPECT_TRUE(notYetRegistered.contains(kind))
            << "the boot scene names " << kind << ", which nobody registers";
    StepFrames(engine, 1);

    EXPECT_EQ(scene.Find<TextElement>("Status")->Text(), "Preparando o jogo...");
    EXPECT_EQ(scene.Find<TextElement>("Percentage")->Text(), "0%");
    EXPECT_FALSE(scene.Find("RetryPanel")->ActiveSetting());
    EXPECT_EQ(scene.Find<RawImage>("LoadingArt")->GetTexture()->Width(), 135);

    BootIntro* intro = scene.Find<BootIntro>("IntroCanvas");
    ASSERT_TRUE(intro);
    Canvas* canvas = scene.Find<Canvas>("IntroCanvas");
    // Posing raises for any element the intro needs and the scene lacks.
    for (int frame = 0; frame <= 110; ++frame) {
        const float t = static_cast<float>(frame) / 30.0f;
        ASSERT_NO_THROW(intro->Evaluate(t)) << "at " << t << " s";
        if (frame == 45) {
            EXPECT_TRUE(canvas->Enabled());
            EXPECT_TRUE(scene.Find("Stage")->ActiveSetting());
        }
    }
    EXPECT_FALSE(canvas->Enabled()) << "off from the end on";
    EXPECT_TRUE(log.Texts(LogLevel::Exception).empty());
    EXPECT_TRUE(log.Texts(LogLevel::Error).empty());
}

TEST_F(SampleContentTest, TheBaseGameConfirmsItsBootFromTheEntryScene) {
    Sample::InChildProcess([&] {
        LogCapture log;
        ContentStateReset content;
        EngineFixture engine;
        engine.Engine().SetScreenSize(1080, 1920);
        Text error;
        PatchSet::Manifest base = LoadBase(engine, error);
        ASSERT_TRUE(base) << error.value_or("");
        auto store = PatchStore::Open(base->baseVersionCode);
        PatchRuntimeWriter::PublishBase(base, store);
        auto set = PatchSet::BaseOnly(base);
        PatchRuntimeWriter::PublishLoadedSet(set);
        store->BeginBootAttempt();

        ASSERT_EQ(Sample::LoadGame(engine, set), std::nullopt);
        ASSERT_EQ(HotCodeLoader::Loaded().size(), 1u);
        EXPECT_EQ(HotCodeLoader::Loaded()[0]->Name(), "Sample.Game");
        EXPECT_FALSE(SceneTypes::Shared().HasComponent("Sample.GameStart"))
            << "registered only by its initializer";
        HotCodeLoader::RunInitializers(InitializerPhase::Registration);
        EXPECT_TRUE(SceneTypes::Shared().HasComponent("Sample.GameStart"));
        if (Sample::ScenesInBundles()) {
            ASSERT_EQ(Sample::PrepareContent(engine, set), std::nullopt);
        }

        EXPECT_EQ(store->State().bootAttempts, 1);
        LoadedScene scene = Sample::BuildEntryScene(engine.Engine());
        engine.StepFrames(1);
        const std::vector<std::string> expected = {"[Game] Sample game version 1 (base)",
                                                   "[Patch] Boot confirmed with base"};
        std::vector<std::string> lines;
        for (const std::string& line : log.Texts(LogLevel::Info))
            if (line.starts_with("[Game]") || line.starts_with("[Patch] Boot")) lines.push_back(line);
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(store->State().bootAttempts, 0);
        EXPECT_EQ(scene.Find<TextElement>("Version")->Text(), "Versão 1");
        if (Sample::ScenesInBundles()) {
            RawImage* banner = scene.Find<RawImage>("Banner");
            ASSERT_TRUE(banner->GetTexture());
            EXPECT_EQ(banner->GetTexture()->Width(), 160);
        }
    });
}

}  // namespace
