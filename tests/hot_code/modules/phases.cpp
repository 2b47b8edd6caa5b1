// A module with initializers of several phases, and the functions the loader must pass over: one
// with a parameter, an instance function, an unmarked one, one of another phase. Each initializer
// logs one line, so a test reads the order in which they ran.
#include <stdexcept>
#include <string>

#include "platform/system/log.h"
#include "quillfen/module.h"

namespace {

using namespace Quillfen::Module;

void Ran(const char* what) {
    Quillfen::Boot::Platform::Log::Info(std::string("[Test] ") + what);
}

void RegisterPublic() {
    Ran("Early.RegisterPublic");
}
int RegisterHidden() {
    Ran("Early.RegisterHidden");
    return 7;  // the return is not looked at
}
void RegisterWithSlot(int) {
    Ran("Early.RegisterWithSlot");
}
void Unmarked() {
    Ran("Early.Unmarked");
}
void WhenModulesLoaded() {
    Ran("Early.WhenModulesLoaded");
}
void WithoutPhase() {
    Ran("Early.WithoutPhase");
}

struct Early {
    void Instance() { Ran("Early.Instance"); }
};

void NestedRegister() {
    Ran("Early.Nested.Register");
}
void BaseRegister() {
    Ran("Base.Register");
}
void DerivedRegister() {
    Ran("Derived.Register");
}

struct SetupError : std::logic_error {
    using std::logic_error::logic_error;
};

void ThrowsStandard() {
    throw std::runtime_error("content went missing");
}
void ThrowsOwn() {
    throw SetupError("own fault");
}
void ThrowsNothingStandard() {
    throw 42;
}
void AfterThrows() {
    Ran("Throwing.AfterThrows");
}

constexpr FunctionEntry earlyFunctions[] = {
    Function<&RegisterWithSlot>("RegisterWithSlot", Visibility::Public, Initializer(Phase::Registration)),
    Function<&Early::Instance>("Instance", Visibility::Public, Initializer(Phase::Registration)),
    Function<&RegisterPublic>("RegisterPublic", Visibility::Public, Initializer(Phase::Registration)),
    Function<&Unmarked>("Unmarked"),
    Function<&WhenModulesLoaded>("WhenModulesLoaded", Visibility::Public, Initializer(Phase::ModulesLoaded)),
    Function<&RegisterHidden>("RegisterHidden", Visibility::NonPublic, Initializer(Phase::Registration)),
    Function<&WithoutPhase>("WithoutPhase", Visibility::NonPublic, Initializer()),
};
constexpr FunctionEntry nestedFunctions[] = {
    Function<&NestedRegister>("Register", Visibility::NonPublic, Initializer(Phase::Registration)),
};
constexpr FunctionEntry baseFunctions[] = {
    Function<&BaseRegister>("Register", Visibility::Public, Initializer(Phase::Registration)),
};
constexpr FunctionEntry derivedFunctions[] = {
    Function<&DerivedRegister>("DerivedRegister", Visibility::Public, Initializer(Phase::Registration)),
};
constexpr FunctionEntry throwingFunctions[] = {
    Function<&ThrowsStandard>("ThrowsStandard", Visibility::Public, Initializer(Phase::BeforeContent)),
    Function<&ThrowsOwn>("ThrowsOwn", Visibility::Public, Initializer(Phase::BeforeContent)),
    Function<&ThrowsNothingStandard>("ThrowsNothingStandard", Visibility::Public,
                                     Initializer(Phase::BeforeContent)),
    Function<&AfterThrows>("AfterThrows", Visibility::Public, Initializer(Phase::BeforeContent)),
};

constexpr TypeEntry types[] = {
    Type("Test.Phases.Early", earlyFunctions),
    Type("Test.Phases.Early.Nested", nestedFunctions),
    Type("Test.Phases.Base", baseFunctions),
    Type("Test.Phases.Derived", derivedFunctions, {.base = "Test.Phases.Base"}),
    Type("Test.Phases.Throwing", throwingFunctions),
    Type("Test.Phases.Empty"),
};

}  // namespace

QUILLFEN_MODULE("Test.Phases", types)
