// URI parsing and the allowed-location check on untrusted text. Every location IsAllowedUrl accepts
// is https on port 443 to one of the two allowed hosts, with no user information and no fragment,
// judged on the raw text and again by libcurl's own URL parser (what the download would connect to).
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "build_settings.h"
#include "fuzz/fuzz_support.h"
#include "patch/patch_policy.h"
#include "platform/core/text.h"
#include "platform/core/uri.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;

namespace {

struct Url {
    CURLU* handle = curl_url();
    ~Url() { curl_url_cleanup(handle); }
    std::optional<std::string> Get(CURLUPart part, unsigned int flags = 0) const {
        char* value = nullptr;
        if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
        std::string text(value);
        curl_free(value);
        return text;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(Fuzzing::AsText(data, size));
    const auto parsed = Platform::ParseAbsoluteUri(raw);
    if (parsed)
        Require(!parsed->host.empty() && !parsed->scheme.empty(), "a parsed URI has a scheme and a host");
    if (!PatchPolicy::IsAllowedUrl(raw)) return 0;

    Require(Platform::AsciiLower(raw.substr(0, 8)) == "https://", "the text starts with https://");
    const std::size_t authorityEnd = raw.find_first_of("/?#", 8);
    const std::string authority =
        raw.substr(8, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 8);
    Require(authority.find('@') == std::string::npos, "no user information in the text");
    Require(raw.find('#') == std::string::npos, "no fragment in the text");

    Url url;
    Require(url.handle && curl_url_set(url.handle, CURLUPART_URL, raw.c_str(), 0) == CURLUE_OK,
            "libcurl parses the location");
    Require(url.Get(CURLUPART_SCHEME) == "https", "libcurl sees https");
    Require(url.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT) == "443", "libcurl connects to port 443");
    Require(!url.Get(CURLUPART_USER) && !url.Get(CURLUPART_PASSWORD) && !url.Get(CURLUPART_OPTIONS),
            "libcurl sees no user information");
    Require(!url.Get(CURLUPART_FRAGMENT), "libcurl sees no fragment");
    const auto host = url.Get(CURLUPART_HOST);
    Require(host.has_value(), "libcurl sees a host");
    const std::string lower = Platform::AsciiLower(*host);
    Require(lower == Platform::AsciiLower(QUILLFEN_ALLOWED_HOST_1) ||
                lower == Platform::AsciiLower(QUILLFEN_ALLOWED_HOST_2),
            "libcurl connects to one of the two allowed hosts");
    return 0;
}
