/*
 * Reads JSON records through nlohmann/json and writes them by hand. ParseJsonObject builds one
 * tree, and each JsonObject is a pointer to a node in it plus a share in its ownership. The
 * getters look their key up with Field, return none when it finds nothing, and otherwise put the
 * value through a type or range check that raises on a mismatch. JsonWriter collects the members
 * in one string and adds the braces at the end.
 */
#include "platform/core/json.h"

#include <nlohmann/json.hpp>

#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

using Json = nlohmann::json;

struct JsonObject::Document {
    Json root;
};

namespace {

[[noreturn]] void Invalid(std::string_view key, const char* what) {
    throw InvalidArgumentFailure("JSON field \"" + std::string(key) + "\": " + what);
}

// The node is always a JSON object, because a JsonObject is made only after is_object has been
// checked. It comes untyped since the header does not name the library's type.
const Json* Field(const void* node, std::string_view key) {
    const Json& object = *static_cast<const Json*>(node);
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// The library keeps parsed non-negative integers as unsigned and negative ones as signed, hence
// the two branches. The unsigned one compares with `hi` alone, so `lo` must not be above zero, nor
// `hi` below it.
std::int64_t IntegerIn(const Json& value, std::string_view key, std::int64_t lo, std::int64_t hi) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        auto v = value.get<std::int64_t>();
        if (v < lo || v > hi) Invalid(key, "number out of range");
        return v;
    }
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        // Compared before the cast: 9223372036854775808 would otherwise turn into a negative
        // number and could pass as in range.
        if (v > static_cast<std::uint64_t>(hi)) Invalid(key, "number out of range");
        return static_cast<std::int64_t>(v);
    }
    // Also the outcome for 1.0 and for integers too large for 64 bits, which the library parses as
    // floating point.
    if (value.is_number()) Invalid(key, "not an integer");
    Invalid(key, "not a number");
}

std::string TextOf(const Json& value, std::string_view key) {
    if (!value.is_string()) Invalid(key, "not a string");
    return value.get<std::string>();
}

// Gives back a reference, not a copy: ObjectArray keeps pointers to the entries, and those must
// lie in the document's tree.
const Json& ArrayOf(const Json& value, std::string_view key) {
    if (!value.is_array()) Invalid(key, "not an array");
    return value;
}

}  // namespace

std::optional<std::string> JsonObject::Text(std::string_view key) const {
    const Json* value = Field(node_, key);
    if (!value) return std::nullopt;
    return TextOf(*value, key);
}

std::optional<std::int32_t> JsonObject::Int32(std::string_view key) const {
    const Json* value = Field(node_, key);
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(IntegerIn(*value, key, INT32_MIN, INT32_MAX));
}

std::optional<std::int64_t> JsonObject::Int64(std::string_view key) const {
    const Json* value = Field(node_, key);
    if (!value) return std::nullopt;
    return IntegerIn(*value, key, INT64_MIN, INT64_MAX);
}

std::optional<std::uint32_t> JsonObject::UInt32(std::string_view key) const {
    const Json* value = Field(node_, key);
    if (!value) return std::nullopt;
    // With a low bound of 0, -1 is refused in the signed branch and 4294967296 in the unsigned
    // one, so the cast loses nothing.
    return static_cast<std::uint32_t>(IntegerIn(*value, key, 0, UINT32_MAX));
}

std::optional<bool> JsonObject::Boolean(std::string_view key) const {
    const Json* value = Field(node_, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) Invalid(key, "not a boolean");
    return value->get<bool>();
}

std::optional<std::vector<std::optional<std::string>>> JsonObject::TextArray(std::string_view key) const {
    const Json* value = Field(node_, key);
    if (!value) return std::nullopt;
    std::vector<std::optional<std::string>> texts;
    for (const Json& entry : ArrayOf(*value, key)) {
        // A null entry keeps its place, so indexes match those of the JSON array.
        if (entry.is_null())
            texts.emplace_back(std::nullopt);
        else
            texts.emplace_back(TextOf(entry, key));
    }
    return texts;
}

std::optional<std::vector<std::int32_t>> JsonObject::Int32Array(std::string_view key) const {
    const Json* value = Field(node_, key);
    if (!value) return std::nullopt;
    std::vector<std::int32_t> numbers;
    for (const Json& entry : ArrayOf(*value, key))
        numbers.push_back(static_cast<std::int32_t>(IntegerIn(entry, key, INT32_MIN, INT32_MAX)));
    return numbers;
}

std::optional<JsonObject> JsonObject::Object(std::string_view key) const {
    const Json* value = Field(node_, key);
    if (!value) return std::nullopt;
    if (!value->is_object()) Invalid(key, "not an object");
    // The child shares the document, so it stays usable after its parent is gone.
    return JsonObject(document_, value);
}

std::optional<std::vector<std::optional<JsonObject>>> JsonObject::ObjectArray(std::string_view key) const {
    const Json* value = Field(node_, key);
    if (!value) return std::nullopt;
    std::vector<std::optional<JsonObject>> objects;
    for (const Json& entry : ArrayOf(*value, key)) {
        if (entry.is_null())
            objects.emplace_back(std::nullopt);
        else if (entry.is_object())
            objects.emplace_back(JsonObject(document_, &entry));
        else
            Invalid(key, "not an object");
    }
    return objects;
}

std::optional<JsonObject> ParseJsonObject(std::string_view text) {
    // Text of blanks alone is not empty: it goes to the parser and raises.
    if (text.empty()) return std::nullopt;
    auto document = std::make_shared<JsonObject::Document>();
    try {
        document->root = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw InvalidArgumentFailure(std::string("malformed JSON: ") + error.what());
    }
    if (!document->root.is_object()) throw InvalidArgumentFailure("JSON text is not an object");
    // Taken before `document` is moved from, since the pointer is null afterwards.
    const void* root = &document->root;
    return JsonObject(std::move(document), root);
}

void JsonWriter::Key(std::string_view key) {
    // An empty body means this is the first member, so no comma goes before it. Keys are not
    // compared: one added twice is written twice.
    body_ += body_.empty() ? "" : ",";
    body_ += JsonQuote(key);
    body_ += ':';
}

JsonWriter& JsonWriter::Integer(std::string_view key, std::int64_t value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Text(std::string_view key, const std::optional<std::string>& value) {
    Key(key);
    body_ += value ? JsonQuote(*value) : "null";
    return *this;
}

JsonWriter& JsonWriter::Int32Array(std::string_view key, const std::vector<std::int32_t>& values) {
    Key(key);
    body_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) body_ += ',';
        body_ += std::to_string(values[i]);
    }
    body_ += ']';
    return *this;
}

// Leaves the body as it is, so more members can be added and Finish called again.
std::string JsonWriter::Finish() const {
    return "{" + body_ + "}";
}

std::string JsonQuote(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        // A plain char may be signed, in which case UTF-8 bytes would be negative and be taken for
        // control characters below.
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    // Byte 0x1f, for example, ends in "1f": its high four bits pick the 1 and its
                    // low four the f.
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace Quillfen::Boot::Platform
