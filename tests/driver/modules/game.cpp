// The game module of the boot driver's tests: one initializer for each phase, each logging the phase
// it ran in, so a test reads when the driver ran each phase.
#include <string>

#include "platform/system/log.h"
#include "quillfen/module.h"

namespace {

using namespace Quillfen::Module;

void Ran(const char* phase) {
    Quillfen::Boot::Platform::Log::Info(std::string("[Game] ") + phase);
}

void Register() {
    Ran("Registration");
}
void ModulesLoaded() {
    Ran("ModulesLoaded");
}
void BeforeContent() {
    Ran("BeforeContent");
}
void BeforeEntryScene() {
    Ran("BeforeEntryScene");
}
void EntrySceneLoaded() {
    Ran("EntrySceneLoaded");
}

constexpr FunctionEntry functions[] = {
    Function<&EntrySceneLoaded>("EntrySceneLoaded", Visibility::Public, Initializer()),
    Function<&BeforeEntryScene>("BeforeEntryScene", Visibility::Public, Initializer(Phase::BeforeEntryScene)),
    Function<&BeforeContent>("BeforeContent", Visibility::Public, Initializer(Phase::BeforeContent)),
    Function<&ModulesLoaded>("ModulesLoaded", Visibility::Public, Initializer(Phase::ModulesLoaded)),
    Function<&Register>("Register", Visibility::Public, Initializer(Phase::Registration)),
};
constexpr TypeEntry types[] = {Type("Test.Game.Start", functions)};

}  // namespace

QUILLFEN_MODULE("Test.Game", types)
