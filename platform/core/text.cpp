/*
 * Checks, repairs and lower-cases UTF-8 text. SequenceLength judges one sequence at a time;
 * IsWellFormedUtf8 and Sanitise both step through the text by its result, so they agree on what is
 * ill-formed. DecodeUtf8 drops a leading byte-order mark before the repair, while EncodeUtf8
 * leaves one in place.
 */
#include "platform/core/text.h"

#include <cstdint>

namespace Quillfen::Boot::Platform {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 when the bytes there are ill-formed
// (the ranges of the Unicode standard's table of well-formed UTF-8 byte sequences).
std::size_t SequenceLength(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t n;
    // Bounds of the second byte only. After E0 a byte below A0 would make an overlong form, and
    // after ED one above 9F a surrogate, so ED A0 80 gives 0.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past the end of a cut-off
    // sequence.
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

std::string Sanitise(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t n = SequenceLength(bytes, i);
        if (n == 0) {
            out += Replacement;
            // Only one byte is skipped, so a valid character right after it survives: E2 41
            // becomes U+FFFD and "A", while a cut-off E2 82 becomes two U+FFFD.
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace

std::string DecodeUtf8(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return Sanitise(bytes);
}

std::string EncodeUtf8(std::string_view text) {
    if (IsWellFormedUtf8(text)) return std::string(text);
    return Sanitise(text);
}

bool IsWellFormedUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t n = SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace Quillfen::Boot::Platform
