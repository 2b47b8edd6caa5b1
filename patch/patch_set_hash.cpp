// SHA-256 texts of the patch set: of bytes in memory, and of a file read as a stream so that a large
// file is never held in memory whole. Each call has a hashing context and a file of its own, so the
// downloader may run HashFileHex on its worker thread while the main thread hashes with HashHex.
#include "patch/patch_set.h"
#include "platform/core/sha256.h"
#include "platform/system/files.h"

namespace Quillfen::Boot {

std::string PatchSet::ToHex(const std::array<std::uint8_t, 32>& hash) {
    return Platform::LowerHex(hash);
}

std::string PatchSet::HashHex(std::string_view bytes) {
    return ToHex(Platform::Sha256(bytes));
}

std::string PatchSet::HashFileHex(const std::string& path) {
    Platform::Sha256Hasher hasher;
    auto input = Platform::Files().OpenRead(path);
    std::string buffer(1 << 20, '\0');
    while (std::size_t got = input->Read(buffer.data(), buffer.size()))
        hasher.Update(std::string_view(buffer.data(), got));
    return ToHex(hasher.Final());
}

}  // namespace Quillfen::Boot
