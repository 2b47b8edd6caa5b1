#include "platform/content/catalog.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/failure.h"
#include "platform/core/json.h"
#include "platform/system/app_folders.h"

using namespace Quillfen::Boot::Platform;

namespace {

const char* const Sample = R"({"format":1,"locations":[
  {"key":"LoadingScene","internalId":"LoadingScene","provider":"BundleAssetProvider","type":"Text",
   "dependencies":["base.bundle"]},
  {"key":"base.bundle","internalId":"{ContentFolder}/aa/base.bundle","provider":"BundleProvider",
   "bundle":{"crc":4294967295}},
  {"key":"loose","internalId":"elsewhere/{ContentFolder}.bundle","provider":"BundleProvider"}
]})";

TEST(Catalog, MapsKeysToLocationsWithTheContentFolderExpanded) {
    AppFolders::SetContentFolder("/app/content");
    auto catalog = Catalog::Parse(Sample, "sample.json");
    AppFolders::SetContentFolder(".");
    EXPECT_EQ(catalog->Size(), 3u);

    LocationPtr scene = catalog->Locate("LoadingScene");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->InternalId(), "LoadingScene");
    EXPECT_EQ(scene->ProviderId(), "BundleAssetProvider");
    EXPECT_EQ(&scene->Type(), &AssetTypes::Text());
    EXPECT_EQ(scene->PrimaryKey(), "LoadingScene");
    EXPECT_FALSE(scene->BundleOptions());
    ASSERT_EQ(scene->Dependencies().size(), 1u);
    EXPECT_EQ(scene->Dependencies()[0], catalog->Locate("base.bundle")) << "one location per key";

    LocationPtr bundle = catalog->Locate("base.bundle");
    EXPECT_EQ(bundle->InternalId(), "/app/content/aa/base.bundle");
    EXPECT_EQ(&bundle->Type(), &AssetTypes::Object());
    ASSERT_TRUE(bundle->BundleOptions());
    EXPECT_EQ(bundle->BundleOptions()->crc, 4294967295u);
    EXPECT_EQ(bundle->ToString(), bundle->InternalId());
    EXPECT_EQ(catalog->Locate("loose")->InternalId(), "elsewhere/{ContentFolder}.bundle")
        << "only as a prefix";
    EXPECT_FALSE(catalog->Locate("loadingscene")) << "keys are case-sensitive";
}

TEST(Catalog, RefusesWhatCouldNeverLoad) {
    auto location = [](const std::string& fields) {
        return std::string(R"({"format":1,"locations":[{"key":"k","internalId":"i","provider":"p")") +
               fields + "}]}";
    };
    struct Case {
        std::string text;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"", "the file is empty"},
        {"{\"format\":1,\"locations\":[", "malformed JSON"},
        {"[1,2]", "not an object"},
        {R"({"format":2,"locations":[]})", "\"format\" must be 1"},
        {R"({"format":1})", "no \"locations\""},
        {location(R"(,"bundle":{"crc":-1})"), "out of range"},
        {location(R"(,"bundle":{"crc":4294967296})"), "out of range"},
        {location(R"(,"bundle":{"crc":"12"})"), "not a number"},
        {location(R"(,"bundle":{"crc":1.5})"), "not an integer"},
        {location(R"(,"type":"Nonesuch")"), "unknown type \"Nonesuch\""},
        {location(R"(,"dependencies":["nowhere"])"), "depends on the unknown key nowhere"},
        {location(R"(,"dependencies":["k"])"), "form a cycle"},
        {R"({"format":1,"locations":[{"key":"a","internalId":"i","provider":"p","dependencies":["b"]},
             {"key":"b","internalId":"i","provider":"p","dependencies":["a"]}]})",
         "form a cycle"},
        {R"({"format":1,"locations":[{"key":"a","internalId":"i","provider":"p"},{"key":"a","internalId":"j","provider":"p"}]})",
         "listed twice"},
        {R"({"format":1,"locations":[{"internalId":"i","provider":"p"}]})", "without a key"},
        {R"({"format":1,"locations":[{"key":"k","provider":"p"}]})", "no internal id"},
        {R"({"format":1,"locations":[{"key":"k","internalId":"i"}]})", "names no provider"},
        {R"({"format":1,"locations":[null]})", "a location is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Catalog::Parse(c.text, "bad.json");
            ADD_FAILURE() << "parsed";
        } catch (const InvalidArgumentFailure& failure) {
            const std::string message = failure.what();
            EXPECT_TRUE(message.starts_with("Catalog bad.json: ")) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

// A chain of dependencies may be as long as a catalog's text allows (here 100000 locations, about
// 8 MB of the 16 MiB a catalog may hold): it is built, and let go of, without running out of stack.
TEST(Catalog, TakesAChainOfDependenciesAsLongAsTheFileAllows) {
    constexpr int count = 100000;
    std::string text = R"({"format":1,"locations":[)";
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        text += R"({"key":"k)" + std::to_string(i) + R"(","internalId":"I","provider":"P","dependencies":[)";
        if (i + 1 < count) text += R"("k)" + std::to_string(i + 1) + '"';
        text += "]}";
    }
    text += "]}";
    ASSERT_LE(text.size(), Catalog::MaximumBytes);

    LocationPtr head;
    {
        auto catalog = Catalog::Parse(text, "chain.json");
        EXPECT_EQ(catalog->Size(), static_cast<std::size_t>(count));
        head = catalog->Locate("k0");
        ASSERT_TRUE(head);
        int length = 1;
        for (const ResourceLocation* at = head.get(); !at->Dependencies().empty();
             at = at->Dependencies()[0].get())
            ++length;
        EXPECT_EQ(length, count);
    }
    // The catalog is gone; the head alone holds the whole chain now.
    head.reset();
}

TEST(JsonReaders, UnsignedAndBooleanFieldsAreNeverNarrowed) {
    auto object = ParseJsonObject(
        R"({"zero":0,"top":4294967295,"negative":-1,"over":4294967296,"yes":true,"no":false,"one":1,"text":"true","none":null})");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->UInt32("zero"), 0u);
    EXPECT_EQ(object->UInt32("top"), 4294967295u);
    EXPECT_THROW(object->UInt32("negative"), InvalidArgumentFailure);
    EXPECT_THROW(object->UInt32("over"), InvalidArgumentFailure);
    EXPECT_THROW(object->UInt32("text"), InvalidArgumentFailure);
    EXPECT_EQ(object->UInt32("none"), std::nullopt);
    EXPECT_EQ(object->UInt32("absent"), std::nullopt);
    EXPECT_EQ(object->Boolean("yes"), true);
    EXPECT_EQ(object->Boolean("no"), false);
    EXPECT_THROW(object->Boolean("one"), InvalidArgumentFailure);
    EXPECT_THROW(object->Boolean("text"), InvalidArgumentFailure);
    EXPECT_EQ(object->Boolean("none"), std::nullopt);
}

}  // namespace
