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
//   "{0:00}"   a pattern of "0" and "#" only: the whole number with at least as many digits as
//              the pattern has places from its first "0" on ("{0:000}" gives "007"); with no "0"
//              ("{0:#}") a zero writes no digit;
//   "{0:D3}"   D (or d) with a precision of 0 to 99 digits, or none: the whole number with at
//              least that many digits, zeros in front;
//   "{0:N2}"   N (or n) with a precision of 0 to 99: that many decimal digits, the whole part in
//              groups of three with the culture's group separator ("1.234,50" in pt-BR);
//   "{0,4}"    an alignment of up to 999 before the format (also "{0,4:D2}"): the item padded with
//              blanks to that many characters, on the left, or on the right when it is negative;
//   "{{", "}}" a brace.
// Anything else with a brace in it is not a valid format: another argument, a blank inside an
// item, an empty format ("{0:}"), N without a precision (it would take the culture's own number of
// decimals), other standard formats (F, P, X, C, E, G...) and custom patterns with anything but "0"
// and "#" (separators, "%", sections, quotes). The whole-number formats round a fraction to a whole
// one, halves away from zero, as N rounds to its precision; a result of zero has no sign. Numbers
// use the culture's decimal separator, minus sign and group separator.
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
    // Empty where the culture's is not known: N then writes its digits ungrouped.
    std::string groupSeparator;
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
