// A module that calls a function nothing defines: binding at load must refuse it.
#include "quillfen/module.h"

int DefinedNowhere();

namespace {

using namespace Quillfen::Module;

void Start() {
    static_cast<void>(DefinedNowhere());
}

constexpr FunctionEntry functions[] = {
    Function<&Start>("Start", Visibility::Public, Initializer(Phase::Registration))};
constexpr TypeEntry types[] = {Type("Test.Unresolved.Start", functions)};

}  // namespace

QUILLFEN_MODULE("Test.Unresolved", types)
