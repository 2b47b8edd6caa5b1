// FOR TESTS ONLY. The parts of the hot-update runtime that read untrusted bytes without loading
// anything, for the tests and fuzz targets that check them on their own: the dynamic-section reader
// and the needed-library check that LoadModuleFromBytes runs before a module is opened, and the
// forgetting of recorded supplementary metadata (a harness that loads many inputs in one process
// would otherwise see every earlier input's module names as already recorded), and the fallback for
// kernels without memory files, forced on a kernel that has them. The boot layer never calls these.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillfen::Boot::Platform::HotCodeDetail {

// What the system's loader will look at before it opens the library: the names it needs, and the
// library's own name.
struct DynamicNames {
    std::optional<std::string> soname;
    std::vector<std::string> needed;
};

// BadModuleFailure for bytes that are not a shared library for this machine, or whose program
// headers do not lie inside them; the names are read where the loader reads them, in the image the
// load segments make (refused when the dynamic section or string table lies outside the file's
// bytes of a segment, or the walk finds no DT_NULL inside the dynamic segment), and a module that
// names library folders or filter libraries, or that loaders could read in two ways, is refused.
DynamicNames ReadDynamicNames(std::string_view bytes);
// BadModuleFailure for a needed library that is neither a loaded module nor a system library.
void CheckNeeded(const DynamicNames& names);
// Whether a module may need `name` from the given system: CheckNeeded judges by its own system's
// list; both lists are here so that each can be judged on any machine.
enum class LibrarySystem { Linux, Android };
bool IsSystemLibraryOf(LibrarySystem system, std::string_view name);
// Forgets every module's recorded metadata.
void ForgetRecordedMetadata();
// From now on (until called with false), making a memory file fails as on a kernel without them, so
// that module files take the fallback of a file in the app's data folder.
void PretendMemoryFilesMissing(bool missing);

}  // namespace Quillfen::Boot::Platform::HotCodeDetail
