// A module of about 16 MiB for the load benchmark: a large constant payload in the file, and one
// initializer that touches it so that nothing drops it.
#include "quillfen/module.h"

namespace {

using namespace Quillfen::Module;

constexpr unsigned long PayloadSize = 16ul << 20;
[[gnu::used]] const unsigned char payload[PayloadSize] = {1, 2, 3, 4};

volatile unsigned char sink;
void Touch() {
    sink = payload[PayloadSize - 1];
}

constexpr FunctionEntry functions[] = {
    Function<&Touch>("Touch", Visibility::Public, Initializer(Phase::Registration))};
constexpr TypeEntry types[] = {Type("Bench.Big.Payload", functions)};

}  // namespace

QUILLFEN_MODULE("Bench.Big", types)
