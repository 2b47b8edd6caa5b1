// A module that needs the core module and calls into it.
#include <string>

#include "platform/system/log.h"
#include "quillfen/module.h"

int CoreValue();

namespace {

using namespace Quillfen::Module;

void Report() {
    Quillfen::Boot::Platform::Log::Info("[Test] NeedsCore sees " + std::to_string(CoreValue()));
}

constexpr FunctionEntry functions[] = {
    Function<&Report>("Report", Visibility::Public, Initializer(Phase::Registration))};
constexpr TypeEntry types[] = {Type("Test.NeedsCore.Start", functions)};

}  // namespace

QUILLFEN_MODULE("Test.NeedsCore", types)
