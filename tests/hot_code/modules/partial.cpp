// A module one of whose types fails to load: the initializers of the others still run.
#include "platform/system/log.h"
#include "quillfen/module.h"

namespace {

using namespace Quillfen::Module;

void BeforeRegister() {
    Quillfen::Boot::Platform::Log::Info("[Test] Partial.Before");
}
void BrokenRegister() {
    Quillfen::Boot::Platform::Log::Info("[Test] Partial.Broken");
}
void AfterRegister() {
    Quillfen::Boot::Platform::Log::Info("[Test] Partial.After");
}

constexpr FunctionEntry beforeFunctions[] = {
    Function<&BeforeRegister>("Register", Visibility::Public, Initializer(Phase::Registration))};
constexpr FunctionEntry brokenFunctions[] = {
    Function<&BrokenRegister>("Register", Visibility::Public, Initializer(Phase::Registration))};
constexpr FunctionEntry afterFunctions[] = {
    Function<&AfterRegister>("Register", Visibility::Public, Initializer(Phase::Registration))};

constexpr TypeEntry types[] = {
    Type("Test.Partial.Before", beforeFunctions),
    Type("Test.Partial.Broken", brokenFunctions, {.failsToLoad = true}),
    Type("Test.Partial.After", afterFunctions),
};

}  // namespace

QUILLFEN_MODULE("Test.Partial", types)
