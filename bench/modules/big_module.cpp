// A module for the load benchmark of about QUILLFEN_BENCH_PAYLOAD_MIB MiB (16 unless the build says
// otherwise): a large constant payload in the file, and one initializer that touches it so that
// nothing drops it.
#include "quillfen/module.h"

namespace {

using namespace Quillfen::Module;

#ifndef QUILLFEN_BENCH_PAYLOAD_MIB
#define QUILLFEN_BENCH_PAYLOAD_MIB 16
#endif
constexpr unsigned long PayloadSize = static_cast<unsigned long>(QUILLFEN_BENCH_PAYLOAD_MIB) << 20;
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
