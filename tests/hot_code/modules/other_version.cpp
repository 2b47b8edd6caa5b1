// A module whose table is of a format version the boot layer does not know.
#include "quillfen/module.h"

namespace {
constexpr Quillfen::Module::ModuleTable table{99, "Test.OtherVersion", nullptr, 0};
}

extern "C" __attribute__((visibility("default"))) const Quillfen::Module::ModuleTable*
quillfen_module_table() {
    return &table;
}
