// The hot-update runtime's supplementary metadata read from untrusted bytes (LoadSupersetMetadata).
// Any bytes give a code of the result table, and the very code that the format's layout gives when
// it is read here on its own; a module whose metadata was recorded answers AlreadyRecorded the
// second time. The recorded metadata is forgotten after each input, so that every input is judged
// alone and a long run does not keep every body it ever recorded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/system/hot_code.h"
#include "platform/system/hot_code_testing.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;
using Platform::MetadataResult;

namespace {

std::uint64_t Little(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// "QFMD" | version (2, = 1) | name length N (2, 1..1024) | name | body length B (4) | body, and the
// total length exactly 12 + N + B, each part judged as soon as the bytes for it are there.
MetadataResult Expected(std::string_view bytes) {
    const std::uint64_t size = bytes.size();
    if (size < 4) return MetadataResult::Truncated;
    if (bytes.substr(0, 4) != "QFMD") return MetadataResult::BadMagic;
    if (size < 8) return MetadataResult::Truncated;
    if (Little(bytes, 4, 2) != 1) return MetadataResult::UnsupportedVersion;
    const std::uint64_t name = Little(bytes, 6, 2);
    if (name == 0 || name > 1024) return MetadataResult::BadModuleName;
    if (size < 12 + name) return MetadataResult::Truncated;
    const std::uint64_t whole = 12 + name + Little(bytes, 8 + name, 4);
    if (size < whole) return MetadataResult::Truncated;
    if (size > whole) return MetadataResult::TrailingBytes;
    return MetadataResult::Ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = Fuzzing::AsText(data, size);
    const std::int32_t code = Platform::LoadSupersetMetadata(bytes);
    Require(Platform::MetadataResultName(code) != "Unknown", "any bytes give a code of the table");
    Require(code == static_cast<std::int32_t>(Expected(bytes)), "the code is the one the layout gives");
    const std::int32_t again = Platform::LoadSupersetMetadata(bytes);
    if (code == static_cast<std::int32_t>(MetadataResult::Ok))
        Require(again == static_cast<std::int32_t>(MetadataResult::AlreadyRecorded),
                "metadata recorded once is not recorded twice");
    else
        Require(again == code, "a refusal records nothing and is the same the second time");
    Platform::HotCodeDetail::ForgetRecordedMetadata();
    return 0;
}
