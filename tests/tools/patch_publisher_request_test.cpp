// The publisher's library call on its own, as a team's build script calls it without the command
// line: its request is checked before anything is made, so a refused request leaves nothing behind,
// not even the output folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "build_settings.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tools/patch_publisher.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Testing;
namespace fs = std::filesystem;

namespace {

class PublishRequestTest : public ::testing::Test {
protected:
    PublishRequestTest() {
        WriteFile(temp / "content/code/Game.so", Pattern(100, 3));
        // The base content the patch is made for, with a built-in catalog that checks no bundle.
        PatchFixture base;
        base.patchId = 0;
        base.hotAssemblies = {"code/Game.so"};
        base.files = {{"code/Game.so", "base module"}};
        baseManifest = base.WriteBaseContent(temp / "base");
        WriteFile(temp / "base/aa/catalog.json", CatalogJson({}));
    }

    // A request the publisher accepts but for its patch id.
    Tools::PublishRequest Request(std::int32_t patchId) const {
        Tools::PublishRequest request;
        request.contentFolder = temp / "content";
        request.patchId = patchId;
        request.versionCode = 1000;
        request.channel = "internal-alpha";
        request.keyFile = QUILLFEN_TEST_KEY_PATH;
        request.baseUrl = "https://" QUILLFEN_ALLOWED_HOST_2 "/game/" + std::to_string(patchId);
        request.hotAssemblies = {"code/Game.so"};
        request.baseManifest = baseManifest;
        request.outputFolder = out;
        return request;
    }

    TempFolder temp;
    std::string out = temp / "published";
    std::string baseManifest;
};

TEST_F(PublishRequestTest, APatchIdBelowOneIsRefusedBeforeAnythingIsMade) {
    for (std::int32_t patchId : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(patchId);
        Tools::PublishedPatch published;
        std::string error;
        EXPECT_FALSE(Tools::TryPublishPatch(Request(patchId), published, error));
        EXPECT_NE(error.find("the patch id must be 1 or more"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(out)) << "the output folder was made";
        EXPECT_TRUE(published.folder.empty());
    }
    // The same request with a usable id publishes: only the id was wrong.
    Tools::PublishedPatch published;
    std::string error;
    ASSERT_TRUE(Tools::TryPublishPatch(Request(1), published, error)) << error;
    EXPECT_EQ(published.folder, out + "/1");
    EXPECT_TRUE(fs::is_regular_file(out + "/1/offer.json"));
}

}  // namespace
