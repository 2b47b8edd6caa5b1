// A module whose table marks a static function that it gives no way to call: not a fault raised
// inside an initializer, so it reaches the caller of the phase.
#include "quillfen/module.h"

namespace {
using namespace Quillfen::Module;
constexpr FunctionEntry functions[] = {FunctionEntry{"Broken", nullptr, 0, true, Visibility::Public, true,
                                                     static_cast<std::int32_t>(Phase::Registration)}};
constexpr TypeEntry types[] = {Type("Test.Uncallable.Start", functions)};
}  // namespace

QUILLFEN_MODULE("Test.Uncallable", types)
