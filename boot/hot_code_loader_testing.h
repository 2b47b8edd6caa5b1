// FOR TESTS ONLY. Puts the hot code loader's lists back to their start values and reaches its private
// steps. The reset clears the loader's lists only: every module stays loaded, with its memory file
// open, as the runtime requires. The boot layer never includes this header.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "boot/hot_code_loader.h"

namespace Quillfen::Boot::Testing {

struct HotCodeLoaderAccess {
    HotCodeLoaderAccess() = delete;

    static void Reset() {
        HotCodeLoader::LoadedList().clear();
        HotCodeLoader::RanPhases().clear();
    }
    static const std::set<InitializerPhase>& RanPhases() { return HotCodeLoader::RanPhases(); }
    static std::string AssemblyNameOf(std::string_view path) { return HotCodeLoader::AssemblyNameOf(path); }

    using FileReader = HotCodeLoader::FileReader;
    using ModuleReader = HotCodeLoader::ModuleReader;
    static Platform::Routine LoadWith(std::shared_ptr<const PatchSet> set, FileReader read,
                                      ModuleReader readModule, HotCodeLoader::LoadFailed fail) {
        return HotCodeLoader::LoadWith(std::move(set), std::move(read), std::move(readModule),
                                       std::move(fail));
    }
};

}  // namespace Quillfen::Boot::Testing
