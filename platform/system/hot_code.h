// The hot-update runtime: brings hot code modules (the game's own code, which is not linked into the
// app) into the process from their verified bytes, describes their types and functions, and calls
// their load-time initializers. It also checks and records the supplementary metadata of ahead-of-time
// compiled modules.
//
// A module is a shared library that exports one table (sdk/quillfen/module.h). It is loaded without
// ever being written to a path that anyone could swap: the bytes go into an anonymous memory file,
// which is sealed against writes, growth and shrinking, and the system's loader opens that file. On a
// kernel without memory files the bytes go into a file in the app's data folder that is unlinked as
// soon as it is made (hot_code.cpp says what that gives up).
// Symbols are bound at once (a missing one is a load failure, not a process kill at the first call),
// and each module is kept apart from the others, so two modules may use the same internal names.
//
// Before a module is opened, its dynamic section is read: every library it needs must be a module
// loaded before it (by library name, its soname) or a system library (C and C++ runtime, math, the
// app's own library). Nothing is ever picked up from a library path.
//
// A loaded module stays for the life of the process, and so does its memory file: the system's loader
// knows the module by the memory file's path ("/proc/self/fd/N"), so a closed file whose number came
// back would make a later load return the old module. Nothing here unloads or closes anything.
//
// Supplementary metadata is our own small format, little-endian:
//   "QFMD" | format version (2 bytes, 1) | module name length N (2 bytes, 1 to 1024) | module name |
//   body length B (4 bytes) | body (B bytes), and nothing after it.
// The runtime checks it and records the body for its module (superset mode: the body may describe
// more than the module holds); it answers with a MetadataResult code.
//
// Main thread only, but for the making of a ModuleFile, which any thread may do.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/failure.h"
#include "platform/core/sha256.h"
#include "platform/system/files.h"

namespace Quillfen::Boot::Platform {

class HotType;
class HotModule;
struct HotModuleBuilder;  // hot_code.cpp: builds the objects below from a module's table

enum class FunctionVisibility { Public, NonPublic };

// A function of a module's type, as its table describes it.
class HotFunction {
public:
    const std::string& Name() const { return name_; }
    bool IsStatic() const { return isStatic_; }
    FunctionVisibility Visibility() const { return visibility_; }
    int ParameterCount() const { return parameterCount_; }
    // The load-time initializer marker's phase, or none without a marker.
    std::optional<std::int32_t> MarkerPhase() const { return markerPhase_; }

    // Calls a static function without a target and without arguments. A fault raised inside it
    // comes out as InvocationFailure wrapping that fault; a function that cannot be called that way
    // (an instance function, one with parameters) raises InvalidOperationFailure.
    void Invoke() const;

private:
    friend struct HotModuleBuilder;
    std::string name_;
    std::string typeName_;
    void (*call_)() = nullptr;
    int parameterCount_ = 0;
    bool isStatic_ = false;
    FunctionVisibility visibility_ = FunctionVisibility::Public;
    std::optional<std::int32_t> markerPhase_;
};

class HotType {
public:
    const std::string& Name() const { return name_; }
    const std::optional<std::string>& BaseName() const { return baseName_; }
    // The functions the type declares itself, static and instance, public and not, in declaration
    // order; inherited functions are listed by their own type.
    const std::vector<HotFunction>& Functions() const { return functions_; }

private:
    friend struct HotModuleBuilder;
    std::string name_;
    std::optional<std::string> baseName_;
    std::vector<HotFunction> functions_;
};

using HotTypeList = std::vector<std::shared_ptr<const HotType>>;

class HotModule {
public:
    HotModule(const HotModule&) = delete;
    HotModule& operator=(const HotModule&) = delete;
    ~HotModule();  // never unloads: see the header's note

    // The name the module declares in its table (not its file name).
    const std::string& Name() const { return name_; }
    // Its library name (soname), by which other modules need it; none when it has none.
    const std::optional<std::string>& LibraryName() const { return libraryName_; }

    // The module's types in declaration order, nested types included. When some cannot be loaded,
    // raises TypeLoadFailure, which carries the list with an empty entry for each of those.
    HotTypeList Types() const;

private:
    friend struct HotModuleBuilder;
    HotModule() = default;

    std::string name_;
    std::optional<std::string> libraryName_;
    HotTypeList types_;  // empty entries for the types that fail to load
    int memoryFile_ = -1;
    void* library_ = nullptr;
};

// The listing of a module's types failed in part; the list still holds the types that loaded.
class TypeLoadFailure : public Failure {
public:
    TypeLoadFailure(const std::string& message, HotTypeList types)
        : Failure(FailureKind::TypeLoad, message), types_(std::move(types)) {}
    const HotTypeList& Types() const { return types_; }

private:
    HotTypeList types_;
};

// A fault raised inside an invoked function; Inner() is that fault.
class InvocationFailure : public Failure {
public:
    InvocationFailure(const std::string& message, std::exception_ptr inner)
        : Failure(FailureKind::Invocation, message), inner_(std::move(inner)) {}
    const std::exception_ptr& Inner() const { return inner_; }

private:
    std::exception_ptr inner_;
};

// A C++ exception a module raised that is not one of the platform's failures, caught in the boot
// layer: the exception's type name and message, kept apart and joined in what() as "type: message".
class ModuleFault : public std::runtime_error {
public:
    ModuleFault(std::string typeName, std::string message);
    const std::string& TypeName() const { return typeName_; }
    const std::string& Message() const { return message_; }

private:
    std::string typeName_;
    std::string message_;
};

// The runtime's answers to a supplementary-metadata load.
enum class MetadataResult : std::int32_t {
    Ok = 0,
    Truncated = 1,           // shorter than its header or its lengths say
    BadMagic = 2,            // not a metadata file
    UnsupportedVersion = 3,  // a format version this runtime does not read
    BadModuleName = 4,       // an empty or too long module name
    TrailingBytes = 5,       // bytes after the body
    AlreadyRecorded = 6,     // metadata for that module was recorded before in this process
};

// The name of a metadata result code ("Unknown" for a code outside the table).
std::string_view MetadataResultName(std::int32_t code);

// Checks and records supplementary metadata in superset mode; 0 (Ok) on success.
std::int32_t LoadSupersetMetadata(std::string_view bytes);

// A module's bytes placed in a memory file that is sealed before anything reads them back, with the
// SHA-256 of the sealed bytes: what a caller checks against the signed digest is what LoadModule
// opens. Made on any thread (a worker, so that a large module costs the main thread nothing) and
// opened on the main thread. Dropping one that was never opened closes its file.
class ModuleFile {
public:
    // Copies at most `limit` bytes of `source` (from its read position) into a new memory file with
    // the kernel's own copy when the stream has a descriptor, in blocks through its Read otherwise;
    // then seals the file and hashes it over mappings of a few MiB at a time, so that neither step
    // holds the module in this process's own memory. The stream's failures come out as they are;
    // input/output and access-denied failures when the memory file cannot be made or filled.
    static ModuleFile Copy(InputStream& source, std::uint64_t limit);
    // The same from bytes already in memory.
    static ModuleFile FromBytes(std::string_view bytes);

    ModuleFile(ModuleFile&& other) noexcept;
    ModuleFile& operator=(ModuleFile&& other) noexcept;
    ~ModuleFile();

    std::uint64_t Size() const { return size_; }
    const Sha256Digest& Digest() const { return digest_; }

private:
    friend struct HotModuleBuilder;
    ModuleFile(int file, std::uint64_t size, const Sha256Digest& digest)
        : file_(file), size_(size), digest_(digest) {}
    int file_ = -1;
    std::uint64_t size_ = 0;
    Sha256Digest digest_{};
};

// Opens a module from its memory file, on the main thread. BadModuleFailure when the bytes are not a
// shared library for this machine, need a library that is neither a loaded module nor a system
// library, cannot be opened by the system's loader (an unresolved symbol among them), or lack a
// readable table. The file stays open with the module whatever the outcome once the loader has seen
// it (see the header's note).
std::shared_ptr<const HotModule> LoadModule(ModuleFile file);

// Loads a module from its bytes: the checks of LoadModule, the dynamic section's first, before any
// memory file is made; input/output and access-denied failures when the memory file cannot be made.
std::shared_ptr<const HotModule> LoadModuleFromBytes(std::string_view bytes);

}  // namespace Quillfen::Boot::Platform
