// A module that calls the boot layer's programming interface from an initializer: the modules loaded
// so far and the booted patch.
#include <string>

#include "boot/hot_code_loader.h"
#include "patch/patch_runtime.h"
#include "platform/system/log.h"
#include "quillfen/module.h"

namespace {

using namespace Quillfen::Module;
using Quillfen::Boot::HotCodeLoader;
using Quillfen::Boot::PatchRuntime;

void Report() {
    const auto& loaded = HotCodeLoader::Loaded();
    std::string names;
    for (const auto& module : loaded) names += (names.empty() ? "" : ",") + module->Name();
    Quillfen::Boot::Platform::Log::Info("[Test] Api sees " + names + " on patch " +
                                        std::to_string(PatchRuntime::LoadedPatchId()));
}

constexpr FunctionEntry functions[] = {
    Function<&Report>("Report", Visibility::Public, Initializer(Phase::ModulesLoaded))};
constexpr TypeEntry types[] = {Type("Test.Api.Reporter", functions)};

}  // namespace

QUILLFEN_MODULE("Test.Api", types)
