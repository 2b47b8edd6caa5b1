#include "platform/core/base64.h"

#include <array>
#include <string>

#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

namespace {

constexpr std::int8_t Skipped = -2;
constexpr std::int8_t Invalid = -1;
constexpr std::int8_t Padding = 64;

constexpr std::array<std::int8_t, 256> MakeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = Invalid;
    std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    table[static_cast<unsigned char>('=')] = Padding;
    for (char blank : {' ', '\t', '\r', '\n'}) table[static_cast<unsigned char>(blank)] = Skipped;
    return table;
}

constexpr auto Table = MakeTable();

[[noreturn]] void Refuse(const char* why) {
    throw InvalidArgumentFailure(std::string("Invalid Base64 text: ") + why);
}

}  // namespace

std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;  // the symbols of the current group of four, 6 bits each
    int symbols = 0;          // symbols (padding included) in the current group
    int padding = 0;          // "=" seen so far; once one is seen only "=" and blanks may follow
    for (char c : text) {
        std::int8_t value = Table[static_cast<unsigned char>(c)];
        if (value == Skipped) continue;
        if (value == Invalid) Refuse("character outside the alphabet");
        if (value == Padding) {
            // "=" fills only the third or fourth place of a group.
            if (symbols < 2) Refuse("misplaced padding");
            ++padding;
            group <<= 6;
        } else {
            if (padding > 0) Refuse("data after padding");
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        if (++symbols < 4) continue;
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
        group = 0;
        symbols = 0;
        if (padding > 0) padding = 3;  // the padded group ends the text: any later symbol is refused
    }
    if (symbols != 0) Refuse("length is not a multiple of four");
    return bytes;
}

}  // namespace Quillfen::Boot::Platform
