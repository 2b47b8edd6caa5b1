// The status answer as the update check reads it: the offer out of the answer's text. Only an answer
// that is no status answer at all (empty, malformed, without `result`) gives the error text; an
// offer that comes back is one with an id above 0.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "patch/patch_runtime_testing.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text body = std::string(Fuzzing::AsText(data, size));
    Text error;
    const auto offer = Testing::PatchRuntimeAccess::ParseOffer(body, error);
    if (error) {
        Require(!offer, "no offer beside the error");
        Require(*error == "A resposta de atualização é inválida.", "the error is the player text");
    }
    if (offer) Require(offer->patchId > 0, "an offer has an id above 0");
    return 0;
}
