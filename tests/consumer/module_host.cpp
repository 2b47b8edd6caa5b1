// A module host of a game team's kind, built with quillfen_module_host from the package the consumer
// uses: it loads the module built beside it from its bytes, as the boot layer loads a patch's, and
// runs its initializer, which calls back into the boot layer.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/system/files.h"
#include "platform/system/hot_code.h"
#include "platform/system/log.h"

using namespace Quillfen::Boot;

int main() {
    Platform::LogCapture log;
    auto module = Platform::LoadModuleFromBytes(Platform::Files().ReadAll(QUILLFEN_CONSUMER_MODULE));
    const Platform::HotTypeList types = module->Types();
    if (module->Name() != "Consumer.Module" || types.size() != 1 || !types[0] ||
        types[0]->Functions().size() != 1) {
        std::fprintf(stderr, "consumer: the module's table is not the one it was built with\n");
        return 1;
    }
    types[0]->Functions()[0].Invoke();
    const Platform::LogEntry greeting{Platform::LogLevel::Info, "[Consumer] the module calls the boot layer"};
    if (std::find(log.Entries().begin(), log.Entries().end(), greeting) == log.Entries().end()) {
        std::fprintf(stderr, "consumer: the module's initializer did not reach the boot layer\n");
        return 1;
    }
    std::puts("consumer: loaded a module and ran its initializer");
    return 0;
}
