// JSON reader and writer for plain records.
//
// Reader rules, relied on by every record of the boot layer:
// - a key the record does not ask for is ignored, whatever its value;
// - an absent key or a JSON null gives none (an absent array is none, not an empty array);
// - an empty text (no characters at all) gives no object and no failure;
// - malformed text raises InvalidArgumentFailure, and so does input no caller relies on: a value of
//   the wrong JSON type for its field, a number out of range for its field's width, a fraction (or
//   any non-integer number) where an integer is asked for, and a text that is a JSON value other
//   than an object. Nothing else is raised for bad input.
// A key that occurs twice keeps its last value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillfen::Boot::Platform {

class JsonObject {
public:
    std::optional<std::string> Text(std::string_view key) const;
    std::optional<std::int32_t> Int32(std::string_view key) const;
    std::optional<std::int64_t> Int64(std::string_view key) const;
    // 0 to 2^32 - 1; a negative or larger number is out of range, never narrowed.
    std::optional<std::uint32_t> UInt32(std::string_view key) const;
    // Only JSON true and false: a number or a text is the wrong type.
    std::optional<bool> Boolean(std::string_view key) const;
    // Entries that are JSON null are none.
    std::optional<std::vector<std::optional<std::string>>> TextArray(std::string_view key) const;
    // Entries must be integers in the 32-bit range; a null entry is invalid input.
    std::optional<std::vector<std::int32_t>> Int32Array(std::string_view key) const;
    std::optional<JsonObject> Object(std::string_view key) const;
    // Entries that are JSON null are none.
    std::optional<std::vector<std::optional<JsonObject>>> ObjectArray(std::string_view key) const;

private:
    friend std::optional<JsonObject> ParseJsonObject(std::string_view text);
    struct Document;
    JsonObject(std::shared_ptr<const Document> document, const void* node)
        : document_(std::move(document)), node_(node) {}
    std::shared_ptr<const Document> document_;
    const void* node_;
};

// Parses a text that holds one JSON object.
std::optional<JsonObject> ParseJsonObject(std::string_view text);

// Writes one JSON object compactly (no blanks, no line breaks), keys in the order they are added.
class JsonWriter {
public:
    JsonWriter& Integer(std::string_view key, std::int64_t value);
    // None is written as null.
    JsonWriter& Text(std::string_view key, const std::optional<std::string>& value);
    JsonWriter& Int32Array(std::string_view key, const std::vector<std::int32_t>& values);
    std::string Finish() const;

private:
    void Key(std::string_view key);
    std::string body_;
};

// The JSON string literal for a text, quotation marks included: quotation marks, backslashes and
// control characters escaped, everything else (UTF-8 included) written as it stands.
std::string JsonQuote(std::string_view text);

}  // namespace Quillfen::Boot::Platform
