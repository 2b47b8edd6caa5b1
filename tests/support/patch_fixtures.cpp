#include "tests/support/patch_fixtures.h"

#include "build_settings.h"
#include "platform/core/json.h"
#include "platform/core/sha256.h"
#include "tests/support/signing.h"
#include "tests/support/temp_folder.h"

namespace Quillfen::Boot::Testing {

using Platform::JsonQuote;

namespace {

std::string TextArray(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + JsonQuote(texts[i]);
    return out + "]";
}

}  // namespace

std::string PatchFixture::ManifestJson() const {
    std::string out =
        "{\"schemaVersion\":" + std::to_string(schemaVersion) + ",\"channel\":" + JsonQuote(channel) +
        ",\"baseVersionCode\":" + std::to_string(baseVersionCode) +
        ",\"patchId\":" + std::to_string(patchId) + ",\"createdAtUtc\":" + JsonQuote(createdAtUtc) +
        ",\"hotAssemblies\":" + TextArray(hotAssemblies) + ",\"aotMetadata\":" + TextArray(aotMetadata);
    if (!catalog.empty()) out += ",\"catalog\":" + JsonQuote(catalog);
    out += ",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FixtureFile& file = files[i];
        std::string sha = file.sha256 ? *file.sha256 : Platform::LowerHex(Platform::Sha256(file.bytes));
        std::int64_t size = file.size ? *file.size : static_cast<std::int64_t>(file.bytes.size());
        out += (i ? "," : "");
        out += "{\"path\":" + JsonQuote(file.path) + ",\"sha256\":" + JsonQuote(sha) +
               ",\"size\":" + std::to_string(size) + "}";
    }
    return out + "]}";
}

std::string PatchFixture::Signature() const {
    return SignBase64(ManifestJson());
}

std::string PatchFixture::UrlFor(const std::string& path) const {
    return "https://" QUILLFEN_ALLOWED_HOST_1 "/patches/" + std::to_string(patchId) + "/" + path;
}

std::string PatchFixture::OfferJson() const {
    std::string urls = "[";
    for (std::size_t i = 0; i < files.size(); ++i)
        urls += (i ? "," : "") + UrlJson(files[i].path, UrlFor(files[i].path));
    urls += "]";
    return Testing::OfferJson(patchId, ManifestJson(), Signature(), urls);
}

std::string PatchFixture::StatusResponseJson() const {
    return "{\"result\":{\"patch\":" + OfferJson() + "}}";
}

void PatchFixture::WriteFolder(const std::string& folder) const {
    for (const FixtureFile& file : files) WriteFile(folder + "/" + file.path, file.bytes);
    WriteFile(folder + "/manifest.sig", Signature());
    WriteFile(folder + "/manifest.json", ManifestJson());
}

std::string PatchFixture::WriteBaseContent(const std::string& folder) const {
    for (const FixtureFile& file : files) WriteFile(folder + "/boot/" + file.path, file.bytes);
    WriteFile(folder + "/boot/base.json", ManifestJson());
    return folder + "/boot/base.json";
}

std::string OfferJson(std::int32_t patchId, const std::string& manifest, const std::string& signature,
                      const std::string& urls) {
    std::string out = "{\"patchId\":" + std::to_string(patchId) + ",\"manifest\":" + JsonQuote(manifest) +
                      ",\"signature\":" + JsonQuote(signature);
    if (!urls.empty()) out += ",\"urls\":" + urls;
    return out + "}";
}

std::string UrlJson(const std::string& path, const std::string& url) {
    return "{\"path\":" + JsonQuote(path) + ",\"url\":" + JsonQuote(url) + "}";
}

std::string StatusHost() {
    const std::string url = QUILLFEN_STATUS_URL;
    std::size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}

std::string StatusPath() {
    const std::string url = QUILLFEN_STATUS_URL;
    return url.substr(url.find('/', url.find("://") + 3));
}

std::string Pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 977 + seed * 7) & 0xFF);
    return bytes;
}

}  // namespace Quillfen::Boot::Testing
