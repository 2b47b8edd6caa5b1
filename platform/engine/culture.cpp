#include "platform/engine/culture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <vector>

#include "platform/core/failure.h"
#include "platform/core/text.h"
#include "platform/engine/culture_testing.h"
#include "platform/system/java_bridge.h"
#include "platform/system/log.h"

#if !defined(__ANDROID__)
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#endif

namespace Quillfen::Boot::Platform {

namespace {

std::optional<std::string> chosenTag;  // none: the environment's culture

struct Current {
    std::string tag = "und";
    NumberSymbols symbols;
};

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool AllOf(std::string_view text, bool (*test)(char)) {
    for (char c : text)
        if (!test(c)) return false;
    return true;
}
bool IsAlphanumeric(char c) {
    return IsAlpha(c) || IsDigit(c);
}

// The tags of the old registrations that the tag syntax does not cover; each is a tag as a whole.
constexpr std::string_view IrregularTags[] = {
    "en-gb-oed", "i-ami", "i-bnn", "i-default", "i-enochian", "i-hak",     "i-klingon", "i-lux",    "i-mingo",
    "i-navajo",  "i-pwn", "i-tao", "i-tay",     "i-tsu",      "sgn-be-fr", "sgn-be-nl", "sgn-ch-de"};

// The subtags of a tag split at '-'; an empty subtag (a leading, trailing or doubled '-') stays in.
std::vector<std::string_view> Subtags(std::string_view tag) {
    std::vector<std::string_view> subtags;
    std::size_t at = 0;
    while (true) {
        const std::size_t dash = tag.find('-', at);
        subtags.push_back(
            tag.substr(at, dash == std::string_view::npos ? std::string_view::npos : dash - at));
        if (dash == std::string_view::npos) return subtags;
        at = dash + 1;
    }
}

// A private-use part from `at`: "x" and one or more subtags of 1 to 8 letters or digits.
bool IsPrivateUse(const std::vector<std::string_view>& subtags, std::size_t at) {
    if (at + 1 >= subtags.size() || AsciiLower(subtags[at]) != "x") return false;
    for (std::size_t i = at + 1; i < subtags.size(); ++i)
        if (subtags[i].empty() || subtags[i].size() > 8 || !AllOf(subtags[i], IsAlphanumeric)) return false;
    return true;
}

// Java's symbols of the culture, as Android gives them: a text of each, since the bridge passes no
// single characters. The separators are read from the pattern "#,##0.0" written in the culture's
// symbols, and the minus sign is the negative prefix of that format, which is the minus sign's text
// (with the direction mark some cultures put before it, as ICU gives it).
Current SymbolsThroughJava(const std::optional<std::string>& tag) {
    Current current;
    JavaClass locales = JavaBridge::FindClass("java.util.Locale");
    JavaObject locale = tag ? JavaBridge::CallStaticObject(locales, "forLanguageTag", {*tag})
                            : JavaBridge::CallStaticObject(locales, "getDefault");
    JavaClass symbolsClass = JavaBridge::FindClass("java.text.DecimalFormatSymbols");
    JavaObject symbols = JavaBridge::CallStaticObject(symbolsClass, "getInstance", {locale});
    JavaObject format = JavaBridge::NewObject("java.text.DecimalFormat", {"#,##0.0", symbols});
    current.tag = JavaBridge::CallString(locale, "toLanguageTag").value_or("und");
    if (current.tag.empty()) current.tag = "und";
    const std::string pattern = JavaBridge::CallString(format, "toLocalizedPattern").value_or("");
    current.symbols.decimalSeparator = CultureDetail::DecimalSeparatorOfPattern(pattern).value_or(".");
    current.symbols.groupSeparator = CultureDetail::GroupSeparatorOfPattern(pattern).value_or("");
    const std::string minus = JavaBridge::CallString(format, "getNegativePrefix").value_or("");
    if (!minus.empty()) current.symbols.minusSign = minus;
    current.symbols.notANumber = JavaBridge::CallString(symbols, "getNaN").value_or("NaN");
    current.symbols.infinity = JavaBridge::CallString(symbols, "getInfinity").value_or("\u221E");
    JavaBridge::Release(format);
    JavaBridge::Release(symbols);
    JavaBridge::Release(symbolsClass);
    JavaBridge::Release(locale);
    JavaBridge::Release(locales);
    return current;
}

#if defined(__ANDROID__)

// The device's culture as Java sees it, the bridge's way on Android.
Current ResolveOnDevice(const std::optional<std::string>& tag) {
    return SymbolsThroughJava(tag);
}

#else

icu::Locale LocaleOf(const std::optional<std::string>& tag) {
    if (!tag) return icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(*tag, status);
    if (U_FAILURE(status) || locale.isBogus())
        throw InvalidArgumentFailure("Not a culture's language tag: \"" + *tag + "\"");
    return locale;
}

std::string Utf8(const icu::UnicodeString& text) {
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

Current SymbolsThroughIcu(const std::optional<std::string>& tag) {
    Current current;
    const icu::Locale locale = LocaleOf(tag);
    UErrorCode status = U_ZERO_ERROR;
    current.tag = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || current.tag.empty()) current.tag = "und";
    status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return current;  // the invariant symbols
    current.symbols.decimalSeparator =
        Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    current.symbols.minusSign = Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol));
    current.symbols.groupSeparator =
        Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    current.symbols.notANumber = Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kNaNSymbol));
    current.symbols.infinity = Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kInfinitySymbol));
    return current;
}

// The desktop's culture comes from ICU; tests may have it come through Java instead.
bool throughJava = false;

Current ResolveOnDevice(const std::optional<std::string>& tag) {
    return throughJava ? SymbolsThroughJava(tag) : SymbolsThroughIcu(tag);
}

#endif

// Resolved once per setting: the symbols are read for every number in every player text. When they
// cannot be read (on Android: before the app has handed its VM to the bridge, or when Java fails),
// the invariant culture stands in, with one warning for the process, and nothing is kept, so that a
// later call reads them once they can be read.
std::map<std::optional<std::string>, Current>& ResolvedCultures() {
    static std::map<std::optional<std::string>, Current> cache;
    return cache;
}
bool warnedOfInvariant = false;

const Current& Resolved() {
    auto& cache = ResolvedCultures();
    auto found = cache.find(chosenTag);
    if (found != cache.end()) return found->second;
    try {
        return cache.emplace(chosenTag, ResolveOnDevice(chosenTag)).first->second;
    } catch (const std::exception& failure) {
        if (!warnedOfInvariant) {
            warnedOfInvariant = true;
            Log::Warning(
                std::string("The culture's number symbols cannot be read; using the invariant culture's: ") +
                failure.what());
        }
        static const Current invariant;
        return invariant;
    }
}

void ReplaceAll(std::string& text, char from, const std::string& to) {
    std::string result;
    for (char c : text) {
        if (c == from)
            result += to;
        else
            result += c;
    }
    text = std::move(result);
}

// The culture's form of a number written in the invariant culture ('.' and '-').
std::string Localised(std::string invariant, const NumberSymbols& symbols) {
    ReplaceAll(invariant, '.', symbols.decimalSeparator);
    ReplaceAll(invariant, '-', symbols.minusSign);
    return invariant;
}

std::string NonFinite(double value, const NumberSymbols& symbols) {
    if (std::isnan(value)) return symbols.notANumber;
    return value < 0 ? symbols.minusSign + symbols.infinity : symbols.infinity;
}

std::string WholeOrShortest(const FormatArgument& argument, const NumberSymbols& symbols) {
    char buffer[64];
    if (const auto* whole = std::get_if<std::int32_t>(&argument)) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, *whole).ptr;
        return Localised(std::string(buffer, end), symbols);
    }
    const double value = std::get<double>(argument);
    if (!std::isfinite(value)) return NonFinite(value, symbols);
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    for (char& c : text)
        if (c == 'e') c = 'E';
    return Localised(std::move(text), symbols);
}

// One decimal digit, exact halves away from zero. The binary value of most decimal fractions is not
// a half, so only a value that is exactly one (its tenfold exact, with a fraction of one half) is
// moved off the tie before the correctly rounded fixed form is taken.
std::string OneDecimal(const FormatArgument& argument, const NumberSymbols& symbols) {
    double value = std::holds_alternative<std::int32_t>(argument) ? double(std::get<std::int32_t>(argument))
                                                                  : std::get<double>(argument);
    if (!std::isfinite(value)) return NonFinite(value, symbols);
    const double tenfold = value * 10.0;
    if (std::fma(value, 10.0, -tenfold) == 0.0) {
        const double magnitude = std::fabs(tenfold);
        if (magnitude - std::floor(magnitude) == 0.5)
            value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
    }
    std::string text(400, '\0');
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1).ptr;
    text.resize(static_cast<std::size_t>(end - text.data()));
    return Localised(std::move(text), symbols);
}

// The widest alignment and the largest precision an item may ask for: a percentage needs a few
// places, and a scene's format must not make a text of unbounded size.
constexpr int MaximumAlignment = 999;
constexpr int MaximumPrecision = 99;

// One piece of a format: a literal text or the argument, with its format and alignment.
struct Item {
    enum class Kind { Literal, Whole, OneDecimal, Digits, Decimal, Number };
    Kind kind = Kind::Literal;
    // Digits: the least number of digits (the places from the pattern's first "0" on); Decimal: the
    // precision, the least number of digits; Number: the precision, the number of decimal digits.
    int places = 0;
    // The least width of the item's text in characters: positive pads on the left (right-aligned),
    // negative on the right (left-aligned).
    int alignment = 0;
};

// Reads a run of decimal digits of at most `most` characters as a number; none when there is none.
std::optional<int> ReadSmallNumber(std::string_view text, std::size_t& at, std::size_t most) {
    std::size_t end = at;
    while (end < text.size() && end - at < most + 1 && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at || end - at > most) return std::nullopt;
    int value = 0;
    for (std::size_t k = at; k < end; ++k) value = value * 10 + (text[k] - '0');
    at = end;
    return value;
}

// The item of a format text (what stands between ":" and "}"); none when it is not one we know.
std::optional<Item> FormatItem(std::string_view text) {
    Item item;
    if (text.empty()) return std::nullopt;
    if (text == "0.0") {
        item.kind = Item::Kind::OneDecimal;
        return item;
    }
    if (text.find_first_not_of("0#") == std::string_view::npos) {
        item.kind = Item::Kind::Digits;
        const std::size_t firstZero = text.find('0');
        item.places = firstZero == std::string_view::npos ? 0 : static_cast<int>(text.size() - firstZero);
        return item;
    }
    const char letter = text[0];
    if (letter == 'D' || letter == 'd' || letter == 'N' || letter == 'n') {
        item.kind = letter == 'D' || letter == 'd' ? Item::Kind::Decimal : Item::Kind::Number;
        std::size_t at = 1;
        if (at == text.size()) {
            // "D" alone writes the digits it needs; "N" alone would take the culture's own number of
            // decimals, which is not among the symbols we read.
            if (item.kind == Item::Kind::Number) return std::nullopt;
            return item;
        }
        auto precision = ReadSmallNumber(text, at, 2);
        if (!precision || at != text.size() || *precision > MaximumPrecision) return std::nullopt;
        item.places = *precision;
        return item;
    }
    return std::nullopt;
}

// Reads the argument item that starts at `at` ("{0", an optional ",alignment", an optional
// ":format", "}"); moves `at` past it. None when it is not a valid item.
std::optional<Item> ArgumentItem(std::string_view format, std::size_t& at) {
    std::size_t i = at;
    if (format.substr(i, 2) != "{0") return std::nullopt;
    i += 2;
    Item item{Item::Kind::Whole, 0, 0};
    if (i < format.size() && format[i] == ',') {
        ++i;
        const bool left = i < format.size() && format[i] == '-';
        if (left) ++i;
        auto width = ReadSmallNumber(format, i, 3);
        if (!width || *width > MaximumAlignment) return std::nullopt;
        item.alignment = left ? -*width : *width;
    }
    if (i < format.size() && format[i] == ':') {
        const std::size_t close = format.find_first_of("{}", i + 1);
        if (close == std::string_view::npos || format[close] != '}') return std::nullopt;
        auto formatted = FormatItem(format.substr(i + 1, close - i - 1));
        if (!formatted) return std::nullopt;
        formatted->alignment = item.alignment;
        item = *formatted;
        i = close;
    }
    if (i >= format.size() || format[i] != '}') return std::nullopt;
    at = i + 1;
    return item;
}

// Walks a format: each literal piece and each argument item in order; false for an invalid format.
template <class Visit>
bool Walk(std::string_view format, Visit&& visit) {
    std::string literal;
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '{' || c == '}') {
            if (i + 1 < format.size() && format[i + 1] == c) {
                literal += c;
                i += 2;
                continue;
            }
            if (c == '}') return false;
            std::optional<Item> item = ArgumentItem(format, i);
            if (!item) return false;
            visit(Item{}, literal);
            literal.clear();
            visit(*item, std::string());
            continue;
        }
        literal += c;
        ++i;
    }
    visit(Item{}, literal);
    return true;
}

// A number as its sign and its decimal digits: the whole part without leading zeros ("0" for none)
// and exactly the fraction digits asked for.
struct DecimalDigits {
    bool negative = false;
    std::string whole;
    std::string fraction;
};

// The argument with `decimals` fraction digits, halves rounded away from zero. A fraction is read in
// its exact binary value; a result that is all zeros has no sign.
DecimalDigits Rounded(const FormatArgument& argument, int decimals) {
    DecimalDigits digits;
    if (const auto* whole = std::get_if<std::int32_t>(&argument)) {
        const std::int64_t value = *whole;
        digits.negative = value < 0;
        digits.whole = std::to_string(value < 0 ? -value : value);
        digits.fraction.assign(static_cast<std::size_t>(decimals), '0');
        return digits;
    }
    const double value = std::get<double>(argument);
    digits.negative = std::signbit(value);
    // Every double's exact decimal form has at most 1074 fraction digits and 309 whole ones.
    std::string exact(1400, '\0');
    const auto end = std::to_chars(exact.data(), exact.data() + exact.size(), std::fabs(value),
                                   std::chars_format::fixed, 1074)
                         .ptr;
    exact.resize(static_cast<std::size_t>(end - exact.data()));
    const std::size_t point = exact.find('.');
    std::string kept = exact.substr(0, point) + exact.substr(point + 1, static_cast<std::size_t>(decimals));
    if (exact[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
        // Away from zero: carry the one through the kept digits.
        std::size_t k = kept.size();
        while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
        if (k == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[k - 1];
    }
    digits.whole = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
    digits.fraction = kept.substr(digits.whole.size());
    digits.whole.erase(0, std::min(digits.whole.find_first_not_of('0'), digits.whole.size() - 1));
    if (digits.whole == "0" && digits.fraction.find_first_not_of('0') == std::string::npos)
        digits.negative = false;
    return digits;
}

bool IsFinite(const FormatArgument& argument) {
    const auto* fraction = std::get_if<double>(&argument);
    return !fraction || std::isfinite(*fraction);
}

// Digits: a custom pattern of "0" and "#": at least `places` digits, zeros in front; a zero with no
// "0" in the pattern writes no digit at all.
std::string PatternDigits(const FormatArgument& argument, int places, const NumberSymbols& symbols) {
    if (!IsFinite(argument)) return NonFinite(std::get<double>(argument), symbols);
    DecimalDigits digits = Rounded(argument, 0);
    if (digits.whole == "0") digits.whole.clear();
    if (digits.whole.size() < static_cast<std::size_t>(places))
        digits.whole.insert(0, static_cast<std::size_t>(places) - digits.whole.size(), '0');
    return (digits.negative ? symbols.minusSign : "") + digits.whole;
}

// D: the whole number (a fraction rounded to one, halves away from zero) with at least `places` digits.
std::string DecimalText(const FormatArgument& argument, int places, const NumberSymbols& symbols) {
    if (!IsFinite(argument)) return NonFinite(std::get<double>(argument), symbols);
    DecimalDigits digits = Rounded(argument, 0);
    if (digits.whole.size() < static_cast<std::size_t>(places))
        digits.whole.insert(0, static_cast<std::size_t>(places) - digits.whole.size(), '0');
    return (digits.negative ? symbols.minusSign : "") + digits.whole;
}

// N: `places` decimal digits, the whole part in groups of three with the culture's group separator.
std::string NumberText(const FormatArgument& argument, int places, const NumberSymbols& symbols) {
    if (!IsFinite(argument)) return NonFinite(std::get<double>(argument), symbols);
    const DecimalDigits digits = Rounded(argument, places);
    std::string text = digits.negative ? symbols.minusSign : "";
    for (std::size_t k = 0; k < digits.whole.size(); ++k) {
        if (k > 0 && (digits.whole.size() - k) % 3 == 0) text += symbols.groupSeparator;
        text += digits.whole[k];
    }
    if (places > 0) text += symbols.decimalSeparator + digits.fraction;
    return text;
}

// Pads an item's text with blanks to its alignment, counting characters (not bytes): a culture's
// minus sign or separator may take several bytes.
std::string Aligned(std::string text, int alignment) {
    std::size_t characters = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    const std::size_t width = static_cast<std::size_t>(alignment < 0 ? -alignment : alignment);
    if (characters >= width) return text;
    const std::string blanks(width - characters, ' ');
    return alignment < 0 ? text + blanks : blanks + text;
}

}  // namespace

namespace Culture {

std::string Name() {
    return Resolved().tag;
}

void SetName(std::optional<std::string> tag) {
    if (tag && !CultureDetail::IsWellFormedTag(*tag))
        throw InvalidArgumentFailure("Not a culture's language tag: \"" + *tag + "\"");
    chosenTag = std::move(tag);
}

const NumberSymbols& Numbers() {
    return Resolved().symbols;
}

}  // namespace Culture

bool IsValidCompositeFormat(std::string_view format) {
    return Walk(format, [](const Item&, const std::string&) {});
}

std::string FormatComposite(std::string_view format, FormatArgument argument) {
    return FormatComposite(format, argument, Culture::Numbers());
}

std::string FormatComposite(std::string_view format, FormatArgument argument, const NumberSymbols& symbols) {
    std::string result;
    const bool valid = Walk(format, [&](const Item& item, const std::string& literal) {
        std::string text;
        switch (item.kind) {
            case Item::Kind::Literal:
                result += literal;
                return;
            case Item::Kind::Whole:
                text = WholeOrShortest(argument, symbols);
                break;
            case Item::Kind::OneDecimal:
                text = OneDecimal(argument, symbols);
                break;
            case Item::Kind::Digits:
                text = PatternDigits(argument, item.places, symbols);
                break;
            case Item::Kind::Decimal:
                text = DecimalText(argument, item.places, symbols);
                break;
            case Item::Kind::Number:
                text = NumberText(argument, item.places, symbols);
                break;
        }
        result += Aligned(std::move(text), item.alignment);
    });
    if (!valid) throw InvalidArgumentFailure("Not a valid composite format: \"" + std::string(format) + "\"");
    return result;
}

namespace CultureDetail {

// The tag syntax of BCP 47, cases ignored: language (2 to 3 letters with up to three extended
// subtags of 3 letters, or 4 to 8 letters), then an optional script (4 letters), region (2 letters
// or 3 digits), variants (5 to 8 letters or digits, or a digit and 3 more), extensions (a singleton
// other than "x", then subtags of 2 to 8) and a private-use part; or a private-use part alone, or
// one of the old irregular registrations. A variant or a singleton given twice is refused too, as
// ICU and Java's strict parser refuse it.
bool IsWellFormedTag(std::string_view tag) {
    if (tag.empty()) return false;
    const std::string lower = AsciiLower(tag);
    for (std::string_view irregular : IrregularTags)
        if (lower == irregular) return true;
    const std::vector<std::string_view> subtags = Subtags(lower);
    if (IsPrivateUse(subtags, 0)) return true;

    std::size_t at = 0;
    const auto next = [&]() -> std::string_view {
        return at < subtags.size() ? subtags[at] : std::string_view();
    };
    const std::string_view language = next();
    if (language.size() < 2 || language.size() > 8 || !AllOf(language, IsAlpha)) return false;
    ++at;
    if (language.size() <= 3)
        for (int extended = 0; extended < 3 && next().size() == 3 && AllOf(next(), IsAlpha); ++extended) ++at;
    if (next().size() == 4 && AllOf(next(), IsAlpha)) ++at;  // script
    if ((next().size() == 2 && AllOf(next(), IsAlpha)) || (next().size() == 3 && AllOf(next(), IsDigit)))
        ++at;  // region
    std::set<std::string_view> variants;
    while (at < subtags.size()) {
        const std::string_view variant = subtags[at];
        const bool isVariant =
            AllOf(variant, IsAlphanumeric) &&
            ((variant.size() >= 5 && variant.size() <= 8) || (variant.size() == 4 && IsDigit(variant[0])));
        if (!isVariant) break;
        if (!variants.insert(variant).second) return false;
        ++at;
    }
    std::set<char> singletons;
    while (at < subtags.size() && subtags[at].size() == 1 && subtags[at] != "x") {
        const char singleton = subtags[at][0];
        if (!IsAlphanumeric(singleton) || !singletons.insert(singleton).second) return false;
        ++at;
        std::size_t parts = 0;
        while (at < subtags.size() && subtags[at].size() >= 2 && subtags[at].size() <= 8 &&
               AllOf(subtags[at], IsAlphanumeric)) {
            ++at;
            ++parts;
        }
        if (parts == 0) return false;
    }
    return at == subtags.size() || IsPrivateUse(subtags, at);
}

// "#,##0.0" written in a culture's symbols ends with the zero digit, the decimal separator and the
// zero digit again ("#.##0,0"); the zero digit need not be one byte ("#٬##۰٫۰"), and Java may write
// "0.0" as "#0.0".
std::optional<std::string> DecimalSeparatorOfPattern(std::string_view localizedPattern) {
    if (localizedPattern.empty() || !IsWellFormedUtf8(localizedPattern)) return std::nullopt;
    std::size_t lastStart = localizedPattern.size() - 1;
    while (lastStart > 0 && (static_cast<unsigned char>(localizedPattern[lastStart]) & 0xC0) == 0x80)
        --lastStart;
    const std::string_view zero = localizedPattern.substr(lastStart);
    const std::string_view rest = localizedPattern.substr(0, lastStart);
    const std::size_t before = rest.rfind(zero);
    if (before == std::string_view::npos || before + zero.size() == rest.size()) return std::nullopt;
    return std::string(rest.substr(before + zero.size()));
}

// ... and starts with the digit sign, the group separator and two digit signs before the zero digit
// ("#.##0,0"); the digit sign is not the zero digit.
std::optional<std::string> GroupSeparatorOfPattern(std::string_view localizedPattern) {
    if (localizedPattern.empty() || !IsWellFormedUtf8(localizedPattern)) return std::nullopt;
    const auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::size_t firstEnd = 1;
    while (firstEnd < localizedPattern.size() && isContinuation(localizedPattern[firstEnd])) ++firstEnd;
    std::size_t lastStart = localizedPattern.size() - 1;
    while (lastStart > 0 && isContinuation(localizedPattern[lastStart])) --lastStart;
    const std::string digit(localizedPattern.substr(0, firstEnd));
    const std::string_view zero = localizedPattern.substr(lastStart);
    if (digit == zero) return std::nullopt;
    const std::size_t again = localizedPattern.find(digit, firstEnd);
    if (again == std::string_view::npos || again == firstEnd ||
        !localizedPattern.substr(again).starts_with(digit + digit + std::string(zero)))
        return std::nullopt;
    return std::string(localizedPattern.substr(firstEnd, again - firstEnd));
}

#if !defined(__ANDROID__)
void ResolveThroughJava(bool java) {
    throughJava = java;
    ResolvedCultures().clear();
    warnedOfInvariant = false;
}
#endif

}  // namespace CultureDetail

}  // namespace Quillfen::Boot::Platform
