// A module that others need (by its library name).
#include "platform/system/log.h"
#include "quillfen/module.h"

[[gnu::visibility("default")]] int CoreValue() {
    return 42;
}

namespace {

using namespace Quillfen::Module;

void Ready() {
    Quillfen::Boot::Platform::Log::Info("[Test] Core ready");
}

constexpr FunctionEntry functions[] = {
    Function<&Ready>("Ready", Visibility::Public, Initializer(Phase::Registration))};
constexpr TypeEntry types[] = {Type("Test.Core.Start", functions)};

}  // namespace

QUILLFEN_MODULE("Test.Core", types)
