// FOR TESTS ONLY. Lets a test check the signature verifier against a key of its own (for example
// one under 2048 bits, which the verifier must refuse on every call). Header-only and never included
// by the boot layer, so the shipped library holds no code that replaces the patch trust root.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "patch/patch_signature.h"

namespace Quillfen::Boot::Testing {

struct PatchSignatureAccess {
    PatchSignatureAccess() = delete;

    // Makes the verifier decode these texts on its next use, forgetting the key decoded so far.
    // The texts must outlive their use.
    static void UseKeyTexts(std::string_view modulusBase64, std::string_view exponentBase64) {
        PatchSignature::KeyState& key = PatchSignature::Key();
        key.modulusBytes.reset();
        key.modulus = Platform::BigInteger();
        key.exponent = Platform::BigInteger();
        key.modulusBase64 = modulusBase64;
        key.exponentBase64 = exponentBase64;
    }
};

// While it lives, PatchSignature decodes and uses the given key in place of PatchTrust's; the key
// decoded so far is forgotten when it starts and again when it ends, so the build's key is decoded
// afresh afterwards. Not nestable.
class ScopedPatchSigningKey {
public:
    ScopedPatchSigningKey(std::string modulusBase64, std::string exponentBase64)
        : modulusBase64_(std::move(modulusBase64)), exponentBase64_(std::move(exponentBase64)) {
        PatchSignatureAccess::UseKeyTexts(modulusBase64_, exponentBase64_);
    }
    ~ScopedPatchSigningKey() {
        PatchSignatureAccess::UseKeyTexts(PatchTrust::ModulusBase64, PatchTrust::ExponentBase64);
    }
    ScopedPatchSigningKey(const ScopedPatchSigningKey&) = delete;
    ScopedPatchSigningKey& operator=(const ScopedPatchSigningKey&) = delete;

private:
    std::string modulusBase64_;
    std::string exponentBase64_;
};

}  // namespace Quillfen::Boot::Testing
