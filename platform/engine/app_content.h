// Reads of the app's read-only content (AppFolders::ContentFolder). The content folder may be an
// archive location on a device, so every read goes through the HTTP client as a location (a plain
// path gets the "file://" scheme); content files are never opened by path directly.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/routine.h"

namespace Quillfen::Boot::Platform {

namespace AppContent {

// Whether `path` is a safe relative path inside the content: "/"-separated names, none of them
// empty, "." or "..", no backslash, no leading "/", no NUL.
bool IsSafePath(std::string_view path);

// The location of a content file, for the HTTP client. An unsafe path raises InvalidArgumentFailure.
std::string Location(std::string_view path);

// The location of a folder or file as the platform names it, for the HTTP client. One with a scheme
// is the platform's own location and is used as it stands. A plain path becomes a "file://" location,
// percent-encoded, because a blank, "#" or "%" in a folder name would otherwise be refused or misread
// as URL syntax; a relative path is taken from the working folder, since "file://./content" would
// name a host ".". Raises std::filesystem::filesystem_error when a relative path cannot be made
// absolute (no working folder).
std::string PathLocation(const std::string& path);

// Reads a whole content file: `done` with its bytes, or `fail` with a text naming the path and the
// reason. Exactly one of them is called, once, unless the routine is stopped first.
Routine Read(std::string path, std::function<void(std::string bytes)> done,
             std::function<void(std::string error)> fail);

}  // namespace AppContent

}  // namespace Quillfen::Boot::Platform
