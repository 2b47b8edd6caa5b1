// Where the culture's symbols come from: the language-tag check that the desktop and Android both
// apply, the separators read out of a pattern in a culture's own digits (Android's way), and
// the culture through the Java bridge when no VM has been handed over (as on Android before the app
// hands its VM over): the invariant culture, one warning, and never a failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/core/failure.h"
#include "platform/engine/culture.h"
#include "platform/engine/culture_testing.h"
#include "platform/system/log.h"

using namespace Quillfen::Boot::Platform;

namespace {

class CultureSymbolsTest : public ::testing::Test {
protected:
    ~CultureSymbolsTest() override {
        CultureDetail::ResolveThroughJava(false);
        Culture::SetName(std::nullopt);
    }
};

TEST_F(CultureSymbolsTest, LanguageTagsAreJudgedByTheirSyntaxTheSameWayEverywhere) {
    struct Case {
        const char* tag;
        bool wellFormed;
    };
    const Case cases[] = {
        {"pt-BR", true},
        {"en", true},
        {"EN-us", true},
        {"und", true},
        {"zh-Hant-TW", true},
        {"sr-Latn", true},
        {"es-419", true},
        {"de-CH-1996", true},
        {"de-DE-1901-1996", true},
        {"en-Latn-US-valencia", true},
        {"en-1abc", true},
        {"en-US-u-ca-gregory", true},
        {"en-t-de", true},
        {"en-US-u-ca-gregory-x-u-aa", true},
        {"en-x-a", true},
        {"x-whatever", true},
        {"zh-min-nan", true},
        {"ab-abc-abc-abc", true},
        {"abcd", true},
        {"abcdefgh", true},
        {"i-klingon", true},
        {"en-GB-oed", true},
        {"sgn-BE-FR", true},
        {"", false},
        {"pt_BR", false},
        {"en-", false},
        {"-en", false},
        {"en--US", false},
        {"en US", false},
        {"pt-BR ", false},
        {"e", false},
        {"123", false},
        {"abcdefghi", false},
        {"en-US-US", false},
        {"en-Latn-Cyrl", false},
        {"ab-abc-abc-abc-abc", false},
        {"en-12", false},
        {"en-x", false},
        {"en-u", false},
        {"en-u-c", false},
        {"en-a-x", false},
        {"en-u-toolongvalue", false},
        {"en-US-x-verylongprivate", false},
        {"de-DE-1901-1901", false},
        {"en-u-ca-gregory-u-nu-latn", false},
        {"i-bogus", false},
        {"\xC3\xA7"
         "a",
         false},
        {"not a tag!", false},
    };
    LogCapture log;
    for (bool throughJava : {false, true}) {
        CultureDetail::ResolveThroughJava(throughJava);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.tag) + (throughJava ? " (through Java)" : " (through ICU)"));
            EXPECT_EQ(CultureDetail::IsWellFormedTag(c.tag), c.wellFormed);
            Culture::SetName("en-US");
            if (c.wellFormed) {
                EXPECT_NO_THROW(Culture::SetName(c.tag));
            } else {
                EXPECT_THROW(Culture::SetName(c.tag), InvalidArgumentFailure);
                // A refused tag changes nothing.
                EXPECT_EQ(Culture::Name(), throughJava ? "und" : "en-US");
            }
            Culture::Numbers();
        }
        // ICU takes every tag the check takes: it never had to fall back to the invariant culture.
        if (!throughJava) {
            EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
        }
    }
}

TEST_F(CultureSymbolsTest, TheSeparatorsAreReadOutOfAPatternInTheCulturesOwnDigits) {
    struct Case {
        const char* pattern;
        std::optional<std::string> decimal;
        std::optional<std::string> group;
    };
    const Case cases[] = {
        {"#,##0.0", ".", ","},
        {"#.##0,0", ",", "."},
        {"#\u00A0##0,0", ",", "\u00A0"},
        {"#\u2019##0.0", ".", "\u2019"},
        // Persian and Arabic digits: the zero digit and the separators take two bytes each.
        {"#\u066C##\u06F0\u066B\u06F0", "\u066B", "\u066C"},
        {"#\u066C##\u0660\u066B\u0660", "\u066B", "\u066C"},
        {"\u06F0\u066B\u06F0", "\u066B", std::nullopt},
        // A separator of more than one character is taken whole.
        {"#\u200F,##0\u200F.0", "\u200F.", "\u200F,"},
        // Without grouping, only the decimal separator.
        {"0.0", ".", std::nullopt},
        {"#0.0", ".", std::nullopt},
        {"#0,0", ",", std::nullopt},
        {"#,#0.0", ".", std::nullopt},
        // Not of the shape: neither.
        {"", std::nullopt, std::nullopt},
        {"0", std::nullopt, std::nullopt},
        {"00", std::nullopt, std::nullopt},
        {"#0", std::nullopt, std::nullopt},
        {"0.1", std::nullopt, std::nullopt},
        {"\u06F0\u066B0", std::nullopt, std::nullopt},
        {"#,##\xDB\xB0\xD9\xAB\xDB", std::nullopt, std::nullopt},  // cut inside the last digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(CultureDetail::DecimalSeparatorOfPattern(c.pattern), c.decimal);
        EXPECT_EQ(CultureDetail::GroupSeparatorOfPattern(c.pattern), c.group);
    }
}

TEST_F(CultureSymbolsTest, WithoutAVmTheCultureIsTheInvariantOneWithOneWarning) {
    LogCapture log;
    CultureDetail::ResolveThroughJava(true);
    for (const std::optional<std::string>& tag :
         {std::optional<std::string>("pt-BR"), std::optional<std::string>()}) {
        EXPECT_NO_THROW(Culture::SetName(tag));
        EXPECT_EQ(Culture::Name(), "und");
        const NumberSymbols& symbols = Culture::Numbers();
        EXPECT_EQ(symbols.decimalSeparator, ".");
        EXPECT_EQ(symbols.minusSign, "-");
        EXPECT_EQ(FormatComposite("{0:0.0} MiB", -1.25), "-1.3 MiB");
        EXPECT_EQ(FormatComposite("{0}%", 57), "57%");
    }
    EXPECT_EQ(log.Texts(LogLevel::Warning),
              std::vector<std::string>({"The culture's number symbols cannot be read; using the invariant "
                                        "culture's: No Java VM has been handed to the bridge."}));
}

TEST_F(CultureSymbolsTest, TheMinusSignIsTheCulturesOwn) {
    // ICU's minus sign for Swedish is U+2212, and Persian puts a direction mark before it.
    Culture::SetName("sv-SE");
    EXPECT_EQ(FormatComposite("{0}", -3), "\u22123");
    EXPECT_EQ(FormatComposite("{0:0.0}", -1.25), "\u22121,3");
    Culture::SetName("fa-IR");
    EXPECT_EQ(FormatComposite("{0:0.0}", -1.25), "\u200E\u22121\u066B3");
}

}  // namespace
