// The hot-update runtime on Linux and Android: memory files, the dynamic-section check, the system's
// loader, the module table, invocation with wrapped faults, and supplementary metadata.
//
// The Android branch (android_dlopen_ext with the memory file's descriptor, the memory file made
// through the system call where the C library lacks the wrapper) is not compiled on this machine.
#include "platform/system/hot_code.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <typeinfo>

#if defined(__ANDROID__)
#include <android/dlext.h>
#include <linux/memfd.h>
#include <sys/syscall.h>
#endif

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
    static const std::set<std::string_view> system = {"libc.so", "libm.so", "libdl.so", "libc++_shared.so"};
#else
    // glibc keeps parts of its C runtime in libraries of their own on older systems.
    static const std::set<std::string_view> system = {"libc.so.6",     "libm.so.6",  "libstdc++.so.6",
                                                      "libgcc_s.so.1", "libdl.so.2", "libpthread.so.0",
                                                      "librt.so.1"};
#endif
    static const std::string app = AppLibraryName();
    return system.contains(name) || (!app.empty() && name == app);
}

}  // namespace

void HotCodeDetail::CheckNeeded(const DynamicNames& names) {
    for (const auto& needed : names.needed)
        if (!LoadedLibraryNames().contains(needed) && !IsSystemLibrary(needed))
            Refuse("needs " + needed + ", which is neither a loaded module nor a system library");
}

namespace {

int MakeMemoryFile(const char* name) {
#if defined(__ANDROID__) && __ANDROID_API__ < 30
    return static_cast<int>(::syscall(__NR_memfd_create, name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
#else
    return ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
#endif
}

// A memory file holding the bytes, sealed so that nothing can change them once they are checked.
int SealedMemoryFile(std::string_view bytes) {
    const int file = MakeMemoryFile("quillfen-module");
    if (file < 0) RaiseErrno(errno, "cannot make a memory file for a module");
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(file, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) {
            const int error = step < 0 ? errno : EIO;
            ::close(file);
            RaiseErrno(error, "cannot fill a module's memory file");
        }
        written += static_cast<std::size_t>(step);
    }
    if (::fcntl(file, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        const int error = errno;
        ::close(file);
        RaiseErrno(error, "cannot seal a module's memory file");
    }
    return file;
}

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

std::shared_ptr<const HotModule> LoadModuleFromBytes(std::string_view bytes) {
    const HotCodeDetail::DynamicNames names = HotCodeDetail::ReadDynamicNames(bytes);
    HotCodeDetail::CheckNeeded(names);

    const int file = SealedMemoryFile(bytes);
    // From here on the memory file stays open whatever happens: the system's loader may keep the
    // library (and its path) even when we cannot use it.
    void* library = OpenLibrary(file);
    if (!library) Refuse(LoaderError(file));

    ::dlerror();
    void* symbol = ::dlsym(library, Quillfen::Module::TableSymbol);
    if (!symbol || KnownTables().contains(symbol))
        Refuse("no module table (" + std::string(Quillfen::Module::TableSymbol) + ")");
    auto tableOf = reinterpret_cast<Quillfen::Module::TableFunction>(symbol);
    const Quillfen::Module::ModuleTable* table = tableOf();
    if (!table) Refuse("no module table (" + std::string(Quillfen::Module::TableSymbol) + " gave none)");

    std::shared_ptr<HotModule> module = HotModuleBuilder::FromTable(*table, names.soname, file, library);
    KnownTables().insert(symbol);
    if (names.soname) LoadedLibraryNames().insert(*names.soname);
    return module;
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
