// The patch publisher: turns a folder of patch files into a published patch, the way the boot layer
// expects to receive it. A published patch is one folder named by the patch id, holding
//   files/<path>    a copy of every file of the patch, at its relative path;
//   manifest.json   the patch manifest, every file with its size and SHA-256;
//   manifest.sig    the Base64 signature of manifest.json, made with the patch-signing key;
//   offer.json      the offer a status service sends: patch id, manifest text, signature and the
//                   download location of every file (the base location followed by the file's path).
// A team uploads files/ to the base location and gives offer.json to its status service; the local
// patch service (tools/patch_service.h) does both from a folder of published patches.
//
// The publisher refuses what the boot layer of this build would refuse (the same path rules, sizes,
// counts, channel, hosts and signing key, and the names the downloader keeps for its own files), so a
// team finds out when it publishes rather than on a player's phone. It also refuses, against the base
// content the patch is made for (read through its "boot/base.json"), what every device would fail on
// after accepting the patch: a hot code module or metadata file that neither the patch nor the base
// content holds, a catalog that the patch names but does not carry, a patch catalog without the entry
// scene's key, and a bundle the patch carries directly under "aa" without a catalog of its own while
// the built-in catalog checks that bundle against a CRC that the patch's copy does not have. A refused
// or failed publication leaves nothing in the output folder: the patch is assembled beside it and
// moved into place whole.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace Quillfen::Boot::Tools {

struct PublishRequest {
    std::string contentFolder;  // the patch's files, at their relative paths
    std::int32_t patchId = 0;
    std::int64_t versionCode = 0;  // the app version (baseVersionCode) the patch is made for
    std::string channel;
    std::string keyFile;  // PEM file of the RSA private key that signs the manifest
    std::string baseUrl;  // download location of the files; a file's is this, "/" and its path
    std::vector<std::string> hotAssemblies;
    std::vector<std::string> aotMetadata;
    std::optional<std::string> catalog;
    // The base content's manifest, "<content folder>/boot/base.json": base files are read beside it
    // and the built-in catalog is the content folder's "aa/catalog.json".
    std::string baseManifest;
    std::string outputFolder;  // the folder of published patches; the patch goes to <it>/<patchId>
};

struct PublishedPatch {
    std::string folder;
    std::size_t fileCount = 0;
    std::int64_t totalBytes = 0;
    // What is allowed but likely a slip (a hot code module that the patch does not carry).
    std::vector<std::string> warnings;
};

// Publishes the patch. On refusal or failure `error` says what is wrong in words for the team that
// publishes, and nothing is left behind.
bool TryPublishPatch(const PublishRequest& request, PublishedPatch& published, std::string& error);

// The command line of quillfen-publish-patch: parses `arguments` (without the program name), publishes,
// and reports on `out` and `err`. Exit codes: 0 published, 1 refused or failed, 2 a bad command line.
int PublishPatchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace Quillfen::Boot::Tools
