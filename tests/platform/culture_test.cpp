#include "platform/engine/culture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/core/failure.h"

using namespace Quillfen::Boot::Platform;

namespace {

// Sets the culture for one test and gives the environment's back afterwards.
class CultureTest : public ::testing::Test {
protected:
    ~CultureTest() override { Culture::SetName(std::nullopt); }
};

TEST_F(CultureTest, TheCultureGivesItsDecimalSeparator) {
    Culture::SetName("pt-BR");
    EXPECT_EQ(Culture::Name(), "pt-BR");
    EXPECT_EQ(Culture::Numbers().decimalSeparator, ",");
    Culture::SetName("en-US");
    EXPECT_EQ(Culture::Numbers().decimalSeparator, ".");
    EXPECT_THROW(Culture::SetName(""), InvalidArgumentFailure);
    EXPECT_THROW(Culture::SetName("not a tag!"), InvalidArgumentFailure);
    EXPECT_EQ(Culture::Name(), "en-US");  // a refused tag changes nothing
}

TEST_F(CultureTest, ANegativeNumberTakesTheCulturesOwnMinusSign) {
    // Swedish writes its minus as U+2212, not the hyphen-minus of the invariant culture.
    Culture::SetName("sv-SE");
    EXPECT_EQ(Culture::Numbers().minusSign, "\u2212");
    EXPECT_EQ(FormatComposite("{0}", -3), "\u22123");
    EXPECT_EQ(FormatComposite("{0:0.0}", -1.25), "\u22121,3");
    EXPECT_EQ(FormatComposite("{0}", -0.5), "\u22120,5");
    EXPECT_EQ(FormatComposite("{0:0.0}", 2.5), "2,5");
    Culture::SetName("pt-BR");
    EXPECT_EQ(FormatComposite("{0}", -3), "-3");
}

// One format of one argument in one culture, and the text it gives.
struct FormatCase {
    const char* culture;
    const char* format;
    FormatArgument argument;
    const char* expected;
};

void ExpectFormats(std::initializer_list<FormatCase> cases) {
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.culture) + " " + c.format);
        Culture::SetName(c.culture);
        EXPECT_TRUE(IsValidCompositeFormat(c.format));
        EXPECT_EQ(FormatComposite(c.format, c.argument), c.expected);
    }
}

TEST_F(CultureTest, FormatsOneArgumentInTheCurrentCulture) {
    ExpectFormats({
        {"pt-BR", "{0}%", 57, "57%"},
        {"pt-BR", "{0} %", 57, "57 %"},
        {"pt-BR", "{0}%", -3, "-3%"},
        // One decimal, exact halves away from zero (printf would give 1,2 and 0,2).
        {"pt-BR", "{0:0.0}", 1.25, "1,3"},
        {"pt-BR", "{0:0.0}", 0.25, "0,3"},
        {"pt-BR", "{0:0.0}", -1.25, "-1,3"},
        {"pt-BR", "{0:0.0}", 2.5, "2,5"},
        // Not exact halves in binary: the nearest value decides.
        {"pt-BR", "{0:0.0}", 0.15, "0,1"},
        {"pt-BR", "{0:0.0}", 0.35, "0,3"},
        {"pt-BR", "{0:0.0}", 3.5, "3,5"},
        {"pt-BR", "{0:0.0}", 12.0, "12,0"},
        {"pt-BR", "{0:0.0}", 0.0, "0,0"},
        {"pt-BR", "{0:0.0}", 7, "7,0"},
        {"en-US", "{0:0.0}", 1.25, "1.3"},
        {"en-US", "Baixando atualização... {0:0.0} / ", 3.5, "Baixando atualização... 3.5 / "},
        {"pt-BR", "{0}", 0.5, "0,5"},
        {"pt-BR", "{{{0}}}", 1, "{1}"},
        {"pt-BR", "sem número", 1, "sem número"},
        {"pt-BR", "{0} e {0}", 2, "2 e 2"},
        {"pt-BR", "{0:0.0}", std::numeric_limits<double>::quiet_NaN(), "NaN"},
    });
}

// The one-argument items a percentage may use: alignment, custom patterns of "0" and "#", D and N
// with a precision, in the current culture's symbols.
TEST_F(CultureTest, FormatsThePercentageItemsInTheCurrentCulture) {
    ExpectFormats({
        // Alignment: blanks in front, or behind when negative; a longer text is never cut.
        {"pt-BR", "{0,4}%", 7, "   7%"},
        {"pt-BR", "{0,4}%", 100, " 100%"},
        {"pt-BR", "{0,-4}%", 57, "57  %"},
        {"pt-BR", "{0,2}%", 100, "100%"},
        {"pt-BR", "{0,0}%", 5, "5%"},
        {"en-US", "{0,6:0.0}", 1.25, "   1.3"},
        // Counted in characters: sv-SE's minus sign (U+2212) is three bytes.
        {"sv-SE", "{0,4}", -5, "  \u22125"},
        // Custom patterns: at least the places from the first "0" on; "#" alone writes no zero.
        {"pt-BR", "{0:0}%", 0, "0%"},
        {"pt-BR", "{0:00}%", 7, "07%"},
        {"pt-BR", "{0:00}%", 100, "100%"},
        {"pt-BR", "{0:#}%", 57, "57%"},
        {"pt-BR", "{0:#}%", 0, "%"},
        {"pt-BR", "{0:#0}%", 0, "0%"},
        {"pt-BR", "{0:0#}%", 5, "05%"},
        {"pt-BR", "{0:##0}", -3, "-3"},
        {"sv-SE", "{0:00}", -3, "\u221203"},
        // A fraction rounds to a whole number, halves away from zero; zero has no sign.
        {"pt-BR", "{0:0}", 2.5, "3"},
        {"pt-BR", "{0:0}", -2.5, "-3"},
        {"pt-BR", "{0:0}", 0.49999999999999994, "0"},
        {"pt-BR", "{0:0}", -0.4, "0"},
        // D: at least the precision's digits.
        {"pt-BR", "{0:D3}%", 7, "007%"},
        {"pt-BR", "{0:D3}%", 1000, "1000%"},
        {"pt-BR", "{0:d2}%", -7, "-07%"},
        {"pt-BR", "{0:D}%", 42, "42%"},
        {"pt-BR", "{0:D0}%", 0, "0%"},
        {"pt-BR", "{0:D2}", 7.5, "08"},
        {"en-US", "{0:D12}", std::numeric_limits<std::int32_t>::min(), "-002147483648"},
        // N: the precision's decimals and groups of three in the culture's symbols.
        {"pt-BR", "{0:N0}%", 57, "57%"},
        {"en-US", "{0:N0}%", 57, "57%"},
        {"pt-BR", "{0:N2}", 1234, "1.234,00"},
        {"en-US", "{0:N2}", 1234, "1,234.00"},
        {"pt-BR", "{0:N1}", 1234567.25, "1.234.567,3"},
        {"en-US", "{0:N1}", -1234567.25, "-1,234,567.3"},
        {"en-US", "{0:n3}", 0.0005, "0.001"},
        {"en-US", "{0:N2}", 0.125, "0.13"},  // an exact half in binary: away from zero
        {"en-US", "{0:N2}", 1.005, "1.00"},  // just below the half in binary
        {"en-US", "{0:N1}", 9.96, "10.0"},
        {"en-US", "{0:N2}", -0.001, "0.00"},
        {"en-US", "{0:N0}", 999.5, "1,000"},
        {"pt-BR", "{0,8:N1}%", 1234, " 1.234,0%"},
        {"en-US", "{0:N2}", std::numeric_limits<double>::infinity(), "\u221E"},
        {"en-US", "{0:D2}", std::numeric_limits<double>::quiet_NaN(), "NaN"},
    });
}

TEST_F(CultureTest, RefusesFormatsBeyondTheKnownItems) {
    for (const char* format :
         {"{1}", "{0:0.00}", "{ 0}", "{", "}", "{0", "50}%", "{}", "{0}}",
          // Items a percentage does not need, or that take more than the symbols we read.
          "{0:N}", "{0:F0}", "{0:P0}", "{0:X2}", "{0:C}", "{0:E2}", "{0:G}", "{0:#,##0}", "{0:0%}",
          "{0:0;-0}", "{0:'n'0}", "{0:00.}", "{0:}", "{0:D100}", "{0:N100}", "{0:D-1}", "{0:D 2}", "{0, 4}",
          "{0 ,4}", "{0,}", "{0,-}", "{0,1000}", "{0,4 }", "{0,4:}", "{0:D2,4}", "{0:0}}", "{0:{0}}",
          "{0,x}"}) {
        SCOPED_TRACE(format);
        EXPECT_FALSE(IsValidCompositeFormat(format));
        EXPECT_THROW(FormatComposite(format, 1), InvalidArgumentFailure);
    }
}

}  // namespace
