#include "tools/patch_publisher.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <system_error>

#include "build_settings.h"
#include "patch/boot_config.h"
#include "patch/patch_downloader.h"
#include "patch/patch_policy.h"
#include "patch/patch_records.h"
#include "patch/patch_set.h"
#include "patch/patch_signature.h"
#include "platform/content/content_system.h"
#include "platform/core/failure.h"
#include "platform/core/json.h"
#include "platform/core/text.h"
#include "platform/system/files.h"
#include "tools/command_line.h"

namespace Quillfen::Boot::Tools {

namespace fs = std::filesystem;
using Platform::Files;
using Platform::JsonQuote;
using Platform::PathJoin;

namespace {

constexpr std::string_view FilesFolder = "files";
constexpr std::string_view OfferName = "offer.json";

// A refusal, carried to TryPublishPatch's caller as its text.
struct Refusal {
    std::string text;
};

[[noreturn]] void Refuse(std::string text) {
    throw Refusal{std::move(text)};
}

struct SourceFile {
    std::string path;  // relative, "/"-separated
    fs::path source;
    std::int64_t size = 0;
    std::string sha256;  // of the published copy
};

const std::string PathRules =
    "paths are at most 200 characters of ASCII letters, digits, \"-\", \".\" and \"_\" between single "
    "\"/\", with no \".\" or \"..\" segment";

void CheckRequest(const PublishRequest& request) {
    if (request.patchId < 1) Refuse("the patch id must be 1 or more");
    if (request.channel != BootConfig::Channel)
        Refuse("channel \"" + request.channel + "\" is not the one this build's boot layer accepts (\"" +
               std::string(BootConfig::Channel) + "\")");
    if (request.hotAssemblies.empty()) Refuse("a patch names at least one hot code module (--hot-assembly)");
    for (const std::string& path : request.hotAssemblies)
        if (!PatchPolicy::IsSafeRelativePath(path))
            Refuse("hot code module path \"" + path + "\" is not accepted: " + PathRules);
    for (const std::string& path : request.aotMetadata)
        if (!PatchPolicy::IsSafeRelativePath(path))
            Refuse("metadata path \"" + path + "\" is not accepted: " + PathRules);
    if (request.catalog && !request.catalog->empty() && !PatchPolicy::IsSafeRelativePath(*request.catalog))
        Refuse("catalog path \"" + *request.catalog + "\" is not accepted: " + PathRules);
    // A query or fragment in the base would swallow the file paths appended to it.
    if (request.baseUrl.find_first_of("?#") != std::string::npos ||
        !PatchPolicy::IsAllowedUrl(request.baseUrl))
        Refuse("base location \"" + request.baseUrl +
               "\" is not accepted: it must be an https location on the default port, without user "
               "information, query or fragment, on " QUILLFEN_ALLOWED_HOST_1 " or " QUILLFEN_ALLOWED_HOST_2);
}

// Every file below the content folder, sorted by path, judged by the rules the boot layer applies to a
// manifest's files before anything is copied.
std::vector<SourceFile> CollectFiles(const fs::path& folder) {
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) Refuse("content folder " + folder.string() + " is not a folder");
    std::vector<SourceFile> files;
    for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        const fs::directory_entry& entry = *it;
        std::string path = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_symlink()) Refuse("\"" + path + "\" is a symbolic link; publish the file itself");
        if (entry.is_directory()) continue;
        if (!entry.is_regular_file()) Refuse("\"" + path + "\" is not a regular file");
        if (!PatchPolicy::IsSafeRelativePath(path))
            Refuse("file path \"" + path + "\" is not accepted: " + PathRules);
        files.push_back({path, entry.path(), static_cast<std::int64_t>(entry.file_size()), {}});
    }
    if (failure) Refuse("cannot read the content folder " + folder.string() + ": " + failure.message());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

// The limits of the manifest policy, and the names that the downloader keeps for its own files
// (PatchDownloader::FindReservedName). Names meet with ASCII case ignored, as they would on a file
// system that ignores case.
void CheckFiles(const std::vector<SourceFile>& files) {
    if (files.size() > static_cast<std::size_t>(PatchPolicy::MaximumFiles))
        Refuse("the patch has " + std::to_string(files.size()) + " files; at most " +
               std::to_string(PatchPolicy::MaximumFiles) + " are accepted");
    std::set<std::string> folded;
    std::int64_t total = 0;
    for (const SourceFile& file : files) {
        if (file.size < 1)
            Refuse("\"" + file.path + "\" is empty; every file of a patch has at least one byte");
        if (file.size > PatchPolicy::MaximumFileBytes)
            Refuse("\"" + file.path + "\" has " + std::to_string(file.size) + " bytes; at most " +
                   std::to_string(PatchPolicy::MaximumFileBytes) + " are accepted");
        total += file.size;
        if (total > PatchPolicy::MaximumPatchBytes)
            Refuse("the files come to more than " + std::to_string(PatchPolicy::MaximumPatchBytes) +
                   " bytes, the most a patch may hold");
        if (!folded.insert(Platform::AsciiLower(file.path)).second)
            Refuse("\"" + file.path + "\" differs from another file's path only in letter case");
    }
    std::vector<std::string> paths;
    for (const SourceFile& file : files) paths.push_back(file.path);
    if (auto reserved = PatchDownloader::FindReservedName(paths)) {
        const std::string& path = reserved->path;
        if (reserved->use == PatchDownloader::ReservedName::Use::Manifest)
            Refuse("\"" + path + "\" is a name the patch folder keeps for its own manifest");
        Refuse("\"" + path + std::string(PatchDownloader::PartialSuffix) +
               "\" is the name the download of \"" + path + "\" uses while it runs");
    }
}

// The base content the patch is made for, where a device finds its parts.
struct BaseContent {
    fs::path bootFolder;  // the base files, "<content folder>/boot"
    fs::path catalog;     // the built-in catalog, "<content folder>/aa/catalog.json"
};

const SourceFile* FindFile(const std::vector<SourceFile>& files, std::string_view path) {
    for (const SourceFile& file : files)
        if (file.path == path) return &file;
    return nullptr;
}

// Reads the base manifest and accepts it as the boot layer's base read does
// (PatchSet::BaseManifestProblem): a content description of schema 1 with patch id 0 and both lists.
BaseContent ReadBase(const std::string& manifestPath) {
    if (manifestPath.empty())
        Refuse(
            "no base manifest is given: name the base content's boot/base.json of the app version the "
            "patch is made for (--base-manifest)");
    const fs::path path(manifestPath);
    if (path.filename() != PatchSet::BaseManifestName ||
        path.parent_path().filename() != PatchSet::BaseFolder)
        Refuse("the base manifest \"" + manifestPath + "\" is not a base content's \"" +
               std::string(PatchSet::BaseFolder) + "/" + std::string(PatchSet::BaseManifestName) +
               "\": give the one inside the content folder of the app version the patch is made for "
               "(--base-manifest)");
    std::shared_ptr<const PatchManifest> manifest;
    try {
        manifest = ReadRecord<PatchManifest>(Platform::DecodeUtf8(Files().ReadAll(path.string())));
    } catch (const Platform::InvalidArgumentFailure& failure) {
        Refuse("the base manifest " + manifestPath + " is not valid JSON: " + failure.what());
    } catch (const Platform::Failure& failure) {
        Refuse("cannot read the base manifest " + manifestPath + ": " + failure.what() +
               "; give the base content's boot/base.json (--base-manifest)");
    }
    if (const std::optional<std::string> problem = PatchSet::BaseManifestProblem(manifest.get()))
        Refuse("the base manifest " + manifestPath +
               " is not a base content description the boot layer accepts: " + *problem);
    const fs::path boot = path.parent_path();
    return {boot, boot.parent_path() / std::string(Platform::ContentSystem::BuiltInCatalogPath)};
}

// Every hot code module and metadata file the patch names must be readable on a device: carried by
// the patch, or else read from the base content.
void CheckHotCode(const PublishRequest& request, const std::vector<SourceFile>& files,
                  const BaseContent& base, PublishedPatch& published) {
    auto check = [&](const std::string& path, const std::string& what, const std::string& option) {
        if (FindFile(files, path)) return false;
        std::error_code failure;
        if (fs::is_regular_file(base.bootFolder / path, failure)) return true;
        Refuse(what + " \"" + path + "\" is neither in the patch nor in the base content (" +
               (base.bootFolder / path).string() +
               " is not there): every device would fail to boot the patch. Put the file in the patch's "
               "content folder at that path, or name one that the base content holds (" +
               option + ")");
    };
    for (const std::string& module : request.hotAssemblies)
        if (check(module, "hot code module", "--hot-assembly"))
            published.warnings.push_back("hot code module \"" + module +
                                         "\" is not in the patch: the base content's copy is loaded");
    for (const std::string& metadata : request.aotMetadata)
        check(metadata, "metadata file", "--aot-metadata");
}

// A catalog's location records; none when the text is no catalog. The records are read as far as the
// checks need them, not judged as the content system judges them: a game's own asset types, which
// its modules register, are unknown here.
std::optional<std::vector<Platform::JsonObject>> CatalogLocations(const std::string& text) {
    std::optional<Platform::JsonObject> document = Platform::ParseJsonObject(text);
    if (!document) return std::nullopt;
    auto records = document->ObjectArray("locations");
    if (!records) return std::nullopt;
    std::vector<Platform::JsonObject> locations;
    for (const auto& record : *records)
        if (record) locations.push_back(*record);
    return locations;
}

// A patch catalog replaces the built-in one, so the entry scene is found through it or not at all.
void CheckEntryScene(const SourceFile& catalog) {
    const std::string key(BootConfig::EntrySceneKey);
    try {
        auto locations = CatalogLocations(Platform::DecodeUtf8(Files().ReadAll(catalog.source.string())));
        if (!locations)
            Refuse("the patch catalog \"" + catalog.path +
                   "\" is not a catalog (a JSON object with a \"locations\" list; docs/content-formats.md)");
        for (const Platform::JsonObject& location : *locations)
            if (location.Text("key") == key) return;
    } catch (const Platform::InvalidArgumentFailure& failure) {
        Refuse("the patch catalog \"" + catalog.path + "\" is not a catalog: " + failure.what());
    }
    Refuse("the patch catalog \"" + catalog.path + "\" has no location with the key \"" + key +
           "\": it replaces the built-in catalog, so no device would find the entry scene. Add the entry "
           "scene's location (and its bundle's) to the patch catalog");
}

// The CRC-32 of a whole file, as the content system checks a bundle's.
std::uint32_t FileCrc(const fs::path& path) {
    try {
        auto input = Files().OpenRead(path.string());
        std::vector<char> buffer(1 << 16);
        uLong crc = crc32_z(0L, Z_NULL, 0);
        while (std::size_t got = input->Read(buffer.data(), buffer.size()))
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), got);
        return static_cast<std::uint32_t>(crc);
    } catch (const Platform::Failure& failure) {
        Refuse("cannot read " + path.string() + ": " + failure.what());
    }
}

bool EndsWithBundle(std::string_view id) {
    constexpr std::string_view suffix = ".bundle";
    return id.size() >= suffix.size() && Platform::AsciiLower(id.substr(id.size() - suffix.size())) == suffix;
}

// Without a catalog of its own, a patch's bundles directly under "aa" are loaded through the built-in
// catalog's locations for their names (boot/content_catalog.h), CRC included.
void CheckBundleCrcs(const std::vector<SourceFile>& files, const BaseContent& base) {
    const std::string prefix = std::string(PatchSet::BundleFolder) + "/";
    std::map<std::string, const SourceFile*, std::less<>> direct;  // by file name
    for (const SourceFile& file : files)
        if (file.path.starts_with(prefix) && file.path.ends_with(".bundle") &&
            file.path.find('/', prefix.size()) == std::string::npos)
            direct.emplace(file.path.substr(prefix.size()), &file);
    if (direct.empty()) return;

    const std::string catalogPath = base.catalog.string();
    std::optional<std::vector<Platform::JsonObject>> locations;
    try {
        locations = CatalogLocations(Platform::DecodeUtf8(Files().ReadAll(catalogPath)));
        if (!locations) Refuse("the built-in catalog " + catalogPath + " is not a catalog");
        for (const Platform::JsonObject& location : *locations) {
            const std::string id = location.Text("internalId").value_or("");
            const auto bundle = location.Object("bundle");
            const std::uint32_t expected = bundle ? bundle->UInt32("crc").value_or(0) : 0;
            if (expected == 0 || !EndsWithBundle(id)) continue;
            const std::size_t separator = id.find_last_of("/\\");
            const std::string name = separator == std::string::npos ? id : id.substr(separator + 1);
            auto carried = direct.find(name);
            if (carried == direct.end()) continue;
            const std::uint32_t actual = FileCrc(carried->second->source);
            if (actual == expected) continue;
            Refuse(
                "the patch carries \"" + carried->second->path +
                "\" without a catalog of its own, and the built-in catalog checks that bundle (location \"" +
                location.Text("key").value_or("") + "\") against the CRC " + std::to_string(expected) +
                ", which the patch's copy (CRC " + std::to_string(actual) +
                ") does not have: it would fail that check on every device. Publish a patch catalog "
                "that names the bundle with its new CRC (--catalog), or give the bundle no CRC (0) in "
                "the built-in catalog");
        }
    } catch (const Platform::InvalidArgumentFailure& failure) {
        Refuse("the built-in catalog " + catalogPath + " is not a catalog: " + failure.what());
    } catch (const Platform::Failure& failure) {
        Refuse("cannot read the built-in catalog " + catalogPath +
               " to check the bundles the patch carries: " + failure.what() +
               "; give the base manifest of a content folder that holds " +
               std::string(Platform::ContentSystem::BuiltInCatalogPath) +
               ", or publish a patch catalog (--catalog)");
    }
}

// What every device would fail on after accepting the patch, judged against the base content.
void CheckAgainstBase(const PublishRequest& request, const std::vector<SourceFile>& files,
                      PublishedPatch& published) {
    const BaseContent base = ReadBase(request.baseManifest);
    CheckHotCode(request, files, base, published);
    if (request.catalog && !request.catalog->empty()) {
        const SourceFile* catalog = FindFile(files, *request.catalog);
        if (!catalog)
            Refuse("the catalog \"" + *request.catalog +
                   "\" is not among the patch's files: a device would keep the built-in catalog. Put the "
                   "patch's catalog in the content folder at that path, or leave --catalog out");
        CheckEntryScene(*catalog);
    } else {
        CheckBundleCrcs(files, base);
    }
}

std::string TextArray(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + JsonQuote(texts[i]);
    return out + "]";
}

std::string UtcNow() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The manifest text, keys in the manifest's field order; no catalog key when there is none.
std::string ManifestJson(const PublishRequest& request, const std::vector<SourceFile>& files) {
    std::string out = "{\"schemaVersion\":" + std::to_string(PatchPolicy::SchemaVersion) +
                      ",\"channel\":" + JsonQuote(request.channel) +
                      ",\"baseVersionCode\":" + std::to_string(request.versionCode) +
                      ",\"patchId\":" + std::to_string(request.patchId) +
                      ",\"createdAtUtc\":" + JsonQuote(UtcNow()) +
                      ",\"hotAssemblies\":" + TextArray(request.hotAssemblies) +
                      ",\"aotMetadata\":" + TextArray(request.aotMetadata);
    if (request.catalog && !request.catalog->empty()) out += ",\"catalog\":" + JsonQuote(*request.catalog);
    out += ",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i)
        out += (i ? "," : "") + Platform::JsonWriter()
                                    .Text("path", files[i].path)
                                    .Text("sha256", files[i].sha256)
                                    .Integer("size", files[i].size)
                                    .Finish();
    return out + "]}";
}

std::string OfferJson(const PublishRequest& request, const std::string& manifest,
                      const std::string& signature, const std::vector<SourceFile>& files) {
    std::string urls = "[";
    for (std::size_t i = 0; i < files.size(); ++i)
        urls += (i ? "," : "") + Platform::JsonWriter()
                                     .Text("path", files[i].path)
                                     .Text("url", request.baseUrl + files[i].path)
                                     .Finish();
    urls += "]";
    return "{\"patchId\":" + std::to_string(request.patchId) + ",\"manifest\":" + JsonQuote(manifest) +
           ",\"signature\":" + JsonQuote(signature) + ",\"urls\":" + urls + "}";
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Gives no pass phrase: a key protected by one is refused rather than asked for on the terminal.
int NoPassPhrase(char*, int, int, void*) {
    return 0;
}

// RSASSA-PKCS1-v1_5 with SHA-256 over the manifest's bytes, as standard Base64 on one line.
std::string Sign(const std::string& keyFile, const std::string& text) {
    std::FILE* file = std::fopen(keyFile.c_str(), "rb");
    if (!file) Refuse("cannot open the signing key " + keyFile);
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PrivateKey(file, nullptr, NoPassPhrase, nullptr));
    std::fclose(file);
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA"))
        Refuse("the signing key " + keyFile + " is not an RSA private key in PEM form without a pass phrase");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* keyContext = nullptr;
    std::size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    bool ok = context &&
              EVP_DigestSignInit(context.get(), &keyContext, EVP_sha256(), nullptr, key.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1 &&
              EVP_DigestSign(context.get(), nullptr, &length, data, text.size()) == 1;
    std::vector<unsigned char> signature(length);
    ok = ok && EVP_DigestSign(context.get(), signature.data(), &length, data, text.size()) == 1;
    if (!ok) Refuse("signing with " + keyFile + " failed");
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');  // the encoder ends with a NUL
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), signature.data(),
                                  static_cast<int>(length));
    base64.resize(static_cast<std::size_t>(written));
    return base64;
}

void WriteWhole(const std::string& path, std::string_view bytes) {
    auto output = Files().Create(path);
    output->Write(bytes);
    output->Flush();
    output->Close();
}

// Copies the files into the assembly folder and takes each one's size and digest from its copy, so the
// manifest describes exactly the bytes that are published even if a source changes meanwhile.
void CopyFiles(std::vector<SourceFile>& files, const std::string& assembly) {
    std::set<std::string> folders;
    for (SourceFile& file : files) {
        std::string target = PathJoin(PathJoin(assembly, FilesFolder), file.path);
        std::string folder = fs::path(target).parent_path().string();
        Files().CreateDirectories(folder);
        Files().Copy(file.source.string(), target);
        file.size = static_cast<std::int64_t>(Files().Length(target));
        file.sha256 = PatchSet::HashFileHex(target);
        for (fs::path up = folder; up.string().size() > assembly.size(); up = up.parent_path())
            folders.insert(up.string());
    }
    for (const std::string& folder : folders) Files().SyncDirectory(folder);
}

void Publish(PublishRequest request, PublishedPatch& published) {
    if (!request.baseUrl.ends_with('/')) request.baseUrl += '/';
    CheckRequest(request);
    std::vector<SourceFile> files = CollectFiles(request.contentFolder);
    CheckFiles(files);
    CheckAgainstBase(request, files, published);

    const std::string target = PathJoin(request.outputFolder, std::to_string(request.patchId));
    std::error_code failure;
    if (fs::exists(target, failure))
        Refuse("patch " + std::to_string(request.patchId) + " is already published in " + target +
               "; a published patch is never changed, so give the new one another id");
    Files().CreateDirectories(request.outputFolder);
    const std::string assembly =
        PathJoin(request.outputFolder,
                 "." + std::to_string(request.patchId) + ".publishing-" + std::to_string(::getpid()));
    if (Files().IsDirectory(assembly)) Files().DeleteRecursive(assembly);  // left by a run that was killed
    struct Cleanup {
        std::string folder;
        bool keep = false;
        ~Cleanup() {
            if (keep) return;
            try {
                Files().DeleteRecursive(folder);
            } catch (...) {
            }
        }
    } cleanup{assembly};
    Files().CreateDirectories(PathJoin(assembly, FilesFolder));
    CopyFiles(files, assembly);

    const std::string manifest = ManifestJson(request, files);
    const std::string signature = Sign(request.keyFile, manifest);
    if (!PatchSignature::Verify(manifest, signature))
        Refuse("the key " + request.keyFile +
               " is not the patch-signing key of this build (QUILLFEN_SIGNING_MODULUS_BASE64): the boot "
               "layer would refuse its signature");
    const std::string offer = OfferJson(request, manifest, signature, files);

    // The boot layer's own judgment of the offer, as a device would make it: it must agree with the
    // checks above, and stops a publication if it does not.
    std::shared_ptr<const PatchManifest> accepted;
    std::optional<std::string> refusal;
    if (!PatchPolicy::TryAccept(ReadRecord<PatchOffer>(offer), request.versionCode, accepted, refusal))
        Refuse("the boot layer would refuse this patch: " + refusal.value_or(""));

    WriteWhole(PathJoin(assembly, PatchSet::ManifestName), manifest);
    WriteWhole(PathJoin(assembly, PatchSet::SignatureName), signature);
    WriteWhole(PathJoin(assembly, OfferName), offer);
    Files().SyncDirectory(assembly);
    // One rename puts the whole patch in place; a service never sees half a patch.
    if (::rename(assembly.c_str(), target.c_str()) != 0)
        Platform::RaiseErrno(errno, "cannot move into " + target);
    cleanup.keep = true;
    Files().SyncDirectory(request.outputFolder);

    published.folder = target;
    published.fileCount = files.size();
    published.totalBytes = 0;
    for (const SourceFile& file : files) published.totalBytes += file.size;
}

}  // namespace

bool TryPublishPatch(const PublishRequest& request, PublishedPatch& published, std::string& error) {
    published = PublishedPatch{};
    error.clear();
    try {
        Publish(request, published);
        return true;
    } catch (const Refusal& refusal) {
        error = refusal.text;
    } catch (const Platform::Failure& failure) {
        error = failure.what();
    } catch (const fs::filesystem_error& failure) {
        error = failure.what();
    }
    published = PublishedPatch{};
    return false;
}

namespace {

const char* const PublishUsage =
    "usage: quillfen-publish-patch --content DIR --patch-id N --version-code N --channel NAME\n"
    "           --key KEY.pem --base-url URL --base-manifest CONTENT/boot/base.json\n"
    "           --hot-assembly PATH... [--aot-metadata PATH...] [--catalog PATH] --out DIR\n"
    "\n"
    "Publishes the files below --content as patch N for app version --version-code: writes DIR/N/ with\n"
    "files/ (upload it to --base-url), manifest.json, manifest.sig (signed with the RSA key in KEY.pem)\n"
    "and offer.json (what the status service answers with). Paths of --hot-assembly, --aot-metadata and\n"
    "--catalog are relative to the patch, as in the manifest; the first two may repeat. --base-manifest\n"
    "is the base manifest in the content folder of the app version the patch is made for. The patch is\n"
    "refused when the boot layer of this build would refuse it, and when every device would fail on it\n"
    "against that base content.\n";

}  // namespace

int PublishPatchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::string error;
    auto line = CommandLine::Parse(arguments,
                                   {"content", "patch-id", "version-code", "channel", "key", "base-url",
                                    "base-manifest", "catalog", "out"},
                                   {"hot-assembly", "aot-metadata"}, error);
    if (line && line->WantsHelp()) {
        out << PublishUsage;
        return 0;
    }
    PublishRequest request;
    if (line) {
        for (const char* name :
             {"content", "patch-id", "version-code", "channel", "key", "base-url", "base-manifest", "out"})
            if (!line->Value(name)) {
                error = std::string("--") + name + " is missing";
                break;
            }
    }
    if (line && error.empty()) {
        auto patchId =
            ParseWholeNumber(*line->Value("patch-id"), 1, std::numeric_limits<std::int32_t>::max());
        auto versionCode =
            ParseWholeNumber(*line->Value("version-code"), std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max());
        if (!patchId)
            error = "--patch-id must be a whole number from 1 to 2147483647";
        else if (!versionCode)
            error = "--version-code must be a whole number (64-bit)";
        else {
            request.contentFolder = *line->Value("content");
            request.patchId = static_cast<std::int32_t>(*patchId);
            request.versionCode = *versionCode;
            request.channel = *line->Value("channel");
            request.keyFile = *line->Value("key");
            request.baseUrl = *line->Value("base-url");
            request.hotAssemblies = line->Values("hot-assembly");
            request.aotMetadata = line->Values("aot-metadata");
            request.catalog = line->Value("catalog");
            request.baseManifest = *line->Value("base-manifest");
            request.outputFolder = *line->Value("out");
        }
    }
    if (!error.empty()) {
        err << "quillfen-publish-patch: " << error << "\n\n" << PublishUsage;
        return 2;
    }
    PublishedPatch published;
    if (!TryPublishPatch(request, published, error)) {
        err << "quillfen-publish-patch: " << error << "\n";
        return 1;
    }
    for (const std::string& warning : published.warnings)
        err << "quillfen-publish-patch: note: " << warning << "\n";
    out << "published patch " << request.patchId << " (" << published.fileCount << " files, "
        << published.totalBytes << " bytes) in " << published.folder << "\n";
    return 0;
}

}  // namespace Quillfen::Boot::Tools
