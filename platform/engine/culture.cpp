#include "platform/engine/culture.h"

#include <charconv>
#include <cmath>
#include <map>

#include "platform/core/failure.h"

#if defined(__ANDROID__)
#include "platform/system/java_bridge.h"
#else
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#endif

namespace Quillfen::Boot::Platform {

namespace {

std::optional<std::string> chosenTag;  // none: the environment's culture

struct Current {
    std::string tag;
    NumberSymbols symbols;
};

#if defined(__ANDROID__)

// The device's culture as Java sees it. Java's own formatting shows the separator: the pattern
// "0.0" written in the culture's symbols reads "0,0" where the culture writes a decimal comma.
Current Resolve(const std::optional<std::string>& tag) {
    Current current;
    JavaClass locales = JavaBridge::FindClass("java.util.Locale");
    JavaObject locale = tag ? JavaBridge::CallStaticObject(locales, "forLanguageTag", {*tag})
                            : JavaBridge::CallStaticObject(locales, "getDefault");
    JavaClass symbolsClass = JavaBridge::FindClass("java.text.DecimalFormatSymbols");
    JavaObject symbols = JavaBridge::CallStaticObject(symbolsClass, "getInstance", {locale});
    JavaObject format = JavaBridge::NewObject("java.text.DecimalFormat", {"0.0", symbols});
    current.tag = JavaBridge::CallString(locale, "toLanguageTag").value_or("und");
    const std::string pattern = JavaBridge::CallString(format, "toLocalizedPattern").value_or("0.0");
    if (pattern.size() >= 3) current.symbols.decimalSeparator = pattern.substr(1, pattern.size() - 2);
    current.symbols.notANumber = JavaBridge::CallString(symbols, "getNaN").value_or("NaN");
    current.symbols.infinity = JavaBridge::CallString(symbols, "getInfinity").value_or("\u221E");
    JavaBridge::Release(format);
    JavaBridge::Release(symbols);
    JavaBridge::Release(symbolsClass);
    JavaBridge::Release(locale);
    JavaBridge::Release(locales);
    return current;
}

bool IsWellFormedTag(const std::string& tag) {
    return !tag.empty();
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

Current Resolve(const std::optional<std::string>& tag) {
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
    current.symbols.notANumber = Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kNaNSymbol));
    current.symbols.infinity = Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kInfinitySymbol));
    return current;
}

bool IsWellFormedTag(const std::string& tag) {
    if (tag.empty()) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    return U_SUCCESS(status) && !locale.isBogus();
}

#endif

// Resolved once per setting: the symbols are read for every number in every player text.
const Current& Resolved() {
    static std::map<std::optional<std::string>, Current> cache;
    auto found = cache.find(chosenTag);
    if (found == cache.end()) found = cache.emplace(chosenTag, Resolve(chosenTag)).first;
    return found->second;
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

enum class Item { Literal, Whole, OneDecimal };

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
            const std::string_view rest = format.substr(i);
            Item item;
            if (rest.starts_with("{0}")) {
                item = Item::Whole;
                i += 3;
            } else if (rest.starts_with("{0:0.0}")) {
                item = Item::OneDecimal;
                i += 7;
            } else {
                return false;
            }
            visit(Item::Literal, literal);
            literal.clear();
            visit(item, std::string());
            continue;
        }
        literal += c;
        ++i;
    }
    visit(Item::Literal, literal);
    return true;
}

}  // namespace

namespace Culture {

std::string Name() {
    return Resolved().tag;
}

void SetName(std::optional<std::string> tag) {
    if (tag && !IsWellFormedTag(*tag))
        throw InvalidArgumentFailure("Not a culture's language tag: \"" + *tag + "\"");
    chosenTag = std::move(tag);
}

const NumberSymbols& Numbers() {
    return Resolved().symbols;
}

}  // namespace Culture

bool IsValidCompositeFormat(std::string_view format) {
    return Walk(format, [](Item, const std::string&) {});
}

std::string FormatComposite(std::string_view format, FormatArgument argument) {
    return FormatComposite(format, argument, Culture::Numbers());
}

std::string FormatComposite(std::string_view format, FormatArgument argument, const NumberSymbols& symbols) {
    std::string result;
    const bool valid = Walk(format, [&](Item item, const std::string& literal) {
        switch (item) {
            case Item::Literal:
                result += literal;
                break;
            case Item::Whole:
                result += WholeOrShortest(argument, symbols);
                break;
            case Item::OneDecimal:
                result += OneDecimal(argument, symbols);
                break;
        }
    });
    if (!valid) throw InvalidArgumentFailure("Not a valid composite format: \"" + std::string(format) + "\"");
    return result;
}

}  // namespace Quillfen::Boot::Platform
