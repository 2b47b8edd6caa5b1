// Built twice, as two modules with the same exported internal names (TwinAnswer, twinCalls): each
// must keep its own code and data.
#include <string>

#include "platform/system/log.h"
#include "quillfen/module.h"

// Exported on purpose, so that only keeping the modules apart keeps one from binding to the other.
[[gnu::visibility("default")]] int twinCalls = 0;
[[gnu::visibility("default")]] int TwinAnswer() {
    return TWIN_ANSWER;
}

namespace {

using namespace Quillfen::Module;

void Report() {
    ++twinCalls;
    Quillfen::Boot::Platform::Log::Info(std::string("[Test] ") + TWIN_NAME + " answers " +
                                        std::to_string(TwinAnswer()) + " after " + std::to_string(twinCalls));
}

constexpr FunctionEntry functions[] = {
    Function<&Report>("Report", Visibility::Public, Initializer(Phase::Registration))};
constexpr TypeEntry types[] = {Type("Test.Twin", functions)};

}  // namespace

QUILLFEN_MODULE(TWIN_NAME, types)
