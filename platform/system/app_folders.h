// The app's folders: the writable per-app data folder and the location of the read-only content
// packaged with the app. On a device they come from the app; the headless engine and tests set them.
#pragma once

#include <string>

namespace Quillfen::Boot::Platform {

namespace AppFolders {
// The writable data folder (a plain path).
const std::string& DataFolder();
// The read-only content packaged with the app: a plain path or a location with a scheme. It is read
// through the HTTP client; a plain path gets the "file://" scheme there.
const std::string& ContentFolder();

void SetDataFolder(std::string path);
void SetContentFolder(std::string location);
}  // namespace AppFolders

}  // namespace Quillfen::Boot::Platform
