// A module that needs a library outside the modules (tests/hot_code/modules/foreign.cpp) and names
// the folder where the loader would find it.
#include "quillfen/module.h"

int ForeignValue();

namespace {

using namespace Quillfen::Module;

void Start() {
    static_cast<void>(ForeignValue());
}

constexpr FunctionEntry functions[] = {
    Function<&Start>("Start", Visibility::Public, Initializer(Phase::Registration))};
constexpr TypeEntry types[] = {Type("Test.Reaching.Start", functions)};

}  // namespace

QUILLFEN_MODULE("Test.Reaching", types)
