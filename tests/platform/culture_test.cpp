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

TEST_F(CultureTest, FormatsOneArgumentInTheCurrentCulture) {
    struct Case {
        const char* culture;
        const char* format;
        FormatArgument argument;
        const char* expected;
    };
    const Case cases[] = {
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.culture) + " " + c.format);
        Culture::SetName(c.culture);
        EXPECT_TRUE(IsValidCompositeFormat(c.format));
        EXPECT_EQ(FormatComposite(c.format, c.argument), c.expected);
    }
}

TEST_F(CultureTest, RefusesFormatsBeyondTheKnownItems) {
    for (const char* format :
         {"{1}", "{0:N2}", "{0:0.00}", "{0,5}", "{ 0}", "{", "}", "{0", "50}%", "{}", "{0}}"}) {
        SCOPED_TRACE(format);
        EXPECT_FALSE(IsValidCompositeFormat(format));
        EXPECT_THROW(FormatComposite(format, 1), InvalidArgumentFailure);
    }
}

}  // namespace
