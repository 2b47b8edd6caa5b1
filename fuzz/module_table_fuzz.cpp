// The check a hot code module passes before the system's loader ever sees it, on untrusted bytes:
// its dynamic section read for the library's own name and the libraries it needs, then those needs
// checked against the loaded modules and the system libraries. Nothing is ever loaded here: the
// loader would run the input's code.
//
// Any bytes are refused with BadModuleFailure or give names, each one read from inside the bytes
// (a whole text there, ending at a NUL within them); bytes that are not a shared library for this
// machine are refused; accepted needs are system libraries or this program itself (no module is
// loaded in this process).
//
// And what the check accepts is what the loader will read: a model of the loader of its own (below,
// from the file format and the loader's mapping, sharing nothing with the check) builds the loaded
// image from the load segments and walks the dynamic entries there to DT_NULL. For an accepted
// module, the model must read the entries and strings without a doubt (every byte mapped, the same
// under either loader's choice of dynamic segment), find no library folders and no filter
// libraries, and read the same library name and needed names as the check.
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// --- The loader's model ---
//
// Each load segment, in the order of the program headers, maps the pages from the one holding
// p_vaddr to the one holding p_vaddr + p_memsz - 1 (a later segment replaces an earlier one's pages).
// Its first pages, up to the one holding p_vaddr + p_filesz - 1, are the file's pages from the one
// holding p_offset on (a page past the end of the file cannot be read; the rest of the last file
// page reads as zeros); when p_memsz exceeds p_filesz, the bytes from p_vaddr + p_filesz on are
// zeros. The dynamic segment is found by its p_vaddr in that image and read entry by entry until
// DT_NULL; strings are read at DT_STRTAB (an address in the image) plus their offset, until a NUL.
// Loaders differ on which of several dynamic segments they take and on segments whose file size
// exceeds their memory size: the model reads both choices, and has no reading where they differ.
class LoaderModel {
public:
    struct Reading {
        std::optional<std::string> soname;
        std::vector<std::string> needed;
        bool namesFolders = false;  // DT_RPATH or DT_RUNPATH
        bool namesFilters = false;  // DT_AUXILIARY or DT_FILTER
        bool operator==(const Reading&) const = default;
    };

    explicit LoaderModel(std::string_view bytes) : bytes_(bytes) {}

    // What the loader reads when it takes the first (or the last) dynamic segment; none when the
    // model cannot say (a byte it needs is not mapped, or the shape is one loaders read apart).
    std::optional<Reading> Read(bool firstDynamic) {
        ElfW(Ehdr) header;
        if (!Copy(0, header)) return std::nullopt;
        std::optional<ElfW(Phdr)> dynamic;
        for (unsigned i = 0; i < header.e_phnum; ++i) {
            ElfW(Phdr) segment;
            if (!Copy(std::uint64_t(header.e_phoff) + std::uint64_t(i) * header.e_phentsize, segment))
                return std::nullopt;
            if (segment.p_type == PT_LOAD) {
                if (segment.p_filesz > segment.p_memsz) return std::nullopt;
                if ((segment.p_vaddr - segment.p_offset) % page_ != 0) return std::nullopt;
                loads_.push_back(segment);
            }
            if (segment.p_type == PT_DYNAMIC && (!dynamic || !firstDynamic)) dynamic = segment;
        }
        if (!dynamic) return std::nullopt;

        Reading reading;
        std::vector<std::uint64_t> neededAt;
        std::optional<std::uint64_t> sonameAt, table;
        for (std::uint64_t i = 0;; ++i) {
            if (i > MostEntries) return std::nullopt;
            std::optional<std::uint64_t> tag =
                Word(std::uint64_t(dynamic->p_vaddr) + i * 2 * sizeof(ElfW(Addr)));
            std::optional<std::uint64_t> value =
                Word(std::uint64_t(dynamic->p_vaddr) + (i * 2 + 1) * sizeof(ElfW(Addr)));
            if (!tag || !value) return std::nullopt;
            if (*tag == DT_NULL) break;
            if (*tag == DT_NEEDED) neededAt.push_back(*value);
            if (*tag == DT_SONAME) sonameAt = *value;
            if (*tag == DT_STRTAB) table = *value;
            if (*tag == DT_RPATH || *tag == DT_RUNPATH) reading.namesFolders = true;
            if (*tag == DT_AUXILIARY || *tag == DT_FILTER) reading.namesFilters = true;
        }
        if ((sonameAt || !neededAt.empty()) && !table) return std::nullopt;
        if (sonameAt) {
            reading.soname = String(*table + *sonameAt);
            if (!reading.soname) return std::nullopt;
        }
        for (std::uint64_t at : neededAt) {
            std::optional<std::string> name = String(*table + at);
            if (!name) return std::nullopt;
            reading.needed.push_back(*name);
        }
        return reading;
    }

private:
    static constexpr std::uint64_t MostEntries = 1 << 16;
    static constexpr std::size_t LongestString = 1 << 16;

    template <class T>
    bool Copy(std::uint64_t offset, T& out) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
        std::memcpy(&out, bytes_.data() + offset, sizeof(T));
        return true;
    }

    // The byte at `address` of the loaded image; none where nothing readable is mapped.
    std::optional<unsigned char> Byte(std::uint64_t address) const {
        using Wide = unsigned __int128;
        for (auto load = loads_.rbegin(); load != loads_.rend(); ++load) {
            const Wide start = load->p_vaddr / page_ * page_;
            const Wide fileEnd = RoundUp(Wide(load->p_vaddr) + load->p_filesz);
            const Wide memoryEnd = RoundUp(Wide(load->p_vaddr) + load->p_memsz);
            if (address < start || address >= std::max(fileEnd, memoryEnd)) continue;
            if (address >= fileEnd) return 0;
            if (load->p_memsz > load->p_filesz && Wide(address) >= Wide(load->p_vaddr) + load->p_filesz)
                return 0;
            const Wide offset = Wide(load->p_offset / page_ * page_) + (address - start);
            if (offset < bytes_.size()) return static_cast<unsigned char>(bytes_[std::size_t(offset)]);
            if (offset < RoundUp(bytes_.size())) return 0;
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<std::uint64_t> Word(std::uint64_t address) const {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < sizeof(ElfW(Addr)); ++i) {
            if (address + i < address) return std::nullopt;
            std::optional<unsigned char> byte = Byte(address + i);
            if (!byte) return std::nullopt;
            word |= std::uint64_t(*byte) << (8 * i);
        }
        return word;
    }

    std::optional<std::string> String(std::uint64_t address) const {
        std::string text;
        for (std::uint64_t at = address; text.size() < LongestString; ++at) {
            if (at < address) return std::nullopt;
            std::optional<unsigned char> byte = Byte(at);
            if (!byte) return std::nullopt;
            if (*byte == 0) return text;
            text.push_back(static_cast<char>(*byte));
        }
        return std::nullopt;
    }

    unsigned __int128 RoundUp(unsigned __int128 value) const { return (value + page_ - 1) / page_ * page_; }

    std::string_view bytes_;
    const std::uint64_t page_ = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::vector<ElfW(Phdr)> loads_;
};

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

    for (bool firstDynamic : {true, false}) {
        const std::optional<LoaderModel::Reading> loader = LoaderModel(bytes).Read(firstDynamic);
        Require(loader.has_value(),
                "the loader reads an accepted module's dynamic entries and names without a doubt");
        Require(loader->soname == names.soname, "the check reads the library's name the loader reads");
        Require(loader->needed == names.needed, "the check reads the needed names the loader reads");
        Require(!loader->namesFolders && !loader->namesFilters,
                "an accepted module names no library folders and no filter libraries");
    }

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
