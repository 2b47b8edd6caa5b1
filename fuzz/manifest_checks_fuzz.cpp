// The manifest checks of the patch policy on a manifest read from untrusted JSON (judged against its
// own version code, so that the file list is always reached), and the safe-relative-path check on
// the raw input. Whatever passes must stay inside the patch folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/manifest_checks.h"
#include "platform/core/failure.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(Fuzzing::AsText(data, size));
    if (PatchPolicy::IsSafeRelativePath(raw)) {
        Require(raw.size() <= static_cast<std::size_t>(PatchPolicy::MaximumPathLength),
                "a safe path has at most 200 characters");
        Fuzzing::RequireInside(raw);
    }

    std::shared_ptr<const PatchManifest> manifest;
    try {
        manifest = ReadRecord<PatchManifest>(raw);
    } catch (const Platform::InvalidArgumentFailure&) {
        return 0;
    }
    if (!manifest) return 0;
    std::optional<std::string> error;
    const bool accepted = PatchPolicy::TryValidateManifest(manifest, manifest->baseVersionCode, error);
    Require(accepted == !error.has_value(), "a refusal, and only a refusal, has a text");
    if (accepted)
        Fuzzing::RequireAcceptable(*manifest);
    else
        Require(*error == "A atualização recebida é inválida.", "its own version gives no version text");
    return 0;
}
