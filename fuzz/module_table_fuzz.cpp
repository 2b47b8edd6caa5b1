// The check a hot code module passes before the system's loader ever sees it, on untrusted bytes:
// its dynamic section read for the library's own name and the libraries it needs, then those needs
// checked against the loaded modules and the system libraries. Nothing is ever loaded here: the
// loader would run the input's code.
//
// Any bytes are refused with BadModuleFailure or give names, each one read from inside the bytes
// (a whole text there, ending at a NUL within them); bytes that are not a shared library for this
// machine are refused; accepted needs are system libraries or this program itself (no module is
// loaded in this process).
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/core/failure.h"
#include "platform/system/hot_code_testing.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;
using Platform::HotCodeDetail::DynamicNames;

namespace {

// Whether `name` stands in the bytes followed by a NUL, as a string table entry does.
bool ReadFromBytes(std::string_view bytes, const std::string& name) {
    if (name.find('\0') != std::string::npos) return false;
    const std::string entry = name + '\0';
    return bytes.find(entry) != std::string_view::npos;
}

bool IsHostSharedLibrary(std::string_view bytes) {
    ElfW(Ehdr) header;
    if (bytes.size() < sizeof header) return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_type == ET_DYN &&
           header.e_ident[EI_DATA] == ELFDATA2LSB &&
           header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // libFuzzer's buffer is exactly the input's length: the sanitizer sees any read past its end.
    const std::string_view bytes = Fuzzing::AsText(data, size);
    DynamicNames names;
    try {
        names = Platform::HotCodeDetail::ReadDynamicNames(bytes);
    } catch (const Platform::BadModuleFailure& failure) {
        Require(std::strlen(failure.what()) > 0, "a refusal says why");
        return 0;
    }
    Require(IsHostSharedLibrary(bytes), "only a shared library for this machine is read");
    if (names.soname)
        Require(ReadFromBytes(bytes, *names.soname), "the library's name is read from its bytes");
    for (const std::string& needed : names.needed)
        Require(ReadFromBytes(bytes, needed), "every needed name is read from the bytes");

    const DynamicNames again = Platform::HotCodeDetail::ReadDynamicNames(bytes);
    Require(again.soname == names.soname && again.needed == names.needed,
            "reading twice gives the same names");

    bool accepted = true;
    try {
        Platform::HotCodeDetail::CheckNeeded(names);
    } catch (const Platform::BadModuleFailure& failure) {
        accepted = false;
        Require(std::string_view(failure.what()).starts_with("needs "), "a need refused is named");
    }
    if (accepted)
        for (const std::string& needed : names.needed)
            Require(needed.starts_with("lib") || needed.starts_with("fuzz_"),
                    "an accepted need is a system library or this program");
    return 0;
}
