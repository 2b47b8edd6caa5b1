#include "patch/patch_records.h"

#include "platform/core/json.h"

namespace Quillfen::Boot {

using Platform::JsonObject;

namespace {

template <class T>
void Assign(T& field, std::optional<T> value) {
    if (value) field = std::move(*value);
}

template <class Record>
std::shared_ptr<const Record> Make(const JsonObject& json);

template <class Record>
std::optional<std::vector<std::shared_ptr<const Record>>> MakeList(
    const std::optional<std::vector<std::optional<JsonObject>>>& objects) {
    if (!objects) return std::nullopt;
    std::vector<std::shared_ptr<const Record>> records;
    records.reserve(objects->size());
    for (const auto& entry : *objects) records.push_back(entry ? Make<Record>(*entry) : nullptr);
    return records;
}

template <class Record>
std::shared_ptr<const Record> MakeNested(const std::optional<JsonObject>& json) {
    return json ? Make<Record>(*json) : nullptr;
}

template <>
std::shared_ptr<const PatchFile> Make<PatchFile>(const JsonObject& json) {
    auto record = std::make_shared<PatchFile>();
    record->path = json.Text("path");
    record->sha256 = json.Text("sha256");
    Assign(record->size, json.Int64("size"));
    return record;
}

template <>
std::shared_ptr<const PatchManifest> Make<PatchManifest>(const JsonObject& json) {
    auto record = std::make_shared<PatchManifest>();
    Assign(record->schemaVersion, json.Int32("schemaVersion"));
    record->channel = json.Text("channel");
    Assign(record->baseVersionCode, json.Int64("baseVersionCode"));
    Assign(record->patchId, json.Int32("patchId"));
    record->createdAtUtc = json.Text("createdAtUtc");
    record->hotAssemblies = json.TextArray("hotAssemblies");
    record->aotMetadata = json.TextArray("aotMetadata");
    record->catalog = json.Text("catalog");
    record->files = MakeList<PatchFile>(json.ObjectArray("files"));
    return record;
}

template <>
std::shared_ptr<const PatchFileUrl> Make<PatchFileUrl>(const JsonObject& json) {
    auto record = std::make_shared<PatchFileUrl>();
    record->path = json.Text("path");
    record->url = json.Text("url");
    return record;
}

template <>
std::shared_ptr<const PatchOffer> Make<PatchOffer>(const JsonObject& json) {
    auto record = std::make_shared<PatchOffer>();
    Assign(record->patchId, json.Int32("patchId"));
    record->manifest = json.Text("manifest");
    record->signature = json.Text("signature");
    record->urls = MakeList<PatchFileUrl>(json.ObjectArray("urls"));
    return record;
}

template <>
std::shared_ptr<const PatchStatusResult> Make<PatchStatusResult>(const JsonObject& json) {
    auto record = std::make_shared<PatchStatusResult>();
    record->patch = MakeNested<PatchOffer>(json.Object("patch"));
    return record;
}

template <>
std::shared_ptr<const PatchStatusEnvelope> Make<PatchStatusEnvelope>(const JsonObject& json) {
    auto record = std::make_shared<PatchStatusEnvelope>();
    record->result = MakeNested<PatchStatusResult>(json.Object("result"));
    return record;
}

template <class Record>
std::shared_ptr<const Record> ReadWith(std::string_view text) {
    auto json = Platform::ParseJsonObject(text);
    return json ? Make<Record>(*json) : nullptr;
}

}  // namespace

template <>
std::shared_ptr<const PatchFile> ReadRecord<PatchFile>(std::string_view t) {
    return ReadWith<PatchFile>(t);
}
template <>
std::shared_ptr<const PatchManifest> ReadRecord<PatchManifest>(std::string_view t) {
    return ReadWith<PatchManifest>(t);
}
template <>
std::shared_ptr<const PatchFileUrl> ReadRecord<PatchFileUrl>(std::string_view t) {
    return ReadWith<PatchFileUrl>(t);
}
template <>
std::shared_ptr<const PatchOffer> ReadRecord<PatchOffer>(std::string_view t) {
    return ReadWith<PatchOffer>(t);
}
template <>
std::shared_ptr<const PatchStatusResult> ReadRecord<PatchStatusResult>(std::string_view t) {
    return ReadWith<PatchStatusResult>(t);
}
template <>
std::shared_ptr<const PatchStatusEnvelope> ReadRecord<PatchStatusEnvelope>(std::string_view t) {
    return ReadWith<PatchStatusEnvelope>(t);
}

}  // namespace Quillfen::Boot
