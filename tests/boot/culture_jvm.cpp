// The culture through the Java bridge, as on Android, against a real JVM: Java's symbols of each
// culture are the ones ICU gives on the desktop, the separators and the minus sign among them,
// also where the digits are not ASCII; and a culture read before the VM is handed over is read again
// once it is.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/engine/culture.h"
#include "platform/engine/culture_testing.h"
#include "platform/system/java_bridge.h"
#include "platform/system/log.h"
#include "tests/boot/jvm_support.h"

using namespace Quillfen::Boot::Platform;
using Quillfen::Boot::Testing::JvmTest;
using Quillfen::Boot::Testing::TestVm;

namespace {

class CultureThroughJava : public JvmTest {
protected:
    void TearDown() override {
        CultureDetail::ResolveThroughJava(false);
        Culture::SetName(std::nullopt);
        JvmTest::TearDown();
    }
};

struct Read {
    std::string name;
    NumberSymbols symbols;
};

Read ReadCulture(const std::string& tag, bool throughJava) {
    CultureDetail::ResolveThroughJava(throughJava);
    Culture::SetName(tag);
    return {Culture::Name(), Culture::Numbers()};
}

TEST_F(CultureThroughJava, JavaGivesTheSymbolsIcuGives) {
    LogCapture log;
    for (const char* tag : {"pt-BR", "en-US", "de-DE", "fr-FR", "sv-SE", "fi-FI", "fa-IR", "ar-EG", "he-IL",
                            "ru-RU", "ja-JP", "de-CH", "und"}) {
        SCOPED_TRACE(tag);
        const Read icu = ReadCulture(tag, false);
        const Read java = ReadCulture(tag, true);
        EXPECT_EQ(java.name, icu.name);
        EXPECT_EQ(java.symbols.decimalSeparator, icu.symbols.decimalSeparator);
        EXPECT_EQ(java.symbols.minusSign, icu.symbols.minusSign);
        EXPECT_EQ(java.symbols.groupSeparator, icu.symbols.groupSeparator);
        EXPECT_EQ(java.symbols.notANumber, icu.symbols.notANumber);
        EXPECT_EQ(java.symbols.infinity, icu.symbols.infinity);
    }
    // Spelled out for a few, so that a change on both sides shows too.
    EXPECT_EQ(ReadCulture("pt-BR", true).symbols.decimalSeparator, ",");
    EXPECT_EQ(ReadCulture("sv-SE", true).symbols.minusSign, "\u2212");
    const Read persian = ReadCulture("fa-IR", true);
    EXPECT_EQ(persian.symbols.decimalSeparator, "\u066B");
    EXPECT_EQ(persian.symbols.minusSign, "\u200E\u2212");
    EXPECT_EQ(persian.symbols.groupSeparator, "\u066C");
    EXPECT_EQ(FormatComposite("{0:0.0}", -1.25), "\u200E\u22121\u066B3");
    ReadCulture("pt-BR", true);
    EXPECT_EQ(FormatComposite("{0:N2}", -1234.5), "-1.234,50");
    EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
}

TEST_F(CultureThroughJava, TheDevicesOwnCultureIsRead) {
    CultureDetail::ResolveThroughJava(true);
    LogCapture log;
    Culture::SetName(std::nullopt);
    EXPECT_FALSE(Culture::Name().empty());
    EXPECT_FALSE(Culture::Numbers().decimalSeparator.empty());
    EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
}

TEST_F(CultureThroughJava, ACultureReadBeforeTheVmIsHandedOverIsReadAgainAfterwards) {
    CultureDetail::ResolveThroughJava(true);
    LogCapture log;
    JavaBridge::Attach(nullptr);
    Culture::SetName("pt-BR");
    EXPECT_EQ(Culture::Name(), "und");
    EXPECT_EQ(FormatComposite("{0:0.0}", 1.25), "1.3");
    EXPECT_EQ(log.Texts(LogLevel::Warning).size(), 1u);

    JavaBridge::Attach(TestVm());
    EXPECT_EQ(Culture::Name(), "pt-BR");
    EXPECT_EQ(FormatComposite("{0:0.0}", 1.25), "1,3");
    EXPECT_EQ(log.Texts(LogLevel::Warning).size(), 1u);
}

}  // namespace
