/*
 * Keeps both locations in process-wide strings, each "." until set; the getters return references,
 * so a later set shows through a reference already held.
 */
#include "platform/system/app_folders.h"

namespace Quillfen::Boot::Platform::AppFolders {

namespace {
std::string dataFolder = ".";
std::string contentFolder = ".";
}  // namespace

const std::string& DataFolder() {
    return dataFolder;
}
const std::string& ContentFolder() {
    return contentFolder;
}
void SetDataFolder(std::string path) {
    dataFolder = std::move(path);
}
void SetContentFolder(std::string location) {
    contentFolder = std::move(location);
}

}  // namespace Quillfen::Boot::Platform::AppFolders
