#include "platform/content/asset_types.h"

#include <gtest/gtest.h>

#include "platform/core/failure.h"

using namespace Quillfen::Boot::Platform;

namespace {

TEST(AssetTypes, DerivedTypesAreTheirBasesAndCollectionsOnlyThemselves) {
    const AssetType& weapon = AssetTypes::Register("Test.Weapon", AssetTypes::Text());
    const AssetType& sword = AssetTypes::Register("Test.Sword", weapon);
    EXPECT_TRUE(sword.IsA(sword));
    EXPECT_TRUE(sword.IsA(weapon));
    EXPECT_TRUE(sword.IsA(AssetTypes::Text()));
    EXPECT_TRUE(sword.IsA(AssetTypes::Object()));
    EXPECT_FALSE(weapon.IsA(sword));
    EXPECT_FALSE(sword.IsA(AssetTypes::Texture()));

    const AssetType& swords = AssetTypes::ArrayOf(sword);
    EXPECT_EQ(&swords, &AssetTypes::ArrayOf(sword)) << "made once";
    EXPECT_EQ(swords.FullName(), "Test.Sword[]");
    EXPECT_EQ(AssetTypes::ListOf(sword).FullName(), "List<Test.Sword>");
    EXPECT_TRUE(swords.IsArray());
    EXPECT_TRUE(AssetTypes::ListOf(sword).IsList());
    EXPECT_EQ(swords.Element(), &sword);
    EXPECT_FALSE(swords.IsA(AssetTypes::Object()));
    EXPECT_FALSE(swords.IsA(AssetTypes::ArrayOf(weapon)));
    EXPECT_EQ(AssetTypes::Find("Test.Sword"), &sword);
    EXPECT_EQ(AssetTypes::Find("Test.Sword[]"), nullptr) << "collections are not looked up by name";
    EXPECT_FALSE(weapon.CanDecode()) << "no decoder given";
}

TEST(AssetTypes, RegistrationRules) {
    const AssetType& first = AssetTypes::Register("Test.Shield", AssetTypes::Object());
    EXPECT_EQ(&AssetTypes::Register("Test.Shield", AssetTypes::Object()), &first) << "same base again";
    EXPECT_THROW(AssetTypes::Register("Test.Shield", AssetTypes::Text()), InvalidOperationFailure);
    for (const char* bad : {"", "A[]", "List<A>", "Two words", "A]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(AssetTypes::Register(bad, AssetTypes::Object()), InvalidArgumentFailure);
    }
    EXPECT_THROW(AssetTypes::Register("Test.FromArray", AssetTypes::ArrayOf(AssetTypes::Text())),
                 InvalidArgumentFailure);
}

TEST(AssetTypes, ConversionKeepsTheObjectsOfTheElementTypeInOrder) {
    auto a = std::make_shared<TextAsset>("a", AssetTypes::Text(), "1");
    auto b = std::make_shared<LoadedAsset>("b", AssetTypes::Object());
    auto c = std::make_shared<TextAsset>("c", AssetTypes::Text(), "3");
    const auto& texts = AssetTypes::ArrayOf(AssetTypes::Text());
    auto converted = ConvertToCollection(std::vector<std::shared_ptr<LoadedAsset>>{a, b, c}, texts);
    ASSERT_TRUE(converted);
    EXPECT_EQ(&converted->Type(), &texts);
    EXPECT_EQ(converted->Items(), (std::vector<std::shared_ptr<LoadedAsset>>{a, c}));
    EXPECT_TRUE(ConvertToCollection(std::vector<std::shared_ptr<LoadedAsset>>{}, texts)) << "empty, not none";
    EXPECT_FALSE(ConvertToCollection(std::nullopt, texts)) << "no asset at all";
    EXPECT_FALSE(ConvertToCollection(std::vector<std::shared_ptr<LoadedAsset>>{a}, AssetTypes::Text()));
}

TEST(AssetTypes, SubObjectKeys) {
    struct Case {
        const char* id;
        bool splits;
        const char* mainKey;
        const char* subObject;
    };
    for (const Case& c :
         {Case{"Atlas[Star]", true, "Atlas", "Star"},
          Case{"ui/atlas.png[icon 1]", true, "ui/atlas.png", "icon 1"}, Case{"A[b][c]", true, "A", "b][c"},
          Case{"Atlas", false, "", ""}, Case{"Atlas[]", false, "", ""}, Case{"[Star]", false, "", ""},
          Case{"Atlas[Star", false, "", ""}, Case{"AtlasStar]", false, "", ""}}) {
        SCOPED_TRACE(c.id);
        std::string mainKey, subObject;
        EXPECT_EQ(SplitSubObjectKey(c.id, mainKey, subObject), c.splits);
        if (c.splits) {
            EXPECT_EQ(mainKey, c.mainKey);
            EXPECT_EQ(subObject, c.subObject);
        }
    }
}

TEST(AssetTypes, DestroyingAnObjectFreesItAndItNoLongerExists) {
    auto text = std::make_shared<TextAsset>("t", AssetTypes::Text(), "payload");
    EXPECT_TRUE(ObjectExists(text.get()));
    text->Destroy();
    EXPECT_FALSE(ObjectExists(text.get()));
    EXPECT_EQ(text->Content(), "");
    EXPECT_FALSE(ObjectExists(static_cast<Resource*>(nullptr)));
}

}  // namespace
