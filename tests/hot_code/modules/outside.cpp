// A module that needs a library outside the modules (tests/hot_code/modules/helper.cpp).
#include "quillfen/module.h"

int HelperValue();

namespace {

using namespace Quillfen::Module;

void Start() {
    static_cast<void>(HelperValue());
}

constexpr FunctionEntry functions[] = {
    Function<&Start>("Start", Visibility::Public, Initializer(Phase::Registration))};
constexpr TypeEntry types[] = {Type("Test.Outside.Start", functions)};

}  // namespace

QUILLFEN_MODULE("Test.Outside", types)
