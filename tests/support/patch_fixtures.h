// Signed patches for tests, made from a small description: the manifest text, the offer of a status
// response, and the patch folder as the store keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quillfen::Boot::Testing {

struct FixtureFile {
    std::string path;
    std::string bytes;
    // Written in place of the values computed from `bytes` when set (to describe a file that is
    // never written, or to break its entry).
    std::optional<std::string> sha256 = std::nullopt;
    std::optional<std::int64_t> size = std::nullopt;
};

struct PatchFixture {
    std::int32_t patchId = 1;
    std::int64_t baseVersionCode = 1000;
    std::int32_t schemaVersion = 1;
    std::string channel = "internal-alpha";
    std::string createdAtUtc = "2024-01-01T00:00:00Z";
    std::vector<std::string> hotAssemblies = {"code/Game.dll"};
    std::vector<std::string> aotMetadata = {};
    std::string catalog;  // empty: no catalog key at all
    std::vector<FixtureFile> files;

    // The manifest's JSON text, keys in field order.
    std::string ManifestJson() const;
    // Standard Base64 of the development key's signature over ManifestJson().
    std::string Signature() const;
    // The location of a file on the first allowed host: https://<host>/patches/<id>/<path>.
    std::string UrlFor(const std::string& path) const;
    // An offer object {"patchId","manifest","signature","urls"} with one location per file.
    std::string OfferJson() const;
    // A whole status response: {"result":{"patch":<offer>}}.
    std::string StatusResponseJson() const;
    // Writes the patch folder as the downloader leaves it: the files, "manifest.sig" and
    // "manifest.json" (the folder is created when needed).
    void WriteFolder(const std::string& folder) const;
    // Writes a base content folder from a fixture that describes one (patch id 0): the files under
    // "boot/" and "boot/base.json"; the built-in catalog is left to the caller. Gives the path of
    // "boot/base.json".
    std::string WriteBaseContent(const std::string& folder) const;
};

// The host and the path of the build's status address, as the loopback server serves it.
std::string StatusHost();
std::string StatusPath();

// `size` bytes of a pattern that changes with `seed`, for file contents.
std::string Pattern(std::size_t size, int seed);

// The offer JSON for explicit parts (for offers that break a rule on purpose). `urls` is the JSON
// array text, or empty for no "urls" key.
std::string OfferJson(std::int32_t patchId, const std::string& manifest, const std::string& signature,
                      const std::string& urls);

// A "urls" entry {"path":...,"url":...}.
std::string UrlJson(const std::string& path, const std::string& url);

}  // namespace Quillfen::Boot::Testing
