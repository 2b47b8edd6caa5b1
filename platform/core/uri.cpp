#include "platform/core/uri.h"

#include <curl/curl.h>

#include <memory>

#include "platform/core/text.h"

namespace Quillfen::Boot::Platform {

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters RFC 3986 allows in a URI: unreserved, reserved and "%" starting an escape.
bool IsUriCharacter(char c) {
    if (IsAlpha(c) || IsDigit(c)) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool HasOnlyUriCharacters(std::string_view raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (!IsUriCharacter(raw[i])) return false;
        if (raw[i] == '%' && (i + 2 >= raw.size() || !IsHex(raw[i + 1]) || !IsHex(raw[i + 2]))) return false;
    }
    return true;
}

// The length of "scheme:" at the start of `raw`, or 0 when it does not begin with a scheme.
std::size_t SchemeLength(std::string_view raw) {
    if (raw.empty() || !IsAlpha(raw[0])) return 0;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == ':') return i + 1;
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

struct UrlHandle {
    CURLU* url = curl_url();
    ~UrlHandle() { curl_url_cleanup(url); }
};

std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

}  // namespace

std::optional<AbsoluteUri> ParseAbsoluteUri(std::string_view raw) {
    // libcurl is more lenient than RFC 3986 in several places, so the raw text is judged first:
    // it accepts "https:/host" and "https:///host" as naming a host, reports an empty "#" as no
    // fragment and "https://@host" as an empty user.
    if (!HasOnlyUriCharacters(raw)) return std::nullopt;
    std::size_t scheme = SchemeLength(raw);
    if (scheme == 0 || raw.substr(scheme, 2) != "//") return std::nullopt;
    std::string_view rest = raw.substr(scheme + 2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty()) return std::nullopt;

    UrlHandle handle;
    if (!handle.url) return std::nullopt;
    std::string text(raw);
    if (curl_url_set(handle.url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto schemeText = Part(handle.url, CURLUPART_SCHEME);
    auto host = Part(handle.url, CURLUPART_HOST);
    if (!schemeText || !host || host->empty()) return std::nullopt;

    AbsoluteUri uri;
    uri.scheme = AsciiLower(*schemeText);
    // libcurl keeps the host as written; hosts compare in lower case.
    uri.host = AsciiLower(*host);
    // RFC 3986 allows no "@" in a host, so one in the authority always ends user information
    // (which may be empty).
    uri.hasUserInfo = authority.find('@') != std::string_view::npos;
    uri.hasFragment = raw.find('#') != std::string_view::npos;
    // libcurl reports no port for an empty one and, with this flag, for the scheme's default port
    // (it knows the defaults of the schemes it speaks).
    auto port = Part(handle.url, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    uri.isDefaultPort = !port.has_value();
    return uri;
}

}  // namespace Quillfen::Boot::Platform
