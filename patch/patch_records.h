// The plain JSON records in which content descriptions and update offers travel. None is a value for
// every text, array, array entry and nested record. The JSON reader makes them from text; once made
// they are never changed and are shared by reference among their holders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillfen::Boot {

using Text = std::optional<std::string>;
using TextList = std::optional<std::vector<Text>>;

// One file of a patch.
struct PatchFile {
    Text path;
    Text sha256;
    std::int64_t size = 0;
};

// One content description: the base's "base.json" and every patch's "manifest.json" alike.
struct PatchManifest {
    std::int32_t schemaVersion = 0;
    Text channel;
    std::int64_t baseVersionCode = 0;
    std::int32_t patchId = 0;
    Text createdAtUtc;
    TextList hotAssemblies;
    TextList aotMetadata;
    Text catalog;
    std::optional<std::vector<std::shared_ptr<const PatchFile>>> files;
};

// The download location of one file of an offered patch.
struct PatchFileUrl {
    Text path;
    Text url;
};

// An update offer: the `patch` of a status response.
struct PatchOffer {
    std::int32_t patchId = 0;
    Text manifest;   // the manifest's JSON text, exactly what the signature covers
    Text signature;  // Base64 of the RSA signature over the manifest's UTF-8 bytes
    std::optional<std::vector<std::shared_ptr<const PatchFileUrl>>> urls;
};

// The `result` object of a status response.
struct PatchStatusResult {
    std::shared_ptr<const PatchOffer> patch;
};

// The whole status response.
struct PatchStatusEnvelope {
    std::shared_ptr<const PatchStatusResult> result;
};

// Reads one record from JSON text: an empty text gives none; malformed text (and a value the record
// cannot hold) raises InvalidArgumentFailure. See platform/core/json.h for the rules.
template <class Record>
std::shared_ptr<const Record> ReadRecord(std::string_view text);

template <>
std::shared_ptr<const PatchFile> ReadRecord<PatchFile>(std::string_view text);
template <>
std::shared_ptr<const PatchManifest> ReadRecord<PatchManifest>(std::string_view text);
template <>
std::shared_ptr<const PatchFileUrl> ReadRecord<PatchFileUrl>(std::string_view text);
template <>
std::shared_ptr<const PatchOffer> ReadRecord<PatchOffer>(std::string_view text);
template <>
std::shared_ptr<const PatchStatusResult> ReadRecord<PatchStatusResult>(std::string_view text);
template <>
std::shared_ptr<const PatchStatusEnvelope> ReadRecord<PatchStatusEnvelope>(std::string_view text);

}  // namespace Quillfen::Boot
