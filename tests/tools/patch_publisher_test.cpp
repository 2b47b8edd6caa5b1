// The publisher's command line on real folders: a published patch is what the boot layer accepts, and
// everything the boot layer would refuse is refused at publishing time with nothing left behind.
#include "tools/patch_publisher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "patch/patch_policy.h"
#include "patch/patch_records.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Testing;
namespace fs = std::filesystem;

namespace {

// A file of the content folder: `size` bytes of a pattern (or the bytes given), a sparse file of
// `size` bytes (for sizes near the limits without writing them), or a symbolic link.
struct Entry {
    enum class Kind { File, Sparse, Link };
    std::string path;
    std::int64_t size = 10;
    Kind kind = Kind::File;
    std::optional<std::string> bytes = std::nullopt;
};

// A catalog with a location for each key given; a key that names a bundle ("x.bundle") gets a
// bundle location with that internal id and CRC.
struct CatalogLocation {
    std::string key;
    std::string internalId;
    std::uint32_t crc = 0;
};
std::string CatalogJson(const std::vector<CatalogLocation>& locations) {
    std::string out = R"({"format":1,"locations":[)";
    for (std::size_t i = 0; i < locations.size(); ++i) {
        const CatalogLocation& l = locations[i];
        out += i ? "," : "";
        out +=
            R"({"key":")" + l.key + R"(","internalId":")" + l.internalId + R"(","provider":"BundleProvider")";
        if (l.crc) out += R"(,"bundle":{"crc":)" + std::to_string(l.crc) + "}";
        out += "}";
    }
    return out + "]}";
}

// The CRC-32 of a file of the content folder as MakeContent writes it.
std::uint32_t CrcOf(const std::string& path, std::int64_t size = 10) {
    const std::string bytes = Pattern(static_cast<std::size_t>(size), static_cast<int>(path.size()));
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

const std::string PatchCatalog = CatalogJson({{"LoadingScene", "LoadingScene"}});

using Overrides = std::map<std::string, std::optional<std::string>>;  // none removes the option

class PublisherTest : public ::testing::Test {
protected:
    // The base content the patches are made for: a module and its metadata, and a built-in catalog
    // that checks no bundle's CRC.
    PublisherTest() {
        MakeBase();
        WriteFile(temp / "base/aa/catalog.json",
                  CatalogJson({{"Bundles/Scene", "{ContentFolder}/aa/scene.bundle"}}));
    }
    void MakeBase(std::int32_t patchId = 0) {
        PatchFixture base;
        base.patchId = patchId;
        base.hotAssemblies = {"code/Game.so"};
        base.aotMetadata = {"code/Game.meta"};
        base.files = {{"code/Game.so", "base module"}, {"code/Game.meta", "metadata"}};
        base.WriteBaseContent(temp / "base");
    }

    void MakeContent(const std::vector<Entry>& entries) {
        fs::create_directories(content);
        for (const Entry& entry : entries) {
            const std::string path = content + "/" + entry.path;
            fs::create_directories(fs::path(path).parent_path());
            if (entry.bytes) {
                WriteFile(path, *entry.bytes);
            } else if (entry.kind == Entry::Kind::File) {
                WriteFile(path,
                          Pattern(static_cast<std::size_t>(entry.size), static_cast<int>(entry.path.size())));
            } else if (entry.kind == Entry::Kind::Sparse) {
                WriteFile(path, "");
                fs::resize_file(path, static_cast<std::uintmax_t>(entry.size));
            } else {
                fs::create_symlink(temp / "elsewhere", path);
            }
        }
    }

    std::vector<std::string> Arguments(const Overrides& overrides = {}) const {
        std::vector<std::pair<std::string, std::string>> options = {
            {"content", content},
            {"patch-id", "5"},
            {"version-code", "1000"},
            {"channel", "internal-alpha"},
            {"key", QUILLFEN_TEST_KEY_PATH},
            {"base-url", "https://" QUILLFEN_ALLOWED_HOST_2 "/game/5"},
            {"base-manifest", baseManifest},
            {"hot-assembly", "code/Game.so"},
            {"out", out},
        };
        std::vector<std::string> arguments;
        for (auto [name, value] : options) {
            if (auto found = overrides.find(name); found != overrides.end()) {
                if (!found->second) continue;
                value = *found->second;
            }
            arguments.push_back("--" + name);
            arguments.push_back(value);
        }
        for (const auto& [name, value] : overrides) {
            bool listed = std::any_of(options.begin(), options.end(),
                                      [key = &name](const auto& o) { return o.first == *key; });
            if (!listed && value) {
                arguments.push_back(name.starts_with("-") ? name : "--" + name);
                arguments.push_back(*value);
            }
        }
        return arguments;
    }

    int Run(const std::vector<std::string>& arguments) {
        std::ostringstream output, errors;
        int code = Tools::PublishPatchCommand(arguments, output, errors);
        stdout_ = output.str();
        stderr_ = errors.str();
        return code;
    }

    // Everything in the output folder, hidden entries included.
    std::vector<std::string> Published() const {
        std::vector<std::string> names;
        if (fs::exists(out))
            for (const auto& entry : fs::recursive_directory_iterator(out))
                names.push_back(entry.path().lexically_relative(out).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder temp;
    std::string content = temp / "content";
    std::string out = temp / "published";
    std::string baseManifest = temp / "base/boot/base.json";
    std::string stdout_;
    std::string stderr_;
};

// A fresh RSA key in PEM form: a well-formed key that is not the build's.
std::string WriteOtherKey(const std::string& path) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = key && file && PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (file) std::fclose(file);
    EVP_PKEY_free(key);
    EXPECT_TRUE(written);
    return path;
}

TEST_F(PublisherTest, PublishesWhatTheBootLayerAccepts) {
    MakeContent({{"code/Game.so", 4000},
                 {"aa/scene.bundle", 30000},
                 {"aa/art/logo.bundle", 20000},
                 {"aa/catalog.json", 0, Entry::Kind::File, PatchCatalog}});
    ASSERT_EQ(Run(Arguments({{"aot-metadata", "code/Game.meta"}, {"catalog", "aa/catalog.json"}})), 0)
        << stderr_;
    const std::string total = std::to_string(54000 + PatchCatalog.size());
    EXPECT_NE(stdout_.find("published patch 5 (4 files, " + total + " bytes)"), std::string::npos) << stdout_;
    const std::vector<std::string> expected = {"5",
                                               "5/files",
                                               "5/files/aa",
                                               "5/files/aa/art",
                                               "5/files/aa/art/logo.bundle",
                                               "5/files/aa/catalog.json",
                                               "5/files/aa/scene.bundle",
                                               "5/files/code",
                                               "5/files/code/Game.so",
                                               "5/manifest.json",
                                               "5/manifest.sig",
                                               "5/offer.json"};
    EXPECT_EQ(Published(), expected);
    for (const char* path : {"code/Game.so", "aa/scene.bundle", "aa/art/logo.bundle"})
        EXPECT_EQ(ReadFile(out + "/5/files/" + path), ReadFile(content + "/" + path)) << path;

    // The offer passes the boot layer's own judgment, and the manifest files are its texts.
    auto offer = ReadRecord<PatchOffer>(ReadFile(out + "/5/offer.json"));
    std::shared_ptr<const PatchManifest> manifest;
    Text error;
    ASSERT_TRUE(PatchPolicy::TryAccept(offer, 1000, manifest, error)) << error.value_or("");
    EXPECT_EQ(offer->manifest, ReadFile(out + "/5/manifest.json"));
    EXPECT_EQ(offer->signature, ReadFile(out + "/5/manifest.sig"));
    EXPECT_EQ(manifest->aotMetadata, (TextList{{"code/Game.meta"}}));
    EXPECT_EQ(manifest->catalog, "aa/catalog.json");
    ASSERT_EQ(manifest->files->size(), 4u);
    EXPECT_EQ(manifest->files->at(0)->path, "aa/art/logo.bundle");
    EXPECT_EQ(manifest->files->at(0)->size, 20000);
    EXPECT_EQ(offer->urls->at(0)->url, "https://" QUILLFEN_ALLOWED_HOST_2 "/game/5/aa/art/logo.bundle");

    // A published patch is never changed: the same id again is refused and leaves the first alone.
    WriteFile(content + "/code/Game.so", "changed");
    EXPECT_EQ(Run(Arguments()), 1);
    EXPECT_NE(stderr_.find("patch 5 is already published"), std::string::npos) << stderr_;
    EXPECT_EQ(Published(), expected);
    EXPECT_EQ(ReadFile(out + "/5/files/code/Game.so"), Pattern(4000, 12));
}

TEST_F(PublisherTest, AModuleThatOnlyTheBaseHoldsIsPublishedWithANote) {
    MakeContent({{"aa/scene.bundle", 100}});
    ASSERT_EQ(Run(Arguments()), 0) << stderr_;
    EXPECT_NE(stderr_.find("note: hot code module \"code/Game.so\" is not in the patch"), std::string::npos);
}

// What the base content completes: files the patch does not carry but the base holds, and bundles the
// built-in catalog checks no CRC of, or a CRC that the patch's copy has.
TEST_F(PublisherTest, PublishesWhatTheBaseContentCompletes) {
    struct Case {
        std::string name;
        std::vector<Entry> files;
        Overrides overrides;
        std::string builtInCatalog;  // empty: the fixture's
    };
    const std::vector<Case> cases = {
        {"metadata that only the base holds", {{"code/Game.so"}}, {{"aot-metadata", "code/Game.meta"}}, ""},
        {"a bundle whose CRC the built-in catalog does not check",
         {{"code/Game.so"}, {"aa/scene.bundle"}},
         {},
         ""},
        {"a bundle whose copy has the CRC the built-in catalog checks",
         {{"code/Game.so"}, {"aa/scene.bundle"}},
         {},
         CatalogJson({{"Bundles/Scene", "{ContentFolder}/aa/scene.bundle", CrcOf("aa/scene.bundle")}})},
        {"a bundle below aa/, which is never put in place of a built-in one",
         {{"code/Game.so"}, {"aa/sub/scene.bundle"}},
         {},
         CatalogJson({{"Bundles/Scene", "{ContentFolder}/aa/scene.bundle", 1234}})},
        {"a built-in bundle whose name differs in case",
         {{"code/Game.so"}, {"aa/scene.bundle"}},
         {},
         CatalogJson({{"Bundles/Scene", "{ContentFolder}/aa/Scene.bundle", 1234}})},
        {"a checked bundle with a patch catalog, which takes the built-in one's place",
         {{"code/Game.so"}, {"aa/scene.bundle"}, {"aa/catalog.json", 0, Entry::Kind::File, PatchCatalog}},
         {{"catalog", "aa/catalog.json"}},
         CatalogJson({{"Bundles/Scene", "{ContentFolder}/aa/scene.bundle", 1234}})},
        {"no built-in catalog, and no bundle to check", {{"code/Game.so"}, {"aa/catalog.txt"}}, {}, "-"},
    };
    const std::string fixtureCatalog = ReadFile(temp / "base/aa/catalog.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(content);
        fs::remove_all(out);
        MakeContent(c.files);
        fs::remove(temp / "base/aa/catalog.json");
        if (c.builtInCatalog != "-")
            WriteFile(temp / "base/aa/catalog.json",
                      c.builtInCatalog.empty() ? fixtureCatalog : c.builtInCatalog);
        EXPECT_EQ(Run(Arguments(c.overrides)), 0) << stderr_;
        EXPECT_TRUE(fs::exists(out + "/5/offer.json"));
    }
}

// What every device would fail on although it accepts the patch, judged against the base content:
// each refusal says what to do instead, and leaves nothing behind.
TEST_F(PublisherTest, RefusesWhatEveryDeviceWouldFailOnAgainstTheBase) {
    struct Case {
        std::string name;
        std::vector<Entry> files;
        Overrides overrides;
        std::string builtInCatalog;  // empty: the fixture's; "-": none
        std::vector<std::string> message;
    };
    const Entry module{"code/Game.so"};
    const std::uint32_t otherCrc = CrcOf("aa/scene.bundle") ^ 1u;
    const std::vector<Case> cases = {
        {"a module that neither the patch nor the base holds",
         {module},
         {{"hot-assembly", "code/EmberGame.so"}},
         "",
         {"hot code module \"code/EmberGame.so\" is neither in the patch nor in the base content",
          "Put the file in the patch's content folder at that path, or name one that the base content holds "
          "(--hot-assembly)"}},
        {"metadata that neither holds",
         {module},
         {{"aot-metadata", "code/Other.meta"}},
         "",
         {"metadata file \"code/Other.meta\" is neither in the patch nor in the base content",
          "(--aot-metadata)"}},
        {"a module the base holds under another letter case",
         {{"aa/scene.bundle"}},
         {{"hot-assembly", "code/game.so"}},
         "",
         {"hot code module \"code/game.so\" is neither"}},
        {"a catalog the patch does not carry",
         {module},
         {{"catalog", "aa/catalog.json"}},
         "",
         {"the catalog \"aa/catalog.json\" is not among the patch's files",
          "Put the patch's catalog in the content folder at that path, or leave --catalog out"}},
        {"a patch catalog without the entry scene",
         {module, {"aa/catalog.json", 0, Entry::Kind::File, CatalogJson({{"Art/Banner", "Banner"}})}},
         {{"catalog", "aa/catalog.json"}},
         "",
         {"the patch catalog \"aa/catalog.json\" has no location with the key \"LoadingScene\"",
          "Add the entry scene's location (and its bundle's) to the patch catalog"}},
        {"a patch catalog that is not JSON",
         {module, {"aa/catalog.json", 0, Entry::Kind::File, "{\"format\":1,"}},
         {{"catalog", "aa/catalog.json"}},
         "",
         {"the patch catalog \"aa/catalog.json\" is not a catalog"}},
        {"a patch catalog without locations",
         {module, {"aa/catalog.json", 0, Entry::Kind::File, "{\"format\":1}"}},
         {{"catalog", "aa/catalog.json"}},
         "",
         {"the patch catalog \"aa/catalog.json\" is not a catalog (a JSON object with a \"locations\" list"}},
        {"a bundle that would fail the built-in catalog's CRC",
         {module, {"aa/scene.bundle"}},
         {},
         CatalogJson({{"Bundles/Scene", "{ContentFolder}/aa/scene.bundle", otherCrc}}),
         {"the patch carries \"aa/scene.bundle\" without a catalog of its own, and the built-in catalog "
          "checks that bundle (location \"Bundles/Scene\") against the CRC " +
              std::to_string(otherCrc) + ", which the patch's copy (CRC " +
              std::to_string(CrcOf("aa/scene.bundle")) + ") does not have",
          "Publish a patch catalog that names the bundle with its new CRC (--catalog), or give the bundle no "
          "CRC (0) in the built-in catalog"}},
        {"a checked bundle named with backslashes",
         {module, {"aa/scene.bundle"}},
         {},
         CatalogJson({{"Bundles/Scene", "{ContentFolder}\\\\aa\\\\scene.bundle", otherCrc}}),
         {"the patch carries \"aa/scene.bundle\" without a catalog of its own"}},
        {"bundles to check and no built-in catalog",
         {module, {"aa/scene.bundle"}},
         {},
         "-",
         {"cannot read the built-in catalog", "or publish a patch catalog (--catalog)"}},
        {"a built-in catalog that is not JSON",
         {module, {"aa/scene.bundle"}},
         {},
         "[",
         {"the built-in catalog", "is not a catalog"}},
        {"a base manifest that is not there",
         {module},
         {{"base-manifest", temp / "elsewhere/boot/base.json"}},
         "",
         {"cannot read the base manifest"}},
        {"a base manifest outside a base content's boot folder",
         {module},
         {{"base-manifest", temp / "base/base.json"}},
         "",
         {"is not a base content's \"boot/base.json\"", "(--base-manifest)"}},
        {"no base manifest", {module}, {{"base-manifest", std::nullopt}}, "", {"--base-manifest is missing"}},
    };
    const std::string fixtureCatalog = ReadFile(temp / "base/aa/catalog.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(content);
        MakeContent(c.files);
        fs::remove(temp / "base/aa/catalog.json");
        if (c.builtInCatalog != "-")
            WriteFile(temp / "base/aa/catalog.json",
                      c.builtInCatalog.empty() ? fixtureCatalog : c.builtInCatalog);
        EXPECT_NE(Run(Arguments(c.overrides)), 0);
        for (const std::string& part : c.message) EXPECT_NE(stderr_.find(part), std::string::npos) << stderr_;
        EXPECT_TRUE(stdout_.empty()) << stdout_;
        EXPECT_EQ(Published(), std::vector<std::string>{});
    }
}

TEST_F(PublisherTest, RefusesABaseManifestThatIsNoBaseContentDescription) {
    MakeContent({{"code/Game.so"}});
    MakeBase(3);  // a patch's manifest, not a base's
    EXPECT_EQ(Run(Arguments()), 1);
    EXPECT_NE(stderr_.find("is not a base content description the boot layer accepts"), std::string::npos)
        << stderr_;
    WriteFile(baseManifest, "{");
    EXPECT_EQ(Run(Arguments()), 1);
    EXPECT_NE(stderr_.find("is not valid JSON"), std::string::npos) << stderr_;
    EXPECT_EQ(Published(), std::vector<std::string>{});
}

// The library call names what its caller left out, as the command line does.
TEST_F(PublisherTest, TheLibraryCallRefusesARequestWithoutABaseManifest) {
    MakeContent({{"code/Game.so"}});
    Tools::PublishRequest request;
    request.contentFolder = content;
    request.patchId = 5;
    request.versionCode = 1000;
    request.channel = "internal-alpha";
    request.keyFile = QUILLFEN_TEST_KEY_PATH;
    request.baseUrl = "https://" QUILLFEN_ALLOWED_HOST_2 "/game/5";
    request.hotAssemblies = {"code/Game.so"};
    request.outputFolder = out;
    Tools::PublishedPatch published;
    std::string error;
    EXPECT_FALSE(Tools::TryPublishPatch(request, published, error));
    EXPECT_NE(error.find("no base manifest is given"), std::string::npos) << error;
    EXPECT_EQ(Published(), std::vector<std::string>{});
    request.baseManifest = baseManifest;
    EXPECT_TRUE(Tools::TryPublishPatch(request, published, error)) << error;
}

TEST_F(PublisherTest, RefusesWhatTheBootLayerWouldRefuseAndLeavesNothing) {
    const std::vector<Entry> good = {{"code/Game.so", 100}};
    std::vector<Entry> tooMany;
    for (int i = 0; i <= PatchPolicy::MaximumFiles; ++i) tooMany.push_back({"aa/f" + std::to_string(i), 1});
    const std::string otherKey = WriteOtherKey(temp / "other.pem");
    WriteFile(temp / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    const std::string notAKey = temp / "not-a-key.pem";
    using K = Entry::Kind;

    struct Case {
        std::string name;
        std::vector<Entry> files;
        Overrides overrides;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a blank in a path",
         {{"aa/my scene.bundle"}},
         {},
         1,
         "file path \"aa/my scene.bundle\" is not accepted"},
        {"a letter outside ASCII", {{"aa/cena\xC3\xA7\xC3\xA3o.bundle"}}, {}, 1, "is not accepted"},
        {"a backslash", {{"aa\\scene.bundle"}}, {}, 1, "is not accepted"},
        {"a path of 201 characters", {{"aa/" + std::string(198, 'x')}}, {}, 1, "is not accepted"},
        {"an empty file", {{"aa/empty.bundle", 0}}, {}, 1, "\"aa/empty.bundle\" is empty"},
        {"a file over 512 MiB",
         {{"aa/big.bundle", PatchPolicy::MaximumFileBytes + 1, K::Sparse}},
         {},
         1,
         "has 536870913 bytes; at most 536870912"},
        {"files over 1 GiB together",
         {{"aa/a.bundle", PatchPolicy::MaximumFileBytes, K::Sparse},
          {"aa/b.bundle", PatchPolicy::MaximumFileBytes, K::Sparse},
          {"aa/c.bundle", 1}},
         {},
         1,
         "more than 1073741824 bytes"},
        {"4097 files", tooMany, {}, 1, "the patch has 4097 files; at most 4096"},
        {"the manifest's own name", {{"manifest.json"}}, {}, 1, "keeps for its own manifest"},
        {"the signature's name in capitals", {{"MANIFEST.SIG"}}, {}, 1, "keeps for its own manifest"},
        {"a download's partial name",
         {{"aa/x.bundle"}, {"aa/x.bundle.part"}},
         {},
         1,
         "the name the download of \"aa/x.bundle\" uses"},
        {"paths that differ in case only",
         {{"aa/Scene.bundle"}, {"aa/scene.bundle"}},
         {},
         1,
         "only in letter case"},
        {"a symbolic link", {{"aa/link.bundle", 0, K::Link}}, {}, 1, "is a symbolic link"},
        {"another channel", good, {{"channel", "beta"}}, 1, "channel \"beta\" is not the one"},
        {"no hot code module", good, {{"hot-assembly", std::nullopt}}, 1, "at least one hot code module"},
        {"an unsafe module path", good, {{"hot-assembly", "../Game.so"}}, 1, "hot code module path"},
        {"an unsafe metadata path", good, {{"aot-metadata", "code//Game.meta"}}, 1, "metadata path"},
        {"an unsafe catalog path", good, {{"catalog", "/aa/catalog.json"}}, 1, "catalog path"},
        {"a plain-http base",
         good,
         {{"base-url", "http://" QUILLFEN_ALLOWED_HOST_1 "/p/"}},
         1,
         "base location"},
        {"a base on another host", good, {{"base-url", "https://cdn.example.test/p/"}}, 1, "base location"},
        {"a base on a sub-domain",
         good,
         {{"base-url", "https://x." QUILLFEN_ALLOWED_HOST_1 "/p/"}},
         1,
         "base location"},
        {"a base with a port",
         good,
         {{"base-url", "https://" QUILLFEN_ALLOWED_HOST_1 ":8443/p/"}},
         1,
         "base location"},
        {"a base with user information",
         good,
         {{"base-url", "https://me@" QUILLFEN_ALLOWED_HOST_1 "/p/"}},
         1,
         "base location"},
        {"a base with a query",
         good,
         {{"base-url", "https://" QUILLFEN_ALLOWED_HOST_1 "/p?v=1/"}},
         1,
         "base location"},
        {"another signing key", good, {{"key", otherKey}}, 1, "is not the patch-signing key of this build"},
        {"a key file that holds no key", good, {{"key", notAKey}}, 1, "is not an RSA private key"},
        {"a missing key file", good, {{"key", temp / "absent.pem"}}, 1, "cannot open the signing key"},
        {"a missing content folder", {}, {}, 1, "is not a folder"},
        {"patch id 0", good, {{"patch-id", "0"}}, 2, "--patch-id must be a whole number from 1"},
        {"a patch id with letters", good, {{"patch-id", "5a"}}, 2, "--patch-id must be"},
        {"a version code with letters", good, {{"version-code", "1e3"}}, 2, "--version-code must be"},
        {"no output folder", good, {{"out", std::nullopt}}, 2, "--out is missing"},
        {"an unknown option", good, {{"--sign-with", "x"}}, 2, "unknown argument \"--sign-with\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(content);
        if (!c.files.empty()) MakeContent(c.files);
        EXPECT_EQ(Run(Arguments(c.overrides)), c.code);
        EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
        EXPECT_TRUE(stdout_.empty()) << stdout_;
        EXPECT_EQ(Published(), std::vector<std::string>{});
    }
}

}  // namespace
