// Whole update offers through the patch policy's acceptance, with a signing key of the harness's
// own in place of the build's. An offer whose signature is the text "sign" gets a real signature
// over its manifest text from that key, so that mutated manifests get past the signature check to
// the manifest and location checks; any other signature is checked as it stands.
//
// Properties: acceptance gives the offer's own manifest (same id, a valid signature over its text)
// that passes every manifest property, with an allowed location for every file; a refusal gives no
// manifest and one of the player texts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "fuzz/manifest_checks.h"
#include "patch/patch_signature.h"
#include "patch/patch_signature_testing.h"
#include "platform/core/failure.h"
#include "tests/support/signing.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;

namespace {

// 2048 bits, the shortest key the verifier takes, so that signing in the harness costs least.
const Testing::SigningKey& Key() {
    static const Testing::SigningKey key = Testing::SigningKey::Generate(2048);
    return key;
}

std::shared_ptr<const PatchOffer> ReadOffer(std::string_view text) {
    try {
        return ReadRecord<PatchOffer>(text);
    } catch (const Platform::InvalidArgumentFailure&) {
        return nullptr;
    }
}

// The version code the manifest names, so that the version check lets the rest be judged.
std::int64_t VersionOf(const Text& manifestText) {
    if (!manifestText) return 1000;
    try {
        const auto manifest = ReadRecord<PatchManifest>(*manifestText);
        return manifest ? manifest->baseVersionCode : 1000;
    } catch (const Platform::InvalidArgumentFailure&) {
        return 1000;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Testing::ScopedPatchSigningKey key(Key().ModulusBase64(), Key().ExponentBase64());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto offer = ReadOffer(Fuzzing::AsText(data, size));
    if (offer && offer->signature == "sign" && offer->manifest) {
        auto resigned = std::make_shared<PatchOffer>(*offer);
        resigned->signature = Key().SignBase64(*offer->manifest);
        offer = std::move(resigned);
    }

    std::shared_ptr<const PatchManifest> manifest;
    std::optional<std::string> error = "stale";
    const bool accepted =
        PatchPolicy::TryAccept(offer, offer ? VersionOf(offer->manifest) : 1000, manifest, error);
    if (!accepted) {
        Require(manifest == nullptr, "a refusal gives no manifest");
        Require(error == "A atualização recebida é inválida." ||
                    error == "A atualização foi feita para outra versão do aplicativo." ||
                    error == "A atualização recebida não tem assinatura válida.",
                "a refusal gives one of the player texts");
        return 0;
    }
    Require(manifest != nullptr && !error, "acceptance gives a manifest and no text");
    Require(manifest->patchId == offer->patchId, "the manifest is the offer's patch");
    Require(PatchSignature::Verify(offer->manifest, offer->signature), "the signature is valid");
    Fuzzing::RequireAcceptable(*manifest);
    std::set<std::string> located;
    Require(offer->urls.has_value() || manifest->files->empty(), "files come with their locations");
    if (offer->urls)
        for (const auto& entry : *offer->urls) {
            Require(entry && entry->path && PatchPolicy::IsAllowedUrl(entry->url),
                    "every location is allowed");
            located.insert(*entry->path);
        }
    for (const auto& file : *manifest->files)
        Require(located.contains(*file->path), "every file has a location");
    return 0;
}
