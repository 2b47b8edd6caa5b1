// FOR TESTS ONLY. Lets a test check the signature verifier against a key of its own (for example
// one under 2048 bits, which the verifier must refuse on every call). The boot layer never includes
// this header: the compiled-in key is never replaced at run time.
#pragma once

#include <string>

namespace Quillfen::Boot::Testing {

// While it lives, PatchSignature decodes and uses the given key in place of PatchTrust's; the key
// decoded so far is forgotten when it starts and again when it ends, so the build's key is decoded
// afresh afterwards. Not nestable.
class ScopedPatchSigningKey {
public:
    ScopedPatchSigningKey(std::string modulusBase64, std::string exponentBase64);
    ~ScopedPatchSigningKey();
    ScopedPatchSigningKey(const ScopedPatchSigningKey&) = delete;
    ScopedPatchSigningKey& operator=(const ScopedPatchSigningKey&) = delete;
};

}  // namespace Quillfen::Boot::Testing
