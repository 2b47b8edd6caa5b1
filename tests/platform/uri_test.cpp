#include "platform/core/uri.h"

#include <gtest/gtest.h>

#include <string>

using Quillfen::Boot::Platform::ParseAbsoluteUri;

namespace {

struct Parsed {
    const char* raw;
    const char* scheme;
    const char* host;
    bool userInfo;
    bool fragment;
    bool defaultPort;
};

TEST(Uri, ParsesAbsoluteUris) {
    const Parsed cases[] = {
        {"https://host.test/a/b?x=1&y=%2F", "https", "host.test", false, false, true},
        {"HTTPS://Host.TEST/", "https", "host.test", false, false, true},
        {"https://host.test:443/", "https", "host.test", false, false, true},
        {"https://host.test:/", "https", "host.test", false, false, true},  // empty port: the default
        {"https://host.test:8443/", "https", "host.test", false, false, false},
        {"https://host.test:80/", "https", "host.test", false, false, false},
        {"http://host.test:80/", "http", "host.test", false, false, true},
        {"https://user:pw@host.test/", "https", "host.test", true, false, true},
        {"https://@host.test/", "https", "host.test", true, false, true},        // empty user information
        {"https://host.test/?q=a@b", "https", "host.test", false, false, true},  // "@" in the query only
        {"https://host.test/#", "https", "host.test", false, true, true},        // empty fragment
        {"https://host.test/#part", "https", "host.test", false, true, true},
        {"https://host.test.", "https", "host.test.", false, false, true},
        {"https://[::1]:443/", "https", "[::1]", false, false, true},
        {"x-custom://host.test/", "x-custom", "host.test", false, false, true},
    };
    for (const auto& c : cases) {
        auto uri = ParseAbsoluteUri(c.raw);
        ASSERT_TRUE(uri) << c.raw;
        EXPECT_EQ(uri->scheme, c.scheme) << c.raw;
        EXPECT_EQ(uri->host, c.host) << c.raw;
        EXPECT_EQ(uri->hasUserInfo, c.userInfo) << c.raw;
        EXPECT_EQ(uri->hasFragment, c.fragment) << c.raw;
        EXPECT_EQ(uri->isDefaultPort, c.defaultPort) << c.raw;
    }
}

TEST(Uri, RefusesWhatIsNotAnAbsoluteUriWithAHost) {
    const char* cases[] = {
        "",
        "junk",
        "/relative/path",
        "//host.test/x",  // relative reference without a scheme
        "https:/host.test/x",
        "https:///host.test/x",
        "https:host.test",
        "https://",
        "https://:443/",
        "https://host.test:99999/",
        "https://host.test:44a/",
        "1https://host.test/",
        " https://host.test/",
        "https://host.test/a b",
        "https://host.test/\t",
        "https://host.test/\x7f",
        "https://host.test\\@other.test/",
        "https://h\xc3\xa9st.test/",
        "https://host.test/%zz",
        "https://host.test/%4",
    };
    for (const char* c : cases) EXPECT_FALSE(ParseAbsoluteUri(c)) << c;
    EXPECT_FALSE(ParseAbsoluteUri(std::string("https://host.test/\0x", 20)));
}

}  // namespace
