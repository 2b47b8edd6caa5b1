#include "boot/hot_code_loader.h"

#include <cxxabi.h>

#include <cstdlib>
#include <optional>
#include <typeinfo>

#include "patch/patch_set.h"
#include "platform/core/failure.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

namespace {

// What the reads of one Load step report. Shared with the read callbacks, which must not hold on to
// the routine's own locals.
struct ReadSlot {
    std::optional<std::string> bytes;
    std::optional<std::string> error;
};

// Reads one file into the slot, emptied first: a read that ends without reporting must not leave the
// previous file's bytes to be taken for this one's. The slot holds an error when the read failed or
// reported nothing.
using Reader =
    std::function<Platform::Routine(const std::string& relative, std::function<void(std::string)> done,
                                    std::function<void(std::string)> fail)>;

Platform::Routine ReadInto(Reader read, std::string relative, std::shared_ptr<ReadSlot> slot) {
    slot->bytes.reset();
    slot->error.reset();
    Platform::Routine reading = read(
        relative, [slot](std::string bytes) { slot->bytes = std::move(bytes); },
        [slot](std::string error) { slot->error = std::move(error); });
    co_await reading;
    if (!slot->error && !slot->bytes)
        slot->error = "Cannot read " + relative + ": the read ended without its content or an error";
}

// The same for a module's memory file.
struct ModuleSlot {
    std::optional<Platform::ModuleFile> file;
    std::optional<std::string> error;
};

using ModuleReader = std::function<Platform::Routine(const std::string& relative,
                                                     std::function<void(Platform::ModuleFile)> done,
                                                     std::function<void(std::string)> fail)>;

Platform::Routine ReadModuleInto(ModuleReader read, std::string relative, std::shared_ptr<ModuleSlot> slot) {
    slot->file.reset();
    slot->error.reset();
    Platform::Routine reading = read(
        relative, [slot](Platform::ModuleFile file) { slot->file = std::move(file); },
        [slot](std::string error) { slot->error = std::move(error); });
    co_await reading;
    if (!slot->error && !slot->file)
        slot->error = "Cannot read " + relative + ": the read ended without its content or an error";
}

// The short name of a fault's kind, without any namespace.
std::string KindOf(const std::exception& fault) {
    if (const auto* failure = dynamic_cast<const Platform::Failure*>(&fault))
        return std::string(failure->KindText());
    int status = 0;
    char* readable = abi::__cxa_demangle(typeid(fault).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : typeid(fault).name();
    std::free(readable);
    const std::size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

}  // namespace

HotCodeLoader::ModuleList& HotCodeLoader::LoadedList() {
    static ModuleList loaded;
    return loaded;
}

std::set<InitializerPhase>& HotCodeLoader::RanPhases() {
    static std::set<InitializerPhase> ran;
    return ran;
}

Platform::Routine HotCodeLoader::Load(std::shared_ptr<const PatchSet> set, LoadFailed fail) {
    FileReader read = [set](const std::string& relative, BytesDone done, LoadFailed failed) {
        return set->ReadBytes(relative, std::move(done), std::move(failed));
    };
    ModuleReader readModule = [set](const std::string& relative, ModuleDone done, LoadFailed failed) {
        return set->ReadModule(relative, std::move(done), std::move(failed));
    };
    return LoadWith(std::move(set), std::move(read), std::move(readModule), std::move(fail));
}

Platform::Routine HotCodeLoader::LoadWith(std::shared_ptr<const PatchSet> set, FileReader read,
                                          ModuleReader readModule, LoadFailed fail) {
    if (!set) {
        fail("No content set to load hot code from.");
        co_return;
    }
    auto slot = std::make_shared<ReadSlot>();

    const std::vector<Text> metadata = set->AotMetadata();
    for (const Text& path : metadata) {
        const std::string relative = path.value_or("");
        Platform::Routine reading = ReadInto(read, relative, slot);
        co_await reading;
        if (slot->error) {
            fail(std::move(*slot->error));
            co_return;
        }
        const std::int32_t code = Platform::LoadSupersetMetadata(*slot->bytes);
        slot->bytes.reset();
        if (code != 0)
            Platform::Log::Warning("[Patch] AOT metadata " + relative +
                                   " not loaded: " + std::string(Platform::MetadataResultName(code)));
    }

    const std::vector<Text> modules = set->HotAssemblies();
    auto moduleSlot = std::make_shared<ModuleSlot>();
    for (const Text& path : modules) {
        const std::string relative = path.value_or("");
        Platform::Routine reading = ReadModuleInto(readModule, relative, moduleSlot);
        co_await reading;
        if (moduleSlot->error) {
            fail(std::move(*moduleSlot->error));
            co_return;
        }
        std::shared_ptr<const Platform::HotModule> module;
        std::optional<std::string> loadError;
        try {
            module = Platform::LoadModule(std::move(*moduleSlot->file));
        } catch (const std::exception& fault) {
            loadError = "Cannot load " + relative + ": " + KindOf(fault) + " " + fault.what();
        }
        moduleSlot->file.reset();
        if (loadError) {
            fail(std::move(*loadError));
            co_return;
        }
        LoadedList().push_back(module);
        const std::int32_t patchId = set->PatchId();
        Platform::Log::Info("[Patch] Loaded " + module->Name() + " from " +
                            (patchId > 0 ? "patch " + std::to_string(patchId) : std::string("base")));
    }
}

void HotCodeLoader::RunInitializers(InitializerPhase phase) {
    if (!RanPhases().insert(phase).second) return;
    const auto wanted = static_cast<std::int32_t>(phase);

    // Only the modules loaded before the phase began: an initializer may start a load of its own, and
    // a module loaded after a phase has run never has that phase's initializers called.
    const ModuleList& loaded = LoadedList();
    const std::size_t count = loaded.size();
    for (std::size_t m = 0; m < count; ++m) {
        const std::shared_ptr<const Platform::HotModule> module = loaded[m];
        Platform::HotTypeList types;
        try {
            types = module->Types();
        } catch (const Platform::TypeLoadFailure& partial) {
            types = partial.Types();
        }
        for (const auto& type : types) {
            if (!type) continue;
            for (const Platform::HotFunction& function : type->Functions()) {
                if (!function.IsStatic() || function.MarkerPhase() != wanted) continue;
                if (function.ParameterCount() != 0) continue;
                try {
                    function.Invoke();
                } catch (const Platform::InvocationFailure& failure) {
                    Platform::Log::Exception(failure.Inner() ? failure.Inner() : std::current_exception());
                }
            }
        }
    }
}

std::string HotCodeLoader::AssemblyNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.ends_with(".bytes")) name.remove_suffix(6);
    if (name.ends_with(".dll")) name.remove_suffix(4);
    return std::string(name);
}

}  // namespace Quillfen::Boot
