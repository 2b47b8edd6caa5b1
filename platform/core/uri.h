// Parsing of absolute URIs with an authority ("scheme://host..."), for judging download locations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Quillfen::Boot::Platform {

struct AbsoluteUri {
    std::string scheme;  // lower case
    std::string host;    // lower case, never empty; an IP literal keeps its brackets
    bool hasUserInfo = false;
    bool hasFragment = false;  // also when the fragment is empty ("...#")
    // No port, an empty port ("host:") or the scheme's own default port. A port on a scheme without
    // a known default is never the default.
    bool isDefaultPort = false;
};

// Parses `raw` as an absolute URI of RFC 3986 with an authority. None when it does not parse: a
// relative reference, no "//" after the scheme ("https:/host"), an empty host ("https:///host"),
// a character that RFC 3986 does not allow anywhere in a URI (blanks, control characters, "\",
// anything outside ASCII), a bad percent escape or a port out of range.
std::optional<AbsoluteUri> ParseAbsoluteUri(std::string_view raw);

}  // namespace Quillfen::Boot::Platform
