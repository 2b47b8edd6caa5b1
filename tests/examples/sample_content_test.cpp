// The sample game's base content as the build made it: the base manifest read by the boot layer, the
// built-in catalog and bundles agreeing with each other, and a whole start from the boot scene to the
// entry scene, whose game confirms the boot.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "patch/patch_runtime.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/content/catalog.h"
#include "platform/content/content_bundle.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui.h"
#include "platform/system/app_folders.h"
#include "tests/examples/sample_start.h"
#include "tests/support/content_fixtures.h"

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

}  // namespace
