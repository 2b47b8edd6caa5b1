// A game team's hot code module, built with the module kit of the package the consumer uses: one type
// with an initializer that calls the boot layer through the symbols its host exports.
#include "quillfen/module.h"

#include "platform/system/log.h"

namespace {

using namespace Quillfen::Module;

void Greet() {
    Quillfen::Boot::Platform::Log::Info("[Consumer] the module calls the boot layer");
}

constexpr FunctionEntry functions[] = {
    Function<&Greet>("Greet", Visibility::Public, Initializer(Phase::Registration))};
constexpr TypeEntry types[] = {Type("Consumer.Greeter", functions)};

}  // namespace

QUILLFEN_MODULE("Consumer.Module", types)
