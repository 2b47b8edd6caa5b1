// The current culture's number formatting, used by every number in a player text (the percentage,
// the download line's MiB values), and the small composite formatter those texts are written with.
//
// The culture is a setting of the headless engine: by default the environment's locale, and the
// runner and tests can set one by its language tag ("pt-BR"). Its symbols come from ICU there. On
// Android the device's culture and its symbols come from Java through the bridge, since the NDK
// exposes ICU to apps only from recent API levels; until the app has handed its VM to the bridge,
// the invariant culture stands in (with one warning), as it does wherever the symbols cannot be read.
//
// Composite formats take one argument and know only these items:
//   "{0}"      the argument: an integer in decimal digits, a fraction in its shortest exact form;
//   "{0:0.0}"  the argument with exactly one decimal digit, exact halves rounded away from zero
//              (1.25 gives "1,3" in pt-BR, where printf would round to even and give "1,2");
//   "{{", "}}" a brace.
// Anything else with a brace in it is not a valid format. Numbers use the culture's decimal
// separator and minus sign; there is no digit grouping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Quillfen::Boot::Platform {

struct NumberSymbols {
    std::string decimalSeparator = ".";
    std::string minusSign = "-";
    std::string notANumber = "NaN";
    std::string infinity = "\u221E";
};

namespace Culture {

// The current culture's language tag ("pt-BR"); "und" for the invariant culture.
std::string Name();
// Sets the culture by its language tag; none goes back to the environment's (the device's). An
// empty or malformed tag raises InvalidArgumentFailure.
void SetName(std::optional<std::string> tag);
// The current culture's number symbols.
const NumberSymbols& Numbers();

}  // namespace Culture

using FormatArgument = std::variant<std::int32_t, double>;

// Whether `format` is a valid composite format with at most one argument (see above).
bool IsValidCompositeFormat(std::string_view format);
// Formats `format` with `argument` in the current culture, or with the given symbols. An invalid
// format raises InvalidArgumentFailure.
std::string FormatComposite(std::string_view format, FormatArgument argument);
std::string FormatComposite(std::string_view format, FormatArgument argument, const NumberSymbols& symbols);

}  // namespace Quillfen::Boot::Platform
