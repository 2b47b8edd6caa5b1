// The record reader on untrusted JSON: every record of the update protocol (a manifest from a patch
// folder or the base, an offer, a status answer and its parts) read from the same text. Bad input
// may only raise InvalidArgumentFailure; an empty text, and only that, gives no record.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "patch/patch_records.h"
#include "platform/core/failure.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;

namespace {

template <class Record>
void Read(std::string_view text) {
    try {
        const auto record = ReadRecord<Record>(text);
        Require((record == nullptr) == text.empty(), "a record exactly when the text is not empty");
    } catch (const Platform::InvalidArgumentFailure&) {
        Require(!text.empty(), "an empty text is no failure");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = Fuzzing::AsText(data, size);
    Read<PatchManifest>(text);
    Read<PatchFile>(text);
    Read<PatchOffer>(text);
    Read<PatchFileUrl>(text);
    Read<PatchStatusResult>(text);
    Read<PatchStatusEnvelope>(text);
    return 0;
}
