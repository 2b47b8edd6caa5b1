// UTF-8 text. Texts are held as UTF-8 in std::string throughout the boot layer.
#pragma once

#include <string>
#include <string_view>

namespace Quillfen::Boot::Platform {

// Decodes bytes read from a file as UTF-8 text: a leading byte-order mark is dropped and every
// ill-formed sequence becomes U+FFFD, so the result is always well-formed UTF-8.
std::string DecodeUtf8(std::string_view bytes);

// Encodes a text as UTF-8 without byte-order mark. Texts are UTF-8 already; ill-formed sequences
// (which only arise from text that was never decoded) are encoded as U+FFFD.
std::string EncodeUtf8(std::string_view text);

// Whether `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool IsWellFormedUtf8(std::string_view bytes);

// Lower-cases ASCII letters only.
std::string AsciiLower(std::string_view text);

}  // namespace Quillfen::Boot::Platform
