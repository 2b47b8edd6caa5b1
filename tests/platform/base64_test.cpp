#include "platform/core/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/failure.h"

using Quillfen::Boot::Platform::DecodeBase64;
using Quillfen::Boot::Platform::InvalidArgumentFailure;

namespace {

std::string Decoded(std::string_view text) {
    auto bytes = DecodeBase64(text);
    return std::string(bytes.begin(), bytes.end());
}

struct Valid {
    std::string text;
    std::string bytes;
};

TEST(Base64, DecodesValidText) {
    const Valid cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"AAAA", std::string(3, '\0')},
        // Blanks, tabs, carriage returns and line feeds are skipped anywhere, padding included.
        {" Zm9v\r\nYmFy\t", "foobar"},
        {"Z m 9 v", "foo"},
        {"Zg=\n=", "f"},
        {" \t\r\n", ""},
        // Unused low bits of the last symbol are not required to be zero ("Zh" carries a stray bit).
        {"Zh==", "f"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decoded(c.text), c.bytes) << c.text;
}

TEST(Base64, RefusesTextThatBreaksARule) {
    const char* cases[] = {
        "Zm9v-mFy",  // URL-safe alphabet
        "Zm9v_mFy",
        "Zm9vYmF",  // length not a multiple of four
        "Zm9vY",
        "Z",
        "Zm9v\vYmFy",       // a vertical tab is not among the skipped blanks
        "Zm9v\xc3\xa9mFy",  // outside ASCII
        "Zg=a",             // data after padding
        "Zg==Zm9v",         // padding in the middle
        "Z===",             // three "="
        "====",
        "=Zg=",
        "Zm9v=",  // padding that fills no group
        "Zm9v====",
        "Zg==\n=",  // a third "=" after a line break
    };
    for (std::string_view c : cases) EXPECT_THROW(DecodeBase64(c), InvalidArgumentFailure) << c;
    EXPECT_THROW(DecodeBase64(std::string("Zm9v\0YmFy", 9)), InvalidArgumentFailure);
}

}  // namespace
