#include "platform/app_content.h"

#include <filesystem>
#include <memory>

#include "platform/app_folders.h"
#include "platform/failure.h"
#include "platform/http.h"

namespace Quillfen::Boot::Platform::AppContent {

namespace {

bool IsUnreservedOrSlash(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// A content folder with a scheme is the platform's own location and is used as it stands. A plain
// path becomes a "file://" location, percent-encoded, because a blank, "#" or "%" in a folder name
// would otherwise be refused or misread as URL syntax; a relative folder is taken from the working
// folder, since "file://./content" would name a host ".".
std::string FolderLocation(const std::string& folder) {
    if (folder.find("://") != std::string::npos) return folder;
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::string path =
        folder.starts_with('/') ? folder : std::filesystem::absolute(folder).lexically_normal().string();
    std::string url = "file://";
    for (unsigned char c : path) {
        if (IsUnreservedOrSlash(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

}  // namespace

bool IsSafePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view name = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (name.empty() || name == "." || name == "..") return false;
        if (name.find('\\') != name.npos || name.find('\0') != name.npos) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::string Location(std::string_view path) {
    if (!IsSafePath(path)) throw InvalidArgumentFailure("Not a safe content path: " + std::string(path));
    std::string location = FolderLocation(AppFolders::ContentFolder());
    if (location.back() != '/') location += '/';
    for (unsigned char c : path) {
        if (IsUnreservedOrSlash(c)) {
            location += static_cast<char>(c);
        } else {
            static constexpr char digits[] = "0123456789ABCDEF";
            location += '%';
            location += digits[c >> 4];
            location += digits[c & 15];
        }
    }
    return location;
}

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
