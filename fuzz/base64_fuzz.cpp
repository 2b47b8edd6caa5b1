// The strict Base64 decoder on untrusted text. What it accepts must re-encode to the same text once
// blanks are removed, except for the unused low bits of the last symbol before the padding (which
// the decoder does not check); what it refuses raises InvalidArgumentFailure only. The input taken
// as bytes must also come back whole through encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/core/base64.h"
#include "platform/core/failure.h"

using Quillfen::Boot::Fuzzing::Require;
namespace Platform = Quillfen::Boot::Platform;

namespace {

constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A plain encoder of its own, so that the decoder is judged by something other than itself.
std::string Encode(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = size - i < 3 ? size - i : 3;
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (n > 2) group |= bytes[i + 2];
        for (std::size_t k = 0; k < 4; ++k) text += k <= n ? Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

// The two texts agree symbol by symbol; the last symbol before "=" only in the bits that carry data
// (2 unused bits before "=", 4 before "==").
bool SameModuloUnusedBits(const std::string& given, const std::string& canonical) {
    if (given.size() != canonical.size()) return false;
    const std::size_t last = given.find_last_not_of('=');
    const std::size_t padding = last == std::string::npos ? given.size() : given.size() - last - 1;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] == canonical[i]) continue;
        if (padding == 0 || i != given.size() - padding - 1) return false;
        const std::size_t a = Alphabet.find(given[i]), b = Alphabet.find(canonical[i]);
        const std::size_t unused = padding == 1 ? 0x03 : 0x0F;
        if (a == std::string_view::npos || (a & ~unused) != (b & ~unused)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<std::uint8_t> bytes = Platform::DecodeBase64(text);
        Require(SameModuloUnusedBits(WithoutBlanks(text), Encode(bytes.data(), bytes.size())),
                "accepted text re-encodes to itself without blanks, modulo the unused low bits");
    } catch (const Platform::InvalidArgumentFailure&) {
    }

    const std::string encoded = Encode(data, size);
    const std::vector<std::uint8_t> decoded = Platform::DecodeBase64(encoded);
    Require(decoded == std::vector<std::uint8_t>(data, data + size), "encoded bytes decode to themselves");
    return 0;
}
