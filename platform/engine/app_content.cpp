/*
 * Turns paths inside the app's content folder into percent-encoded locations and reads the files
 * behind them through the HTTP client. Read calls Location, which checks the path with IsSafePath,
 * takes the folder's location from PathLocation and appends the encoded path. Read then sends the
 * request, waits for it as a routine and passes the body or an error text to a callback.
 */
#include "platform/engine/app_content.h"

#include <filesystem>
#include <memory>

#include "platform/core/failure.h"
#include "platform/system/app_folders.h"
#include "platform/system/http.h"

namespace Quillfen::Boot::Platform::AppContent {

namespace {

bool IsUnreservedOrSlash(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Appends `text` with every byte but the unreserved ones and "/" percent-encoded.
void AppendEncoded(std::string& location, std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (IsUnreservedOrSlash(c)) {
            location += static_cast<char>(c);
        } else {
            location += '%';
            // High half first: a blank (0x20) becomes "%20". A character of two UTF-8 bytes
            // becomes two escapes.
            location += digits[c >> 4];
            location += digits[c & 15];
        }
    }
}

}  // namespace

bool IsSafePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view name =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        // An empty name also stands for a doubled or trailing "/": for "a/" the second round
        // starts at the path's size and finds nothing there.
        if (name.empty() || name == "." || name == "..") return false;
        if (name.find('\\') != name.npos || name.find('\0') != name.npos) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::string Location(std::string_view path) {
    if (!IsSafePath(path)) throw InvalidArgumentFailure("Not a safe content path: " + std::string(path));
    std::string location = PathLocation(AppFolders::ContentFolder());
    if (location.back() != '/') location += '/';
    AppendEncoded(location, path);
    return location;
}

std::string PathLocation(const std::string& path) {
    // Encoding such a location again would change its meaning: an existing "%20" would become
    // "%2520".
    if (path.find("://") != std::string::npos) return path;
    const std::string absolute =
        path.starts_with('/') ? path : std::filesystem::absolute(path).lexically_normal().string();
    std::string location = "file://";
    location.reserve(location.size() + absolute.size());
    AppendEncoded(location, absolute);
    return location;
}

// The parameters are taken by value so that the routine's frame holds them while the read is
// pending. An unsafe path is reported through `fail`, and no request is sent.
Routine Read(std::string path, std::function<void(std::string bytes)> done,
             std::function<void(std::string error)> fail) {
    std::string location;
    try {
        location = Location(path);
    } catch (const InvalidArgumentFailure& failure) {
        fail(failure.what());
        co_return;
    }
    HttpRequestOptions options;
    options.url = std::move(location);
    // Owned by this frame: a stopped routine releases (and so aborts) its read.
    std::unique_ptr<HttpRequest> request = Http().Send(std::move(options));
    co_await WaitUntilDone(*request);
    if (request->Result() == HttpResult::Success)
        done(request->Body());
    else
        fail("Cannot read content file " + path + ": " + request->ErrorText());
}

}  // namespace Quillfen::Boot::Platform::AppContent
