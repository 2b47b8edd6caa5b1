// The limits and checks that decide whether a patch may be used: a parsed manifest against the
// app's version code, and an update offer before anything of it is downloaded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "patch/patch_records.h"

namespace Quillfen::Boot {

class PatchPolicy {
public:
    PatchPolicy() = delete;

    static constexpr std::int32_t SchemaVersion = 1;
    static constexpr std::int32_t MaximumFiles = 4096;             // that many pass
    static constexpr std::int32_t MaximumPathLength = 200;         // characters; that many pass
    static constexpr std::int64_t MaximumFileBytes = 536870912;    // 512 MiB, that size passes
    static constexpr std::int64_t MaximumPatchBytes = 1073741824;  // 1 GiB over all files, that sum passes

    // Judges a parsed manifest (none is refused). On refusal `error` is the player text; on success
    // it is none.
    static bool TryValidateManifest(const std::shared_ptr<const PatchManifest>& manifest,
                                    std::int64_t baseVersionCode, std::optional<std::string>& error);

    // Judges an offer (none is refused): its id, its signature, its manifest and a download location
    // for every file. On success `manifest` is the parsed manifest and `error` none; on refusal
    // `manifest` is none and `error` the player text. A faulty signing key is a build fault and
    // raises InvalidOperationFailure.
    static bool TryAccept(const std::shared_ptr<const PatchOffer>& offer, std::int64_t baseVersionCode,
                          std::shared_ptr<const PatchManifest>& manifest, std::optional<std::string>& error);

    // A relative "/"-separated path of at most 200 characters whose segments are neither empty nor
    // "." nor "..", made only of ASCII letters, digits, "-", "." and "_".
    static bool IsSafeRelativePath(const std::optional<std::string>& path);

    // Exactly 64 lower-case hexadecimal digits.
    static bool IsSha256(const std::optional<std::string>& hash);

    // An absolute https location on the default port, without user information or fragment, whose
    // host is exactly one of the two allowed hosts.
    static bool IsAllowedUrl(const std::optional<std::string>& raw);

private:
    // The two hosts that serve patch files, a setting of the build.
    static const std::array<std::string, 2>& AllowedHosts();
};

}  // namespace Quillfen::Boot
