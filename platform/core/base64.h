// Standard Base64 decoding with the system's strict rules, written by hand because no library
// decoder gives exactly these rules.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Quillfen::Boot::Platform {

// Decodes standard Base64 text (alphabet A-Z a-z 0-9 "+" "/", "=" padding).
// - Blanks, tabs, carriage returns and line feeds are skipped anywhere, so text broken into lines
//   decodes like the unbroken text.
// - Once they are skipped, the length must be a multiple of four.
// - "=" may only end the text, at most two of them, and only where a last group of four needs it.
// - Any other character (the URL-safe "-" and "_" among them) is refused.
// - The unused low bits of the last symbol before the padding are not required to be zero: such
//   text decodes to the same bytes as its canonical form. A signature of the compiled key's length
//   (384 bytes) has no padding at all, so this changes nothing there.
// Empty text (or only skipped white space) gives no bytes. Text that breaks a rule raises
// InvalidArgumentFailure.
std::vector<std::uint8_t> DecodeBase64(std::string_view text);

}  // namespace Quillfen::Boot::Platform
