#include "patch/patch_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "patch/patch_signature_testing.h"
#include "platform/core/failure.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/signing.h"

using namespace Quillfen::Boot;
using Quillfen::Boot::Testing::FixtureFile;
using Quillfen::Boot::Testing::OfferJson;
using Quillfen::Boot::Testing::PatchFixture;
using Quillfen::Boot::Testing::UrlJson;

namespace {

const std::string Invalid = "A atualização recebida é inválida.";
const std::string OtherVersion = "A atualização foi feita para outra versão do aplicativo.";
const std::string BadSignature = "A atualização recebida não tem assinatura válida.";

constexpr std::int64_t Version = 1000;
constexpr std::int64_t MiB512 = 536870912;
const std::string Digest(64, 'a');
const std::string Host1 = QUILLFEN_ALLOWED_HOST_1;
const std::string Host2 = QUILLFEN_ALLOWED_HOST_2;

std::shared_ptr<PatchFile> File(Text path, std::int64_t size = 1, Text sha = Digest) {
    auto file = std::make_shared<PatchFile>();
    file->path = std::move(path);
    file->sha256 = std::move(sha);
    file->size = size;
    return file;
}

// The smallest manifest that passes: no files, one module, no metadata, no catalog.
std::shared_ptr<PatchManifest> Minimal() {
    auto manifest = std::make_shared<PatchManifest>();
    manifest->schemaVersion = 1;
    manifest->channel = "internal-alpha";
    manifest->baseVersionCode = Version;
    manifest->patchId = 3;
    manifest->hotAssemblies = std::vector<Text>{"code/Game.dll"};
    manifest->aotMetadata = std::vector<Text>{};
    manifest->files = std::vector<std::shared_ptr<const PatchFile>>{};
    return manifest;
}

// The refusal text, or none when the manifest passes.
std::optional<std::string> Judge(const std::shared_ptr<const PatchManifest>& manifest,
                                 std::int64_t version = Version) {
    std::optional<std::string> error = "stale";
    bool ok = PatchPolicy::TryValidateManifest(manifest, version, error);
    EXPECT_EQ(ok, !error.has_value());
    return error;
}

std::vector<std::shared_ptr<const PatchFile>> Files(int count, std::int64_t size = 1) {
    std::vector<std::shared_ptr<const PatchFile>> files;
    for (int i = 0; i < count; ++i) files.push_back(File("data/f" + std::to_string(i) + ".bin", size));
    return files;
}

TEST(PatchPolicyManifest, MinimalManifestPasses) {
    EXPECT_EQ(Judge(Minimal()), std::nullopt);
    auto withCatalog = Minimal();
    withCatalog->catalog = "";  // empty text is no catalog
    EXPECT_EQ(Judge(withCatalog), std::nullopt);
    withCatalog->catalog = "aa/catalog.json";
    withCatalog->aotMetadata = std::vector<Text>{"meta/System.dll"};
    withCatalog->files = std::vector<std::shared_ptr<const PatchFile>>{File("aa/catalog.json")};
    EXPECT_EQ(Judge(withCatalog), std::nullopt);
}

TEST(PatchPolicyManifest, EachTestRefusesWithItsText) {
    using Change = std::function<void(PatchManifest&)>;
    const std::pair<const char*, Change> invalid[] = {
        {"schema 2", [](PatchManifest& m) { m.schemaVersion = 2; }},
        {"schema 0", [](PatchManifest& m) { m.schemaVersion = 0; }},
        {"no channel", [](PatchManifest& m) { m.channel.reset(); }},
        {"channel case", [](PatchManifest& m) { m.channel = "Internal-alpha"; }},
        {"channel blank", [](PatchManifest& m) { m.channel = "internal-alpha "; }},
        {"patch id 0", [](PatchManifest& m) { m.patchId = 0; }},
        {"patch id -1", [](PatchManifest& m) { m.patchId = -1; }},
        {"no files", [](PatchManifest& m) { m.files.reset(); }},
        {"no modules", [](PatchManifest& m) { m.hotAssemblies.reset(); }},
        {"empty modules", [](PatchManifest& m) { m.hotAssemblies = std::vector<Text>{}; }},
        {"no metadata", [](PatchManifest& m) { m.aotMetadata.reset(); }},
        {"file none", [](PatchManifest& m) { m.files->push_back(nullptr); }},
        {"file path none", [](PatchManifest& m) { m.files->push_back(File(std::nullopt)); }},
        {"file path unsafe", [](PatchManifest& m) { m.files->push_back(File("../x")); }},
        {"file digest upper",
         [](PatchManifest& m) { m.files->push_back(File("x", 1, std::string(64, 'A'))); }},
        {"file digest none", [](PatchManifest& m) { m.files->push_back(File("x", 1, std::nullopt)); }},
        {"file size 0", [](PatchManifest& m) { m.files->push_back(File("x", 0)); }},
        {"file size -1", [](PatchManifest& m) { m.files->push_back(File("x", -1)); }},
        {"file over 512 MiB", [](PatchManifest& m) { m.files->push_back(File("x", MiB512 + 1)); }},
        {"duplicate in case",
         [](PatchManifest& m) {
             m.files->push_back(File("aa/Scene.bundle"));
             m.files->push_back(File("aa/scene.bundle"));
         }},
        {"exact duplicate",
         [](PatchManifest& m) {
             m.files->push_back(File("a"));
             m.files->push_back(File("a"));
         }},
        {"module none", [](PatchManifest& m) { m.hotAssemblies->push_back(std::nullopt); }},
        {"module empty", [](PatchManifest& m) { m.hotAssemblies->push_back(""); }},
        {"module unsafe", [](PatchManifest& m) { m.hotAssemblies->push_back("/abs.dll"); }},
        {"metadata unsafe", [](PatchManifest& m) { m.aotMetadata->push_back("a\\b.dll"); }},
        {"metadata none", [](PatchManifest& m) { m.aotMetadata->push_back(std::nullopt); }},
        {"catalog unsafe", [](PatchManifest& m) { m.catalog = "aa/../catalog.json"; }},
    };
    for (const auto& [what, change] : invalid) {
        auto manifest = Minimal();
        change(*manifest);
        EXPECT_EQ(Judge(manifest), Invalid) << what;
    }
    EXPECT_EQ(Judge(nullptr), Invalid);
}

TEST(PatchPolicyManifest, VersionTextComesAfterTheShapeTestsAndBeforeTheFileList) {
    auto other = Minimal();
    other->baseVersionCode = Version + 1;
    EXPECT_EQ(Judge(other), OtherVersion);
    // 64-bit version codes compare in full.
    auto wide = Minimal();
    wide->baseVersionCode = (std::int64_t{1} << 40) + Version;
    EXPECT_EQ(Judge(wide), OtherVersion);
    EXPECT_EQ(Judge(wide, (std::int64_t{1} << 40) + Version), std::nullopt);

    auto brokenFiles = Minimal();
    brokenFiles->baseVersionCode = Version + 1;
    brokenFiles->files->push_back(File("x", 0));
    brokenFiles->hotAssemblies->push_back("..");
    EXPECT_EQ(Judge(brokenFiles), OtherVersion);

    auto wrongSchema = Minimal();
    wrongSchema->baseVersionCode = Version + 1;
    wrongSchema->schemaVersion = 2;
    EXPECT_EQ(Judge(wrongSchema), Invalid);
}

TEST(PatchPolicyManifest, FileCountLimit) {
    auto atLimit = Minimal();
    atLimit->files = Files(PatchPolicy::MaximumFiles);
    EXPECT_EQ(Judge(atLimit), std::nullopt);
    auto overLimit = Minimal();
    overLimit->files = Files(PatchPolicy::MaximumFiles + 1);
    EXPECT_EQ(Judge(overLimit), Invalid);
}

TEST(PatchPolicyManifest, SizeLimits) {
    auto largest = Minimal();
    largest->files = Files(1, MiB512);
    EXPECT_EQ(Judge(largest), std::nullopt);

    auto twoLargest = Minimal();
    twoLargest->files = Files(2, MiB512);  // exactly 1 GiB together
    EXPECT_EQ(Judge(twoLargest), std::nullopt);

    auto third = Minimal();
    third->files = Files(2, MiB512);
    third->files->push_back(File("data/third.bin", 1));
    EXPECT_EQ(Judge(third), Invalid);
}

TEST(PatchPolicy, SafeRelativePaths) {
    const std::string allowed200 = std::string(100, 'a') + "/" + std::string(99, 'b');
    ASSERT_EQ(allowed200.size(), 200u);
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"aa/scene.bundle", true},
        {"Code-1/Game_2.dll", true},
        {"file", true},
        {"a/.../b", true},
        {".hidden/name.", true},
        {allowed200, true},
        {allowed200 + "b", false},  // 201 characters
        {std::string(201, 'a'), false},
        {std::nullopt, false},
        {"", false},
        {"/aa/x", false},
        {"aa/x/", false},
        {"aa//x", false},
        {"./x", false},
        {"aa/./x", false},
        {"../x", false},
        {"aa/..", false},
        {"aa\\x", false},
        {"aa/x y", false},
        {"c:/x", false},
        {"aa/%2e%2e", false},
        {"aa/caf\xc3\xa9", false},
        {"aa/x\n", false},
        {"~/x", false},
    };
    for (const auto& [path, safe] : cases)
        EXPECT_EQ(PatchPolicy::IsSafeRelativePath(path), safe) << path.value_or("<none>");
}

TEST(PatchPolicy, Sha256Texts) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::string(64, '0'), true},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", false},
        {std::string(63, 'a'), false},
        {std::string(65, 'a'), false},
        {std::string(63, 'a') + "g", false},
        {std::string(63, 'a') + " ", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [hash, ok] : cases)
        EXPECT_EQ(PatchPolicy::IsSha256(hash), ok) << hash.value_or("<none>");
}

TEST(PatchPolicy, AllowedLocations) {
    const std::string upper = [] {
        std::string h = Host1;
        for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return h;
    }();
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"https://" + Host1 + "/patches/7/aa/scene.bundle?sig=abc&exp=1", true},
        {"https://" + Host2 + "/x", true},
        {"https://" + Host1 + ":443/patches/7/x?y=1", true},
        {"HTTPS://" + upper + "/patches/7/x", true},
        {"https://" + Host1, true},
        {"https://" + Host1 + ":8443/x", false},
        {"https://" + Host1 + ":80/x", false},
        {"https://user@" + Host1 + "/x", false},
        {"https://user:pw@" + Host1 + "/x", false},
        {"https://@" + Host1 + "/x", false},
        {"https://" + Host1 + "/x#part", false},
        {"https://" + Host1 + "/x#", false},
        {"http://" + Host1 + "/x", false},
        {"ftp://" + Host1 + "/x", false},
        {"https://evil.test/" + Host1, false},
        {"https://evil.test/?h=" + Host1, false},
        {"https:/" + Host1 + "/x", false},
        {"https:///" + Host1 + "/x", false},
        {"//" + Host1 + "/x", false},
        {"/patches/7/x", false},
        {"https://" + Host1 + "/a b", false},
        {"https://" + Host1 + "\\@evil.test/x", false},
        {" https://" + Host1 + "/x", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [raw, ok] : cases)
        EXPECT_EQ(PatchPolicy::IsAllowedUrl(raw), ok) << raw.value_or("<none>");

    // Each host matches exactly: names that merely contain it are other hosts.
    for (const std::string& host : {Host1, Host2}) {
        const std::pair<std::string, bool> forms[] = {
            {host, true},
            {"cdn." + host, false},        // a sub-domain
            {"evil" + host, false},        // a longer name ending in it
            {host + ".", false},           // the trailing-dot form of the same name
            {host + ".evil.test", false},  // a name starting with it
            {host.substr(1), false},       // a shorter name it ends in
        };
        for (const auto& [form, ok] : forms)
            EXPECT_EQ(PatchPolicy::IsAllowedUrl("https://" + form + "/x"), ok) << form;
    }
}

// --- Offers ---

struct Verdict {
    bool accepted;
    std::shared_ptr<const PatchManifest> manifest;
    std::optional<std::string> error;
};

Verdict Accept(const std::shared_ptr<const PatchOffer>& offer, std::int64_t version = Version) {
    Verdict verdict;
    verdict.manifest = std::make_shared<PatchManifest>();  // stale values must be cleared
    verdict.error = "stale";
    verdict.accepted = PatchPolicy::TryAccept(offer, version, verdict.manifest, verdict.error);
    return verdict;
}

Verdict AcceptJson(const std::string& offerJson, std::int64_t version = Version) {
    return Accept(ReadRecord<PatchOffer>(offerJson), version);
}

PatchFixture TwoFiles() {
    PatchFixture fixture;
    fixture.patchId = 7;
    fixture.createdAtUtc = "\"quoted\" às 10h";  // escapes in the offer's string, undone once
    fixture.files = {FixtureFile{"aa/scene.bundle", "bundle bytes"}, FixtureFile{"code/Game.dll", "module"}};
    return fixture;
}

TEST(PatchPolicyOffer, SignedOfferIsAccepted) {
    PatchFixture fixture = TwoFiles();
    Verdict verdict = AcceptJson(fixture.OfferJson());
    ASSERT_TRUE(verdict.accepted) << verdict.error.value_or("");
    EXPECT_EQ(verdict.error, std::nullopt);
    ASSERT_NE(verdict.manifest, nullptr);
    EXPECT_EQ(verdict.manifest->patchId, 7);
    EXPECT_EQ(verdict.manifest->createdAtUtc, "\"quoted\" às 10h");
    ASSERT_EQ(verdict.manifest->files->size(), 2u);
    EXPECT_EQ(verdict.manifest->files->at(1)->path, "code/Game.dll");
}

TEST(PatchPolicyOffer, RefusalsGiveTheirTextAndNoManifest) {
    PatchFixture fixture = TwoFiles();
    const std::string manifest = fixture.ManifestJson();
    const std::string signature = fixture.Signature();
    const std::string bundle = UrlJson("aa/scene.bundle", fixture.UrlFor("aa/scene.bundle"));
    const std::string code = UrlJson("code/Game.dll", fixture.UrlFor("code/Game.dll"));
    const std::string urls = "[" + bundle + "," + code + "]";
    auto signedOffer = [](std::int32_t id, const std::string& text, const std::string& locations) {
        return OfferJson(id, text, Testing::SignBase64(text), locations);
    };
    PatchFixture otherVersion = fixture;
    otherVersion.baseVersionCode = Version + 1;
    PatchFixture otherId = fixture;
    otherId.patchId = 8;

    const std::tuple<const char*, std::string, std::string> cases[] = {
        {"patch id 0", OfferJson(0, manifest, signature, urls), Invalid},
        {"patch id -3", OfferJson(-3, manifest, signature, urls), Invalid},
        {"no manifest", "{\"patchId\":7,\"signature\":\"" + signature + "\"}", Invalid},
        {"empty manifest", OfferJson(7, "", signature, urls), Invalid},
        {"no signature", "{\"patchId\":7,\"manifest\":\"{}\"}", BadSignature},
        {"signature of other text", OfferJson(7, manifest, Testing::SignBase64(manifest + " "), urls),
         BadSignature},
        {"unsigned other version", OfferJson(7, otherVersion.ManifestJson(), signature, urls), BadSignature},
        {"signed malformed text", signedOffer(7, "{\"patchId\":", urls), Invalid},
        {"signed text not an object", signedOffer(7, "[1,2]", urls), Invalid},
        {"signed wrong type", signedOffer(7, "{\"patchId\":\"7\"}", urls), Invalid},
        {"signed other version", OfferJson(7, otherVersion.ManifestJson(), otherVersion.Signature(), urls),
         OtherVersion},
        {"manifest id differs", OfferJson(7, otherId.ManifestJson(), otherId.Signature(), urls), Invalid},
        {"no urls", OfferJson(7, manifest, signature, ""), Invalid},
        {"missing location", OfferJson(7, manifest, signature, "[" + bundle + "]"), Invalid},
        {"duplicate path", OfferJson(7, manifest, signature, "[" + bundle + "," + code + "," + bundle + "]"),
         Invalid},
        {"other host",
         OfferJson(7, manifest, signature,
                   "[" + bundle + "," + UrlJson("code/Game.dll", "https://evil.test/x") + "]"),
         Invalid},
        {"unlisted path on other host",
         OfferJson(7, manifest, signature,
                   "[" + bundle + "," + code + "," + UrlJson("extra", "https://evil.test/x") + "]"),
         Invalid},
        {"null entry", OfferJson(7, manifest, signature, "[" + bundle + "," + code + ",null]"), Invalid},
        {"entry without path",
         OfferJson(7, manifest, signature,
                   "[" + bundle + "," + code + ",{\"url\":\"" + fixture.UrlFor("x") + "\"}]"),
         Invalid},
        {"entry without url",
         OfferJson(7, manifest, signature, "[" + bundle + "," + code + ",{\"path\":\"x\"}]"), Invalid},
        {"location only in other case",
         OfferJson(7, manifest, signature,
                   "[" + bundle + "," + UrlJson("code/game.dll", fixture.UrlFor("code/game.dll")) + "]"),
         Invalid},
    };
    for (const auto& [what, offer, text] : cases) {
        Verdict verdict = AcceptJson(offer);
        EXPECT_FALSE(verdict.accepted) << what;
        EXPECT_EQ(verdict.error, text) << what;
        EXPECT_EQ(verdict.manifest, nullptr) << what;
    }
    Verdict none = Accept(nullptr);
    EXPECT_FALSE(none.accepted);
    EXPECT_EQ(none.error, Invalid);
    EXPECT_EQ(none.manifest, nullptr);
}

TEST(PatchPolicyOffer, LocationTableAcceptsWhatTheRulesAllow) {
    PatchFixture fixture = TwoFiles();
    const std::string manifest = fixture.ManifestJson();
    const std::string signature = fixture.Signature();
    const std::string bundle = UrlJson("aa/scene.bundle", fixture.UrlFor("aa/scene.bundle"));
    const std::string code = UrlJson("code/Game.dll", "https://" + Host2 + "/code/Game.dll?v=7");
    const std::pair<const char*, std::string> cases[] = {
        {"unlisted path on an allowed host",
         "[" + bundle + "," + code + "," + UrlJson("extra", fixture.UrlFor("extra")) + "]"},
        {"paths differing in case are distinct",
         "[" + bundle + "," + code + "," + UrlJson("code/game.dll", fixture.UrlFor("code/game.dll")) + "]"},
        {"any order", "[" + code + "," + bundle + "]"},
    };
    for (const auto& [what, urls] : cases) {
        Verdict verdict = AcceptJson(OfferJson(7, manifest, signature, urls));
        EXPECT_TRUE(verdict.accepted) << what << ": " << verdict.error.value_or("");
        EXPECT_NE(verdict.manifest, nullptr) << what;
    }

    // A patch without files needs no locations, with or without "urls".
    PatchFixture empty;
    empty.patchId = 2;
    EXPECT_TRUE(AcceptJson(OfferJson(2, empty.ManifestJson(), empty.Signature(), "")).accepted);
    EXPECT_TRUE(AcceptJson(OfferJson(2, empty.ManifestJson(), empty.Signature(), "[]")).accepted);
}

TEST(PatchPolicyOffer, ShortSigningKeyIsNotTurnedIntoARefusal) {
    Testing::SigningKey shortKey = Testing::SigningKey::Generate(1024);
    Testing::ScopedPatchSigningKey key(shortKey.ModulusBase64(), shortKey.ExponentBase64());
    PatchFixture fixture = TwoFiles();
    auto offer = ReadRecord<PatchOffer>(fixture.OfferJson());
    std::shared_ptr<const PatchManifest> manifest;
    std::optional<std::string> error;
    EXPECT_THROW(PatchPolicy::TryAccept(offer, Version, manifest, error), Platform::InvalidOperationFailure);
}

}  // namespace
