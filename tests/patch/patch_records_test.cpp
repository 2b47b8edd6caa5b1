#include "patch/patch_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "platform/core/failure.h"

using namespace Quillfen::Boot;
using Quillfen::Boot::Platform::InvalidArgumentFailure;

namespace {

// Reads `text` as every record type; each must fail with the reader's invalid-argument failure and
// nothing else.
void ExpectInvalidForEveryRecord(const std::string& text) {
    EXPECT_THROW(ReadRecord<PatchFile>(text), InvalidArgumentFailure) << text;
    EXPECT_THROW(ReadRecord<PatchManifest>(text), InvalidArgumentFailure) << text;
    EXPECT_THROW(ReadRecord<PatchFileUrl>(text), InvalidArgumentFailure) << text;
    EXPECT_THROW(ReadRecord<PatchOffer>(text), InvalidArgumentFailure) << text;
    EXPECT_THROW(ReadRecord<PatchStatusResult>(text), InvalidArgumentFailure) << text;
    EXPECT_THROW(ReadRecord<PatchStatusEnvelope>(text), InvalidArgumentFailure) << text;
}

TEST(PatchRecords, EmptyTextGivesNoRecord) {
    EXPECT_EQ(ReadRecord<PatchFile>(""), nullptr);
    EXPECT_EQ(ReadRecord<PatchManifest>(""), nullptr);
    EXPECT_EQ(ReadRecord<PatchFileUrl>(""), nullptr);
    EXPECT_EQ(ReadRecord<PatchOffer>(""), nullptr);
    EXPECT_EQ(ReadRecord<PatchStatusResult>(""), nullptr);
    EXPECT_EQ(ReadRecord<PatchStatusEnvelope>(""), nullptr);
}

TEST(PatchRecords, MalformedOrNonObjectTextIsInvalid) {
    const std::string cases[] = {
        " ",  // white space is not the empty text
        "{",
        "not json",
        "{\"patchId\":}",
        "{} {}",
        "{\"a\":1,}",
        "{\"channel\":\"\xC3\"}",     // ill-formed UTF-8
        "{\"channel\":\"\\ud800\"}",  // a lone surrogate escape
        "[]",
        "[{}]",
        "1",
        "\"text\"",
        "null",
        "true",
    };
    for (const auto& text : cases) ExpectInvalidForEveryRecord(text);
}

TEST(PatchRecords, AbsentAndNullFieldsKeepTheirZeroValue) {
    for (const std::string text :
         {"{}",
          "{\"schemaVersion\":null,\"channel\":null,\"baseVersionCode\":null,\"patchId\":null,"
          "\"createdAtUtc\":null,\"hotAssemblies\":null,\"aotMetadata\":null,\"catalog\":null,\"files\":"
          "null}"}) {
        auto manifest = ReadRecord<PatchManifest>(text);
        ASSERT_NE(manifest, nullptr);
        EXPECT_EQ(manifest->schemaVersion, 0);
        EXPECT_EQ(manifest->channel, std::nullopt);
        EXPECT_EQ(manifest->baseVersionCode, 0);
        EXPECT_EQ(manifest->patchId, 0);
        EXPECT_EQ(manifest->createdAtUtc, std::nullopt);
        EXPECT_EQ(manifest->hotAssemblies, std::nullopt);  // not turned into an empty list
        EXPECT_EQ(manifest->aotMetadata, std::nullopt);
        EXPECT_EQ(manifest->catalog, std::nullopt);
        EXPECT_EQ(manifest->files, std::nullopt);
    }
    auto offer =
        ReadRecord<PatchOffer>("{\"patchId\":null,\"manifest\":null,\"signature\":null,\"urls\":null}");
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->patchId, 0);
    EXPECT_EQ(offer->manifest, std::nullopt);
    EXPECT_EQ(offer->signature, std::nullopt);
    EXPECT_EQ(offer->urls, std::nullopt);

    // No offer: "patch" absent or null; no result: "result" absent or null.
    for (const char* text : {"{}", "{\"patch\":null}"})
        EXPECT_EQ(ReadRecord<PatchStatusResult>(text)->patch, nullptr);
    for (const char* text : {"{}", "{\"result\":null}"})
        EXPECT_EQ(ReadRecord<PatchStatusEnvelope>(text)->result, nullptr);
}

TEST(PatchRecords, ListsKeepNoneEmptyAndEntriesApart) {
    auto manifest = ReadRecord<PatchManifest>(
        "{\"hotAssemblies\":[],\"aotMetadata\":[null,\"meta/"
        "A.dll\",\"\"],\"catalog\":\"\",\"createdAtUtc\":\"\","
        "\"files\":[null,{},{\"path\":\"aa/x.bundle\",\"sha256\":\"ab\",\"size\":12}]}");
    ASSERT_NE(manifest, nullptr);
    ASSERT_TRUE(manifest->hotAssemblies);
    EXPECT_TRUE(manifest->hotAssemblies->empty());
    ASSERT_EQ(manifest->aotMetadata->size(), 3u);
    EXPECT_EQ(manifest->aotMetadata->at(0), std::nullopt);
    EXPECT_EQ(manifest->aotMetadata->at(1), "meta/A.dll");
    EXPECT_EQ(manifest->aotMetadata->at(2), "");
    EXPECT_EQ(manifest->catalog, "");  // kept as empty text; the policy treats it like none
    EXPECT_EQ(manifest->createdAtUtc, "");
    ASSERT_EQ(manifest->files->size(), 3u);
    EXPECT_EQ(manifest->files->at(0), nullptr);
    ASSERT_NE(manifest->files->at(1), nullptr);
    EXPECT_EQ(manifest->files->at(1)->path, std::nullopt);
    EXPECT_EQ(manifest->files->at(1)->size, 0);
    EXPECT_EQ(manifest->files->at(2)->path, "aa/x.bundle");
    EXPECT_EQ(manifest->files->at(2)->sha256, "ab");
    EXPECT_EQ(manifest->files->at(2)->size, 12);

    auto offer = ReadRecord<PatchOffer>("{\"urls\":[null,{\"path\":\"p\"},{\"url\":\"u\"}]}");
    ASSERT_EQ(offer->urls->size(), 3u);
    EXPECT_EQ(offer->urls->at(0), nullptr);
    EXPECT_EQ(offer->urls->at(1)->path, "p");
    EXPECT_EQ(offer->urls->at(1)->url, std::nullopt);
    EXPECT_EQ(offer->urls->at(2)->url, "u");
}

TEST(PatchRecords, UnknownKeysAreIgnoredWhateverTheirValue) {
    const std::string plain =
        "{\"schemaVersion\":1,\"channel\":\"internal-alpha\",\"patchId\":4,\"hotAssemblies\":[\"a.dll\"]}";
    const std::string noisy =
        "{\"extra\":{\"deep\":[1,2,{\"x\":null}]},\"schemaVersion\":1,\"Channel\":5,\"channel\":\"internal-"
        "alpha\","
        "\"patchId\":4,\"n\":1.5,\"big\":123456789012345678901234567890,\"s\":\"x\",\"hotAssemblies\":[\"a."
        "dll\"],"
        "\"t\":true,\"z\":null}";
    auto a = ReadRecord<PatchManifest>(plain);
    auto b = ReadRecord<PatchManifest>(noisy);
    EXPECT_EQ(b->schemaVersion, a->schemaVersion);
    EXPECT_EQ(b->channel, a->channel);
    EXPECT_EQ(b->patchId, a->patchId);
    EXPECT_EQ(b->hotAssemblies, a->hotAssemblies);
    EXPECT_EQ(b->files, std::nullopt);
    // Key names match exactly: "Channel" is another key.
    EXPECT_EQ(ReadRecord<PatchManifest>("{\"Channel\":\"internal-alpha\"}")->channel, std::nullopt);
    // A whole offer nested under an unknown key of a status response is not read.
    EXPECT_EQ(ReadRecord<PatchStatusResult>("{\"offer\":{\"patchId\":3}}")->patch, nullptr);
}

TEST(PatchRecords, DeeplyNestedUnknownValueIsSafe) {
    const std::size_t depth = 100000;
    std::string text = "{\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"patchId\":2}";
    std::shared_ptr<const PatchManifest> manifest;
    try {
        manifest = ReadRecord<PatchManifest>(text);
    } catch (const InvalidArgumentFailure&) {
        return;  // refusing it is as good as ignoring it
    }
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->patchId, 2);
}

TEST(PatchRecords, OfferManifestIsUnescapedOnce) {
    // The JSON string holds escaped quotation marks, an escaped backslash followed by "n", an
    // escaped line break and a \u escape.
    auto offer = ReadRecord<PatchOffer>(
        "{\"patchId\":7,\"manifest\":\"{\\\"channel\\\":\\\"a\\\\\\\\nb\\\",\\n\\\"createdAtUtc\\\":"
        "\\\"\\u00e9\\\"}\","
        "\"signature\":\"QUJD\\/+==\"}");
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->patchId, 7);
    EXPECT_EQ(offer->manifest, "{\"channel\":\"a\\\\nb\",\n\"createdAtUtc\":\"\xC3\xA9\"}");
    EXPECT_EQ(offer->signature, "QUJD/+==");
    // The unescaped text reads as a manifest of its own, with its own escapes undone then.
    auto manifest = ReadRecord<PatchManifest>(*offer->manifest);
    EXPECT_EQ(manifest->channel, "a\\nb");
    EXPECT_EQ(manifest->createdAtUtc, "\xC3\xA9");
}

TEST(PatchRecords, SixtyFourBitFieldsReadExactly) {
    // 2^53 + 1 does not survive a trip through a double.
    auto manifest = ReadRecord<PatchManifest>(
        "{\"baseVersionCode\":9007199254740993,\"files\":["
        "{\"size\":5000000000},{\"size\":9223372036854775807},"
        "{\"size\":-9223372036854775808}]}");
    EXPECT_EQ(manifest->baseVersionCode, 9007199254740993LL);
    EXPECT_EQ(manifest->files->at(0)->size, 5000000000LL);
    EXPECT_EQ(manifest->files->at(1)->size, INT64_MAX);
    EXPECT_EQ(manifest->files->at(2)->size, INT64_MIN);
    EXPECT_EQ(ReadRecord<PatchManifest>("{\"patchId\":2147483647}")->patchId, INT32_MAX);
    EXPECT_EQ(ReadRecord<PatchManifest>("{\"patchId\":-2147483648}")->patchId, INT32_MIN);
}

TEST(PatchRecords, DuplicateKeyKeepsItsLastValue) {
    EXPECT_EQ(ReadRecord<PatchManifest>("{\"patchId\":1,\"patchId\":2}")->patchId, 2);
}

TEST(PatchRecords, ValuesNoCallerReliesOnAreInvalidNeverWrong) {
    using Reader = std::function<void(const std::string&)>;
    const Reader manifest = [](const std::string& t) { ReadRecord<PatchManifest>(t); };
    const Reader offer = [](const std::string& t) { ReadRecord<PatchOffer>(t); };
    const Reader result = [](const std::string& t) { ReadRecord<PatchStatusResult>(t); };
    const Reader envelope = [](const std::string& t) { ReadRecord<PatchStatusEnvelope>(t); };
    const std::pair<Reader, std::string> cases[] = {
        // Wrong JSON type.
        {manifest, "{\"schemaVersion\":\"1\"}"},
        {manifest, "{\"schemaVersion\":true}"},
        {manifest, "{\"schemaVersion\":[1]}"},
        {manifest, "{\"channel\":5}"},
        {manifest, "{\"channel\":{}}"},
        {manifest, "{\"channel\":false}"},
        {manifest, "{\"hotAssemblies\":\"a.dll\"}"},
        {manifest, "{\"hotAssemblies\":[1]}"},
        {manifest, "{\"hotAssemblies\":[[\"a\"]]}"},
        {manifest, "{\"aotMetadata\":{}}"},
        {manifest, "{\"files\":{}}"},
        {manifest, "{\"files\":[1]}"},
        {manifest, "{\"files\":[\"a\"]}"},
        {manifest, "{\"files\":[{\"size\":\"1\"}]}"},
        {manifest, "{\"files\":[{\"path\":1}]}"},
        {offer, "{\"patchId\":\"7\"}"},
        {offer, "{\"manifest\":{\"patchId\":7}}"},
        {offer, "{\"urls\":{}}"},
        {offer, "{\"urls\":[{\"url\":[]}]}"},
        {result, "{\"patch\":[]}"},
        {result, "{\"patch\":\"x\"}"},
        {envelope, "{\"result\":1}"},
        {envelope, "{\"result\":{\"patch\":true}}"},
        {envelope, "{\"result\":{\"patch\":{\"patchId\":1.5}}}"},
        // Out of range for the field's width (a silent narrowing would give 1).
        {manifest, "{\"patchId\":4294967297}"},
        {manifest, "{\"schemaVersion\":2147483648}"},
        {manifest, "{\"schemaVersion\":-2147483649}"},
        {offer, "{\"patchId\":4294967297}"},
        {manifest, "{\"baseVersionCode\":9223372036854775808}"},
        {manifest, "{\"baseVersionCode\":-9223372036854775809}"},
        {manifest, "{\"files\":[{\"size\":18446744073709551616}]}"},
        // Fractions and other non-integers where an integer is asked for.
        {manifest, "{\"schemaVersion\":1.9}"},
        {manifest, "{\"schemaVersion\":1.0}"},
        {manifest, "{\"schemaVersion\":1e0}"},
        {manifest, "{\"baseVersionCode\":1000.5}"},
        {manifest, "{\"files\":[{\"size\":1e3}]}"},
    };
    for (const auto& [read, text] : cases) EXPECT_THROW(read(text), InvalidArgumentFailure) << text;
}

}  // namespace
