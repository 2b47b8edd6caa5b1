// The check before a module is opened reads the dynamic section as the system's loader will: through
// the loaded image, to its DT_NULL, with the string table as mapped. Real modules built by CMake
// (tests/hot_code/modules) are edited here so that the file, read at its offsets and sizes, says
// something other than what the loader reads; each edit is refused before anything is opened.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/hot_code.h"
#include "tests/hot_code/test_modules.h"

using namespace Quillfen::Boot;
using Testing::ModuleBytes;

namespace {

template <class T>
T Get(const std::string& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

template <class T>
void Put(std::string& bytes, std::size_t at, const T& value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A module's bytes with its program headers and dynamic entries at hand for editing.
class ModuleFile {
public:
    explicit ModuleFile(std::string bytes) : bytes_(std::move(bytes)) {
        const auto header = Get<ElfW(Ehdr)>(bytes_, 0);
        for (std::size_t i = 0; i < header.e_phnum; ++i) {
            const std::size_t at = header.e_phoff + i * sizeof(ElfW(Phdr));
            const auto segment = Get<ElfW(Phdr)>(bytes_, at);
            if (segment.p_type == PT_LOAD) loads_.push_back(at);
            if (segment.p_type == PT_DYNAMIC) dynamic_ = at;
            if (segment.p_type == PT_NOTE) note_ = at;
        }
        entriesAt_ = Segment(dynamic_).p_offset;
        for (std::size_t at = entriesAt_;; at += sizeof(ElfW(Dyn))) {
            entries_.push_back(Get<ElfW(Dyn)>(bytes_, at));
            if (entries_.back().d_tag == DT_NULL) break;
        }
    }

    ElfW(Phdr) Segment(std::size_t header) const { return Get<ElfW(Phdr)>(bytes_, header); }
    void SetSegment(std::size_t header, const ElfW(Phdr) & segment) { Put(bytes_, header, segment); }
    std::size_t DynamicHeader() const { return dynamic_; }
    std::size_t NoteHeader() const { return note_; }
    std::size_t LoadHeader(std::size_t i) const { return loads_.at(i); }
    // The load segment whose file's bytes hold the dynamic section.
    std::size_t LoadHeaderOfDynamic() const {
        const auto dynamic = Segment(dynamic_);
        for (std::size_t header : loads_) {
            const auto load = Segment(header);
            if (dynamic.p_vaddr >= load.p_vaddr && dynamic.p_vaddr < load.p_vaddr + load.p_filesz)
                return header;
        }
        throw std::runtime_error("no load segment holds the dynamic section");
    }

    // The entries, DT_NULL last; Bytes writes them back where they were read (as many as there were).
    std::vector<ElfW(Dyn)>& Entries() { return entries_; }
    std::size_t IndexOf(ElfW(Sxword) tag) const {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].d_tag == tag) return i;
        throw std::runtime_error("no entry of tag " + std::to_string(tag));
    }
    std::string Bytes() const {
        std::string bytes = bytes_;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            Put(bytes, entriesAt_ + i * sizeof(ElfW(Dyn)), entries_[i]);
        return bytes;
    }
    // The first 8-aligned run of `size` zero bytes after the program headers.
    std::size_t ZerosOf(std::size_t size) const {
        const auto header = Get<ElfW(Ehdr)>(bytes_, 0);
        for (std::size_t at = header.e_phoff + header.e_phnum * sizeof(ElfW(Phdr));
             at + size <= bytes_.size(); at += 8)
            if (std::all_of(bytes_.begin() + at, bytes_.begin() + at + size, [](char c) { return c == 0; }))
                return at;
        throw std::runtime_error("no zero bytes");
    }

private:
    std::string bytes_;
    std::vector<std::size_t> loads_;
    std::size_t dynamic_ = 0, note_ = 0;
    std::size_t entriesAt_ = 0;  // the file offset the entries were read from
    std::vector<ElfW(Dyn)> entries_;
};

// The three edits that walked around a check reading the file at the dynamic section's offset and
// stopping at its file size.
//
// The dynamic section's file offset pointed at zeros: the file read there holds no entry; the loader
// reads the segment where it is mapped.
std::string OffsetAtZeros(const std::string& module) {
    ModuleFile file(module);
    auto dynamic = file.Segment(file.DynamicHeader());
    dynamic.p_offset = file.ZerosOf(sizeof(ElfW(Dyn)));
    file.SetSegment(file.DynamicHeader(), dynamic);
    return file.Bytes();
}

// The needed libraries and the run path moved behind another entry, and the dynamic segment cut to
// that one entry: the loader reads on to DT_NULL.
std::string EndPastTheSegment(const std::string& module) {
    ModuleFile file(module);
    auto& entries = file.Entries();
    auto other = std::find_if(entries.begin(), entries.end(), [](const ElfW(Dyn) & entry) {
        return entry.d_tag != DT_NEEDED && entry.d_tag != DT_RUNPATH && entry.d_tag != DT_SONAME;
    });
    std::rotate(entries.begin(), other, other + 1);
    auto dynamic = file.Segment(file.DynamicHeader());
    dynamic.p_filesz = dynamic.p_memsz = sizeof(ElfW(Dyn));
    file.SetSegment(file.DynamicHeader(), dynamic);
    return file.Bytes();
}

// The soname entry moved last, and the load segment that holds the dynamic section cut just before
// it: past a segment's file size the loaded image holds zeros, so the loader meets DT_NULL there
// and the library has no name of its own.
std::string SonamePastTheFileSize(const std::string& module) {
    ModuleFile file(module);
    auto& entries = file.Entries();
    const std::size_t soname = file.IndexOf(DT_SONAME);
    std::rotate(entries.begin() + soname, entries.begin() + soname + 1, entries.end() - 1);
    const auto dynamic = file.Segment(file.DynamicHeader());
    auto load = file.Segment(file.LoadHeaderOfDynamic());
    load.p_filesz = dynamic.p_vaddr + (entries.size() - 2) * sizeof(ElfW(Dyn)) - load.p_vaddr;
    file.SetSegment(file.LoadHeaderOfDynamic(), load);
    return file.Bytes();
}

std::string LoadOutcome(const std::string& bytes) {
    try {
        Platform::LoadModuleFromBytes(bytes);
        return "loaded";
    } catch (const Platform::Failure& failure) {
        return std::string(failure.KindText()) + " " + failure.what();
    }
}

bool IsLoaded(const char* soname) {
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (library) ::dlclose(library);
    return library != nullptr;
}

// What the system's loader does with the bytes when nothing checks them first, in a child process:
// whether `soname` is loaded once they are opened.
bool OpeningLoads(const std::string& bytes, const char* soname) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int file = ::memfd_create("unchecked-module", 0);
        if (file < 0 || ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            ::_exit(2);
        ::dlopen(("/proc/self/fd/" + std::to_string(file)).c_str(), RTLD_NOW | RTLD_LOCAL);
        ::_exit(IsLoaded(soname) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the child could not open the bytes";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(HotCodeDynamicCheck, EditsThatHideAForeignLibraryFromTheFileAreRefusedAndNothingIsLoaded) {
    const std::string reaching = ModuleBytes("qf_reaching");
    struct Case {
        std::string what;
        std::string bytes;
        std::string outcome;
    };
    const Case cases[] = {
        {"untouched", reaching, "BadModuleFailure names library folders (a run path)"},
        {"offset at zeros", OffsetAtZeros(reaching),
         "BadModuleFailure the dynamic section's offset and address disagree"},
        {"end past the segment", EndPastTheSegment(reaching),
         "BadModuleFailure dynamic section without an end (DT_NULL) inside it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadOutcome(c.bytes), c.outcome);
        EXPECT_FALSE(IsLoaded("libqf_foreign.so"));
        // What the check refused is what the loader would have acted on.
        EXPECT_TRUE(OpeningLoads(c.bytes, "libqf_foreign.so"));
    }
}

TEST(HotCodeDynamicCheck, ASonamePastTheFileSizeIsRefusedAndNotRecorded) {
    // Opened, the edited module would get no name of its own, while a check reading the file would
    // record libqf_core.so as loaded: a module needing that name would then have it looked up in
    // library folders.
    const std::string edited = SonamePastTheFileSize(ModuleBytes("qf_core"));
    EXPECT_TRUE(OpeningLoads(ModuleBytes("qf_core"), "libqf_core.so"));
    EXPECT_FALSE(OpeningLoads(edited, "libqf_core.so"));

    EXPECT_EQ(LoadOutcome(edited),
              "BadModuleFailure dynamic section outside the file's bytes of the load segments");
    EXPECT_EQ(LoadOutcome(ModuleBytes("qf_needs_core")),
              "BadModuleFailure needs libqf_core.so, which is neither a loaded module nor a system library");
}

TEST(HotCodeDynamicCheck, ShapesWhereTheFormatLeavesTheLoaderAChoiceAreRefused) {
    const std::string core = ModuleBytes("qf_core");
    using Edit = std::function<void(ModuleFile&)>;
    struct Case {
        std::string what;
        Edit edit;
        std::string outcome;
    };
    auto retag = [](ElfW(Sxword) from, ElfW(Sxword) to) {
        return [from, to](ModuleFile& file) { file.Entries()[file.IndexOf(from)].d_tag = to; };
    };
    const Case cases[] = {
        {"untouched", [](ModuleFile&) {}, "loaded"},
        {"a second dynamic segment",
         [](ModuleFile& file) { file.SetSegment(file.NoteHeader(), file.Segment(file.DynamicHeader())); },
         "BadModuleFailure more than one dynamic section"},
        {"a library search path of the older kind", retag(DT_SONAME, DT_RPATH),
         "BadModuleFailure names library folders (a run path)"},
        {"a filter library", retag(DT_SONAME, DT_AUXILIARY), "BadModuleFailure names filter libraries"},
        {"a second string table", retag(DT_SYMENT, DT_STRTAB),
         "BadModuleFailure malformed dynamic section: an entry given twice"},
        {"a second soname", retag(DT_SYMENT, DT_SONAME),
         "BadModuleFailure malformed dynamic section: an entry given twice"},
        {"a dynamic segment larger in memory",
         [](ModuleFile& file) {
             auto dynamic = file.Segment(file.DynamicHeader());
             dynamic.p_memsz += sizeof(ElfW(Dyn));
             file.SetSegment(file.DynamicHeader(), dynamic);
         },
         "BadModuleFailure malformed dynamic section"},
        {"the string table partly past its segment's file size",
         [](ModuleFile& file) {
             const auto strtab = file.Entries()[file.IndexOf(DT_STRTAB)].d_un.d_ptr;
             auto first = file.Segment(file.LoadHeader(0));
             first.p_filesz = strtab + 1 - first.p_vaddr;
             file.SetSegment(file.LoadHeader(0), first);
         },
         "BadModuleFailure malformed dynamic string table"},
        {"load segments out of order",
         [](ModuleFile& file) {
             const auto first = file.Segment(file.LoadHeader(0));
             file.SetSegment(file.LoadHeader(0), file.Segment(file.LoadHeader(1)));
             file.SetSegment(file.LoadHeader(1), first);
         },
         "BadModuleFailure load segments overlap or are out of order"},
        {"load segments sharing a page",
         [](ModuleFile& file) {
             // The second segment moved down by whole pages until its first page is the first
             // segment's last one; its offset stays, so offset and address still agree (an
             // aarch64 module leaves a gap of 64 KiB between them, larger than the offset).
             auto second = file.Segment(file.LoadHeader(1));
             const auto first = file.Segment(file.LoadHeader(0));
             const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
             const auto pages = second.p_vaddr / page - (first.p_vaddr + first.p_memsz - 1) / page;
             second.p_vaddr -= pages * page;
             file.SetSegment(file.LoadHeader(1), second);
         },
         "BadModuleFailure load segments overlap or are out of order"},
        {"a load segment whose offset and address disagree",
         [](ModuleFile& file) {
             auto second = file.Segment(file.LoadHeader(1));
             second.p_offset += 8;
             file.SetSegment(file.LoadHeader(1), second);
         },
         "BadModuleFailure a load segment's offset and address disagree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleFile file(core);
        c.edit(file);
        EXPECT_EQ(LoadOutcome(file.Bytes()), c.outcome);
    }
}

}  // namespace
