// Patch sets: the content that one boot runs from, the base manifest shipped with the app plus at
// most one opened patch from the patch store. A file that the patch carries is read from the patch
// folder with its size and SHA-256 verified on every read; any other file from the base content.
//
// A set is made only by BaseOnly and OpenPatch, never changed afterwards, and shared by reference.
// Main thread only, except HashFileHex, which the downloader runs on a worker thread (ReadModule runs
// its own part there).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "patch/patch_records.h"
#include "platform/engine/routine.h"
#include "platform/system/hot_code.h"

namespace Quillfen::Boot {

namespace Testing {
struct PatchSetFactory;
}

class PatchSet : public std::enable_shared_from_this<PatchSet> {
public:
    using Manifest = std::shared_ptr<const PatchManifest>;
    using LoadBaseDone = std::function<void(Manifest manifest, Text error)>;
    using BytesDone = std::function<void(std::string bytes)>;
    using ReadFailed = std::function<void(std::string error)>;

    static constexpr std::string_view BaseFolder = "boot";
    static constexpr std::string_view BaseManifestName = "base.json";
    static constexpr std::string_view ManifestName = "manifest.json";
    static constexpr std::string_view SignatureName = "manifest.sig";
    static constexpr std::string_view BundleFolder = "aa";

    // Reads "base.json" from the base content; `done` is called exactly once, with a usable manifest
    // and no error, or with none and the error text. The caller waits for it as a nested routine.
    // A file that is read but unusable gives "Base content description is invalid.", after a warning
    // that says what is wrong with it (docs/base-content.md lists the rules).
    static Platform::Routine LoadBase(LoadBaseDone done);
    // What makes a read base manifest unusable (none for an empty text), in the words of the warning
    // LoadBase logs; none when it is usable. The publisher checks a patch's base with it too.
    static std::optional<std::string> BaseManifestProblem(const PatchManifest* manifest);
    static std::shared_ptr<const PatchSet> BaseOnly(Manifest baseManifest);
    // The base plus the stored patch `patchId`, or none with a short reason in `error`.
    static std::shared_ptr<const PatchSet> OpenPatch(Manifest baseManifest, std::int32_t patchId,
                                                     Text& error);

    // The location of a base file: the content folder's location, "/boot/", the relative path.
    static std::string StreamingPath(std::string_view relative);
    // The full path of a file inside the set's patch folder (only for a set with a patch).
    std::string LocalPath(std::string_view relative) const;

    const Manifest& Base() const { return base_; }
    const Manifest& Patch() const { return patch_; }
    const Text& PatchDirectory() const { return patchDirectory_; }
    std::int32_t PatchId() const;
    // The patch's lists when the set has a patch and the patch has the list, else the base's.
    const std::vector<Text>& HotAssemblies() const;
    const std::vector<Text>& AotMetadata() const;

    // Reads one file of the set: exactly one of `done` and `fail` is called, once. The caller waits
    // for it as a nested routine.
    Platform::Routine ReadBytes(std::string relative, BytesDone done, ReadFailed fail) const;

    // Reads one hot code module of the set into a sealed memory file (platform/system/hot_code.h) on
    // a worker thread while the main thread goes on with its frames: a patch file is copied by the
    // kernel and checked against its signed size and SHA-256 over the sealed bytes, so that what is
    // opened later is what was checked; a base file is read as ReadBytes reads it, and placed in its
    // memory file on the worker. Exactly one of `done` and `fail` is called, once, with the texts of
    // ReadBytes. The caller waits for it as a nested routine.
    using ModuleDone = std::function<void(Platform::ModuleFile file)>;
    Platform::Routine ReadModule(std::string relative, ModuleDone done, ReadFailed fail) const;

    // SHA-256 text (64 lower-case hexadecimal digits) of bytes, and of a file read as a stream.
    // HashFileHex raises the platform's failure when the file cannot be opened or read.
    static std::string HashHex(std::string_view bytes);
    static std::string HashFileHex(const std::string& path);

    // The bundles the patch carries directly or in sub-folders of "aa", without the "aa/".
    std::set<std::string> PatchBundleNames() const;
    std::optional<std::string> PatchBundleDirectory() const;
    std::optional<std::string> PatchCatalogPath() const;

private:
    // Builds sets for the tests of code that takes one (tests/support/patch_set_factory.h).
    friend struct Testing::PatchSetFactory;

    PatchSet() = default;
    static Platform::Routine ReadStreaming(std::string relative, BytesDone done, ReadFailed fail);
    // ReadBytes's routine: it holds the set, so that a routine made and run later never reads a set
    // that is gone.
    static Platform::Routine ReadFrom(std::shared_ptr<const PatchSet> set, std::string relative,
                                      BytesDone done, ReadFailed fail);
    static Platform::Routine ReadModuleFrom(std::shared_ptr<const PatchSet> set, std::string relative,
                                            ModuleDone done, ReadFailed fail);
    static std::string ToHex(const std::array<std::uint8_t, 32>& hash);

    std::map<std::string, std::shared_ptr<const PatchFile>, std::less<>> patchFiles_;
    Manifest base_;
    Manifest patch_;
    Text patchDirectory_;
};

}  // namespace Quillfen::Boot
