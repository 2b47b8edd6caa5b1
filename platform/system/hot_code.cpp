// The hot-update runtime on Linux and Android: memory files, the dynamic-section check, the system's
// loader, the module table, invocation with wrapped faults, and supplementary metadata.
//
// The Android branch (android_dlopen_ext with the memory file's descriptor, the memory file made
// through the system call where the C library lacks the wrapper) is only syntax-checked here
// (tools/dev check-android): it has not run.
#include "platform/system/hot_code.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <typeinfo>
#include <utility>

#if defined(__ANDROID__)
#include <android/dlext.h>
#include <linux/memfd.h>
#include <sys/syscall.h>
#endif

#include "platform/system/app_folders.h"
#include "platform/system/hot_code_testing.h"
#include "sdk/quillfen/module.h"

namespace Quillfen::Boot::Platform {

namespace {

#if defined(__x86_64__)
constexpr int HostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int HostMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int HostMachine = EM_ARM;
#elif defined(__i386__)
constexpr int HostMachine = EM_386;
#else
#error "hot code modules: unknown machine"
#endif
constexpr unsigned char HostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

[[noreturn]] void Refuse(const std::string& message) {
    throw BadModuleFailure(message);
}

// Copies a header out of the bytes when it lies wholly inside them (the bytes need not be aligned).
template <class T>
bool ReadAt(std::string_view bytes, std::uint64_t offset, T& out) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// The loaded image as the system's loader makes it from the load segments: each one maps whole
// pages, and only [p_vaddr, p_vaddr + p_filesz) of a segment is sure to hold the file's bytes (the
// rest of its pages holds zeros, or the file's neighbouring bytes). With the segments in ascending
// order and no page shared between two of them, an address of such a part has one meaning, and
// everything the check reads is read there, never at an offset the loader does not use.
class LoadedImage {
public:
    LoadedImage(std::string_view bytes, std::vector<ElfW(Phdr)> loads) : loads_(std::move(loads)) {
        const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        std::uint64_t mappedEnd = 0;
        for (const auto& load : loads_) {
            if (load.p_filesz > load.p_memsz || load.p_offset > bytes.size() ||
                bytes.size() - load.p_offset < load.p_filesz)
                Refuse("malformed load segment");
            if ((load.p_vaddr - load.p_offset) % page != 0)
                Refuse("a load segment's offset and address disagree");
            if (load.p_vaddr > UINT64_MAX - page || load.p_memsz > UINT64_MAX - page - load.p_vaddr)
                Refuse("malformed load segment");
            const std::uint64_t first = load.p_vaddr - load.p_vaddr % page;
            const std::uint64_t end = load.p_vaddr + load.p_memsz;
            if (first < mappedEnd) Refuse("load segments overlap or are out of order");
            mappedEnd = end % page == 0 ? end : end - end % page + page;
        }
    }

    // The file offset of [address, address + size) when it lies wholly inside the file's bytes of
    // one load segment.
    std::optional<std::uint64_t> FileOffset(std::uint64_t address, std::uint64_t size) const {
        for (const auto& load : loads_)
            if (address >= load.p_vaddr && address - load.p_vaddr <= load.p_filesz &&
                load.p_filesz - (address - load.p_vaddr) >= size)
                return load.p_offset + (address - load.p_vaddr);
        return std::nullopt;
    }

private:
    std::vector<ElfW(Phdr)> loads_;
};

}  // namespace

HotCodeDetail::DynamicNames HotCodeDetail::ReadDynamicNames(std::string_view bytes) {
    ElfW(Ehdr) header;
    if (!ReadAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        Refuse("not a shared library");
    if (header.e_ident[EI_CLASS] != HostClass || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_type != ET_DYN || header.e_machine != HostMachine)
        Refuse("not a shared library for this machine");
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phoff > bytes.size() ||
        (bytes.size() - header.e_phoff) / sizeof(ElfW(Phdr)) < header.e_phnum)
        Refuse("malformed program headers");

    std::vector<ElfW(Phdr)> loads;
    std::optional<ElfW(Phdr)> dynamic;
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        ReadAt(bytes, header.e_phoff + i * sizeof(ElfW(Phdr)), segment);
        if (segment.p_type == PT_LOAD) loads.push_back(segment);
        // Loaders differ on which of several they take.
        if (segment.p_type == PT_DYNAMIC && dynamic) Refuse("more than one dynamic section");
        if (segment.p_type == PT_DYNAMIC) dynamic = segment;
    }
    if (!dynamic) Refuse("no dynamic section");
    const LoadedImage image(bytes, std::move(loads));

    // The loader finds the dynamic section by its address in the loaded image and reads entries
    // until DT_NULL, whatever the segment's sizes say: the whole walk must lie in the segment, in
    // the file's bytes, where its offset says.
    if (dynamic->p_filesz != dynamic->p_memsz) Refuse("malformed dynamic section");
    const std::optional<std::uint64_t> dynamicAt = image.FileOffset(dynamic->p_vaddr, dynamic->p_filesz);
    if (!dynamicAt) Refuse("dynamic section outside the file's bytes of the load segments");
    if (*dynamicAt != dynamic->p_offset) Refuse("the dynamic section's offset and address disagree");

    std::vector<std::uint64_t> neededAt;
    std::optional<std::uint64_t> sonameAt, tableAddress, tableSize;
    bool ended = false;
    auto once = [](std::optional<std::uint64_t>& slot, std::uint64_t value) {
        if (slot) Refuse("malformed dynamic section: an entry given twice");
        slot = value;
    };
    for (std::uint64_t i = 0; !ended && i < dynamic->p_filesz / sizeof(ElfW(Dyn)); ++i) {
        ElfW(Dyn) entry;
        ReadAt(bytes, *dynamicAt + i * sizeof(ElfW(Dyn)), entry);
        switch (entry.d_tag) {
            case DT_NULL:
                ended = true;
                break;
            case DT_NEEDED:
                neededAt.push_back(entry.d_un.d_val);
                break;
            case DT_SONAME:
                once(sonameAt, entry.d_un.d_val);
                break;
            case DT_STRTAB:
                once(tableAddress, entry.d_un.d_ptr);
                break;
            case DT_STRSZ:
                once(tableSize, entry.d_un.d_val);
                break;
            // A module has no reason to name library folders, nor libraries that the loader opens
            // beside the ones it needs.
            case DT_RPATH:
            case DT_RUNPATH:
                Refuse("names library folders (a run path)");
            case DT_AUXILIARY:
            case DT_FILTER:
                Refuse("names filter libraries");
            default:
                break;
        }
    }
    if (!ended) Refuse("dynamic section without an end (DT_NULL) inside it");
    if (neededAt.empty() && !sonameAt) return {};
    if (!tableAddress || !tableSize) Refuse("malformed dynamic section");

    // The string table as mapped: found by its address, wholly in the file's bytes of a load segment.
    const std::optional<std::uint64_t> tableOffset = image.FileOffset(*tableAddress, *tableSize);
    if (!tableOffset) Refuse("malformed dynamic string table");
    const std::string_view strings = bytes.substr(*tableOffset, *tableSize);
    auto stringAt = [&strings](std::uint64_t at) {
        const std::size_t end = at < strings.size() ? strings.find('\0', at) : std::string_view::npos;
        if (end == std::string_view::npos) Refuse("malformed dynamic string table");
        return std::string(strings.substr(at, end - at));
    };

    DynamicNames names;
    if (sonameAt) names.soname = stringAt(*sonameAt);
    for (std::uint64_t at : neededAt) names.needed.push_back(stringAt(at));
    return names;
}

namespace {

// The library names of the modules loaded so far in this process (never shrinks: modules stay).
std::set<std::string, std::less<>>& LoadedLibraryNames() {
    static std::set<std::string, std::less<>> names;
    return names;
}

void AppLibraryAnchor() {}

// The file name of the binary that holds the boot layer: the app's own library on Android (the
// modules link against it), the executable on Linux.
std::string AppLibraryName() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&AppLibraryAnchor), &info) == 0 || !info.dli_fname) return {};
    std::string_view path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsSystemLibrary(std::string_view name) {
#if defined(__ANDROID__)
    constexpr auto system = HotCodeDetail::LibrarySystem::Android;
#else
    constexpr auto system = HotCodeDetail::LibrarySystem::Linux;
#endif
    static const std::string app = AppLibraryName();
    return HotCodeDetail::IsSystemLibraryOf(system, name) || (!app.empty() && name == app);
}

}  // namespace

bool HotCodeDetail::IsSystemLibraryOf(LibrarySystem system, std::string_view name) {
    // Android: the NDK's stable system libraries, the ones its sysroot offers an app to link against
    // (at some API level: a module that needs one its device's level lacks is refused by the system's
    // loader, with its own message), and the NDK's C++ runtime, which the app ships beside the boot
    // layer. The platform's other libraries are private to it and may be gone on the next release.
    static const std::set<std::string_view> android = {"libaaudio.so",
                                                       "libamidi.so",
                                                       "libandroid.so",
                                                       "libbinder_ndk.so",
                                                       "libc.so",
                                                       "libc++_shared.so",
                                                       "libcamera2ndk.so",
                                                       "libdl.so",
                                                       "libEGL.so",
                                                       "libGLESv1_CM.so",
                                                       "libGLESv2.so",
                                                       "libGLESv3.so",
                                                       "libicu.so",
                                                       "libjnigraphics.so",
                                                       "liblog.so",
                                                       "libm.so",
                                                       "libmediandk.so",
                                                       "libnativehelper.so",
                                                       "libnativewindow.so",
                                                       "libneuralnetworks.so",
                                                       "libOpenMAXAL.so",
                                                       "libOpenSLES.so",
                                                       "libstdc++.so",
                                                       "libsync.so",
                                                       "libvulkan.so",
                                                       "libz.so"};
    // Linux: the C and C++ runtimes; glibc keeps parts of its C runtime in libraries of their own on
    // older systems.
    static const std::set<std::string_view> glibc = {"libc.so.6",     "libm.so.6",  "libstdc++.so.6",
                                                     "libgcc_s.so.1", "libdl.so.2", "libpthread.so.0",
                                                     "librt.so.1"};
    return (system == LibrarySystem::Android ? android : glibc).contains(name);
}

void HotCodeDetail::CheckNeeded(const DynamicNames& names) {
    for (const auto& needed : names.needed)
        if (!LoadedLibraryNames().contains(needed) && !IsSystemLibrary(needed))
            Refuse("needs " + needed + ", which is neither a loaded module nor a system library");
}

namespace {

std::atomic<bool> memoryFilesMissing{false};  // HotCodeDetail::PretendMemoryFilesMissing

int MakeMemoryFile(const char* name) {
    if (memoryFilesMissing.load()) {
        errno = ENOSYS;
        return -1;
    }
#if defined(__ANDROID__) && __ANDROID_API__ < 30
    return static_cast<int>(::syscall(__NR_memfd_create, name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
#else
    return ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
#endif
}

// A module file that closes itself unless it is let go.
class OwnedFile {
public:
    explicit OwnedFile(int file) : file_(file) {}
    ~OwnedFile() {
        if (file_ >= 0) ::close(file_);
    }
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    int Get() const { return file_; }
    int Release() { return std::exchange(file_, -1); }
    void Reset(int file) {
        if (file_ >= 0) ::close(file_);
        file_ = file;
    }

private:
    int file_;
};

// Kernels before 3.17 have no memory files. There the bytes go into a file of the app's own data
// folder, unlinked as soon as it is made, so that no path leads to it, and used through a descriptor
// opened read-only once it is filled. Such a file cannot be sealed, and that is what this gives up:
// anything running as the app can still open it for writing through /proc/self/fd and change the
// bytes after their hash was checked, before or after the system's loader maps them; with a sealed
// memory file not even the app can. Other apps cannot reach it (the data folder is the app's own),
// and code running as the app could change the loaded module's memory anyway. The bytes also take
// room on the storage device until the process ends; a process killed between the file's making and
// its unlinking leaves it behind in the data folder.
int MakeUnlinkedFile() {
    const std::string& folder = AppFolders::DataFolder();
    if (folder.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::string path = PathJoin(folder, "quillfen-module-XXXXXX");
    const int file = ::mkostemp(path.data(), O_CLOEXEC);
    if (file < 0) return -1;
    if (::unlink(path.c_str()) != 0) {
        const int error = errno;
        ::close(file);
        errno = error;
        return -1;
    }
    return file;
}

// A new, empty file for a module's bytes, and whether it takes seals.
std::pair<int, bool> NewModuleFile() {
    const int memory = MakeMemoryFile("quillfen-module");
    if (memory >= 0) return {memory, true};
    if (errno != ENOSYS) RaiseErrno(errno, "cannot make a memory file for a module");
    const int file = MakeUnlinkedFile();
    if (file < 0) RaiseErrno(errno, "cannot make a file for a module in the app's data folder");
    return {file, false};
}

void WriteAll(int file, const char* bytes, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t step = ::write(file, bytes + written, size - written);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) RaiseErrno(step < 0 ? errno : EIO, "cannot fill a module's memory file");
        written += static_cast<std::size_t>(step);
    }
}

// Copies at most `limit` bytes of the source into the file: by the kernel from the source's
// descriptor when it has one and the kernel can, else in blocks.
void Fill(int file, InputStream& source, std::uint64_t limit) {
    std::uint64_t copied = 0;
    const int from = source.FileDescriptor();
    if (from >= 0) {
        while (copied < limit) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(limit - copied, 1u << 30));
            const ssize_t step = ::sendfile(file, from, nullptr, want);
            if (step < 0 && errno == EINTR) continue;
            // A kernel or a source that cannot copy this way: the blocks below, from the same place.
            if (step < 0 && copied == 0 && (errno == EINVAL || errno == ENOSYS)) break;
            if (step < 0) RaiseErrno(errno, "cannot copy a module into its memory file");
            if (step == 0) return;
            copied += static_cast<std::uint64_t>(step);
        }
        if (copied > 0 || limit == 0) return;
    }
    std::vector<char> block(1u << 20);
    while (copied < limit) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(limit - copied, block.size()));
        const std::size_t got = source.Read(block.data(), want);
        if (got == 0) return;
        WriteAll(file, block.data(), got);
        copied += got;
    }
}

// Seals a filled memory file against writes, growth and shrinking; the unsealable file of the
// fallback is opened again read-only in place of the descriptor it was written through.
void Seal(OwnedFile& file, bool sealable) {
    if (sealable) {
        if (::fcntl(file.Get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
            RaiseErrno(errno, "cannot seal a module's memory file");
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file.Get());
    const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (readOnly < 0) RaiseErrno(errno, "cannot open a module's file again read-only");
    file.Reset(readOnly);
}

// A read-only mapping of part of a module's file, unmapped when it goes.
class Mapping {
public:
    Mapping(int file, std::uint64_t offset, std::size_t length, int flags) : length_(length) {
        if (length == 0) return;
        void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | flags, file, static_cast<off_t>(offset));
        if (view == MAP_FAILED) RaiseErrno(errno, "cannot map a module's memory file");
        view_ = view;
    }
    ~Mapping() {
        if (view_) ::munmap(view_, length_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    std::string_view Bytes() const {
        return view_ ? std::string_view(static_cast<const char*>(view_), length_) : std::string_view();
    }

private:
    void* view_ = nullptr;
    std::size_t length_;
};

// The sealed file's size and SHA-256, read over mappings of a few MiB at a time, each let go before
// the next, so that the process never holds more of the module than one of them.
std::pair<std::uint64_t, Sha256Digest> SizeAndDigest(int file) {
    struct stat info {};
    if (::fstat(file, &info) != 0) RaiseErrno(errno, "cannot read a module's memory file");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    constexpr std::uint64_t Window = 8u << 20;
    Sha256Hasher hasher;
    for (std::uint64_t at = 0; at < size; at += Window) {
        const Mapping window(file, at, static_cast<std::size_t>(std::min(Window, size - at)), 0);
        hasher.Update(window.Bytes());
    }
    return {size, hasher.Final()};
}

}  // namespace

ModuleFile ModuleFile::Copy(InputStream& source, std::uint64_t limit) {
    const auto [made, sealable] = NewModuleFile();
    OwnedFile file(made);
    Fill(file.Get(), source, limit);
    Seal(file, sealable);
    const auto [size, digest] = SizeAndDigest(file.Get());
    return ModuleFile(file.Release(), size, digest);
}

ModuleFile ModuleFile::FromBytes(std::string_view bytes) {
    const auto [made, sealable] = NewModuleFile();
    OwnedFile file(made);
    WriteAll(file.Get(), bytes.data(), bytes.size());
    Seal(file, sealable);
    const auto [size, digest] = SizeAndDigest(file.Get());
    return ModuleFile(file.Release(), size, digest);
}

ModuleFile::ModuleFile(ModuleFile&& other) noexcept
    : file_(std::exchange(other.file_, -1)), size_(other.size_), digest_(other.digest_) {}

ModuleFile& ModuleFile::operator=(ModuleFile&& other) noexcept {
    if (this != &other) {
        if (file_ >= 0) ::close(file_);
        file_ = std::exchange(other.file_, -1);
        size_ = other.size_;
        digest_ = other.digest_;
    }
    return *this;
}

ModuleFile::~ModuleFile() {
    if (file_ >= 0) ::close(file_);
}

void HotCodeDetail::PretendMemoryFilesMissing(bool missing) {
    memoryFilesMissing.store(missing);
}

namespace {

std::string MemoryFilePath(int file) {
    return "/proc/self/fd/" + std::to_string(file);
}

void* OpenLibrary(int file) {
    // Bound now, so that a missing symbol is a load failure; local, so that modules keep their own
    // symbols apart.
#if defined(__ANDROID__)
    android_dlextinfo extension{};
    extension.flags = ANDROID_DLEXT_USE_LIBRARY_FD;
    extension.library_fd = file;
    return ::android_dlopen_ext(MemoryFilePath(file).c_str(), RTLD_NOW | RTLD_LOCAL, &extension);
#else
    return ::dlopen(MemoryFilePath(file).c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

// The system loader's last error, without the memory file's path it starts with.
std::string LoaderError(int file) {
    const char* raw = ::dlerror();
    std::string error = raw ? raw : "the system's loader refused the library";
    const std::string prefix = MemoryFilePath(file) + ": ";
    if (error.starts_with(prefix)) error.erase(0, prefix.size());
    return error;
}

// The table functions of the modules loaded so far. A lookup through a handle also searches the
// libraries the module needs, so a module without a table of its own would be given the table of a
// module it needs; the modules are the only libraries it may need that have one.
std::set<const void*>& KnownTables() {
    static std::set<const void*> tables;
    return tables;
}

std::string Demangled(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && readable ? readable : name;
    std::free(readable);
    return text;
}

std::string TextOf(const char* text, const char* what) {
    if (!text) Refuse("malformed module table: " + std::string(what) + " without a name");
    return text;
}

}  // namespace

struct HotModuleBuilder {
    static std::shared_ptr<const HotModule> Open(ModuleFile from) {
        HotCodeDetail::DynamicNames names;
        {
            // Through a mapping: only the pages that the check reads (headers, dynamic section, its
            // strings) are brought in, not the whole module.
            const Mapping whole(from.file_, 0, static_cast<std::size_t>(from.size_), 0);
            names = HotCodeDetail::ReadDynamicNames(whole.Bytes());
        }
        HotCodeDetail::CheckNeeded(names);

        // From here on the file stays open whatever happens: the system's loader may keep the library
        // (and its path) even when we cannot use it.
        const int file = std::exchange(from.file_, -1);
        void* library = OpenLibrary(file);
        if (!library) Refuse(LoaderError(file));

        ::dlerror();
        void* symbol = ::dlsym(library, Quillfen::Module::TableSymbol);
        if (!symbol || KnownTables().contains(symbol))
            Refuse("no module table (" + std::string(Quillfen::Module::TableSymbol) + ")");
        auto tableOf = reinterpret_cast<Quillfen::Module::TableFunction>(symbol);
        const Quillfen::Module::ModuleTable* table = tableOf();
        if (!table) Refuse("no module table (" + std::string(Quillfen::Module::TableSymbol) + " gave none)");

        std::shared_ptr<HotModule> module = FromTable(*table, names.soname, file, library);
        KnownTables().insert(symbol);
        if (names.soname) LoadedLibraryNames().insert(*names.soname);
        return module;
    }

    // The module object for a library the system's loader opened, which keeps it and its memory file.
    static std::shared_ptr<HotModule> FromTable(const Quillfen::Module::ModuleTable& table,
                                                std::optional<std::string> libraryName, int memoryFile,
                                                void* library) {
        if (table.formatVersion != Quillfen::Module::FormatVersion)
            Refuse("module table format " + std::to_string(table.formatVersion) + " is not supported");
        std::shared_ptr<HotModule> module(new HotModule());
        module->name_ = TextOf(table.name, "module");
        module->libraryName_ = std::move(libraryName);
        module->memoryFile_ = memoryFile;
        module->library_ = library;
        if (table.typeCount > 0 && !table.types) Refuse("malformed module table: types missing");
        for (std::uint32_t t = 0; t < table.typeCount; ++t) {
            const auto& entry = table.types[t];
            auto type = std::make_shared<HotType>();
            type->name_ = TextOf(entry.name, "type");
            if (entry.baseName) type->baseName_ = entry.baseName;
            if (entry.functionCount > 0 && !entry.functions)
                Refuse("malformed module table: functions of " + type->name_ + " missing");
            for (std::uint32_t f = 0; f < entry.functionCount; ++f) {
                const auto& source = entry.functions[f];
                HotFunction function;
                function.name_ = TextOf(source.name, "function");
                function.typeName_ = type->name_;
                function.call_ = source.call;
                function.parameterCount_ = source.parameterCount;
                function.isStatic_ = source.isStatic;
                function.visibility_ = source.visibility == Quillfen::Module::Visibility::Public
                                           ? FunctionVisibility::Public
                                           : FunctionVisibility::NonPublic;
                if (source.hasMarker) function.markerPhase_ = source.markerPhase;
                type->functions_.push_back(std::move(function));
            }
            if (entry.flags & Quillfen::Module::TypeFailsToLoad)
                module->types_.push_back(nullptr);
            else
                module->types_.push_back(std::move(type));
        }
        return module;
    }
};

HotModule::~HotModule() = default;

HotTypeList HotModule::Types() const {
    // An empty entry stands for a type that fails to load.
    if (std::find(types_.begin(), types_.end(), nullptr) != types_.end())
        throw TypeLoadFailure("some types of " + name_ + " cannot be loaded", types_);
    return types_;
}

void HotFunction::Invoke() const {
    if (!isStatic_ || parameterCount_ != 0 || !call_)
        throw InvalidOperationFailure(typeName_ + "." + name_ +
                                      " cannot be called without a target or arguments");
    const std::string message = typeName_ + "." + name_ + " raised a fault";
    try {
        call_();
    } catch (const Failure&) {
        throw InvocationFailure(message, std::current_exception());
    } catch (const std::exception& fault) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        throw InvocationFailure(message, std::make_exception_ptr(ModuleFault(
                                             Demangled(type ? type->name() : "unknown"), fault.what())));
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        throw InvocationFailure(
            message, std::make_exception_ptr(ModuleFault(Demangled(type ? type->name() : "unknown"), "")));
    }
}

ModuleFault::ModuleFault(std::string typeName, std::string message)
    : std::runtime_error(message.empty() ? typeName : typeName + ": " + message),
      typeName_(std::move(typeName)),
      message_(std::move(message)) {}

std::shared_ptr<const HotModule> LoadModule(ModuleFile file) {
    return HotModuleBuilder::Open(std::move(file));
}

std::shared_ptr<const HotModule> LoadModuleFromBytes(std::string_view bytes) {
    HotCodeDetail::CheckNeeded(HotCodeDetail::ReadDynamicNames(bytes));
    return LoadModule(ModuleFile::FromBytes(bytes));
}

namespace {

constexpr std::string_view MetadataMagic = "QFMD";
constexpr std::uint16_t MetadataFormat = 1;
constexpr std::size_t LongestModuleName = 1024;

std::uint64_t ReadLittleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::map<std::string, std::string, std::less<>>& RecordedMetadata() {
    static std::map<std::string, std::string, std::less<>> recorded;
    return recorded;
}

MetadataResult CheckAndRecord(std::string_view bytes) {
    if (bytes.size() < MetadataMagic.size()) return MetadataResult::Truncated;
    if (bytes.substr(0, MetadataMagic.size()) != MetadataMagic) return MetadataResult::BadMagic;
    std::size_t at = MetadataMagic.size();
    if (bytes.size() - at < 4) return MetadataResult::Truncated;
    if (ReadLittleEndian(bytes, at, 2) != MetadataFormat) return MetadataResult::UnsupportedVersion;
    const std::size_t nameLength = ReadLittleEndian(bytes, at + 2, 2);
    at += 4;
    if (nameLength == 0 || nameLength > LongestModuleName) return MetadataResult::BadModuleName;
    if (bytes.size() - at < nameLength + 4) return MetadataResult::Truncated;
    std::string module(bytes.substr(at, nameLength));
    at += nameLength;
    const std::uint64_t bodyLength = ReadLittleEndian(bytes, at, 4);
    at += 4;
    if (bytes.size() - at < bodyLength) return MetadataResult::Truncated;
    if (bytes.size() - at > bodyLength) return MetadataResult::TrailingBytes;
    if (RecordedMetadata().contains(module)) return MetadataResult::AlreadyRecorded;
    RecordedMetadata().emplace(std::move(module), std::string(bytes.substr(at)));
    return MetadataResult::Ok;
}

}  // namespace

std::string_view MetadataResultName(std::int32_t code) {
    switch (static_cast<MetadataResult>(code)) {
        case MetadataResult::Ok:
            return "Ok";
        case MetadataResult::Truncated:
            return "Truncated";
        case MetadataResult::BadMagic:
            return "BadMagic";
        case MetadataResult::UnsupportedVersion:
            return "UnsupportedVersion";
        case MetadataResult::BadModuleName:
            return "BadModuleName";
        case MetadataResult::TrailingBytes:
            return "TrailingBytes";
        case MetadataResult::AlreadyRecorded:
            return "AlreadyRecorded";
    }
    return "Unknown";
}

std::int32_t LoadSupersetMetadata(std::string_view bytes) {
    return static_cast<std::int32_t>(CheckAndRecord(bytes));
}

void HotCodeDetail::ForgetRecordedMetadata() {
    RecordedMetadata().clear();
}

}  // namespace Quillfen::Boot::Platform
