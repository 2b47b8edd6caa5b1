// Zip archives made by tests: an app archive with its packaged content, a content bundle.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Quillfen::Boot::Testing {

struct ZipEntry {
    std::string name;  // a name ending in "/" makes a folder entry
    std::string bytes;
    bool stored = false;  // kept uncompressed, as an app archive keeps what it must map
};

// Writes a new archive at `path` (its folders made) holding the entries in order.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace Quillfen::Boot::Testing
