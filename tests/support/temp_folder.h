// A fresh folder under the system's temporary folder, deleted with everything in it at the end.
#pragma once

#include <string>

namespace Quillfen::Boot::Testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Small helpers for setting up real files in tests.
void WriteFile(const std::string& path, const std::string& bytes);  // creates parent folders
std::string ReadFile(const std::string& path);

}  // namespace Quillfen::Boot::Testing
