// The desktop JVM that the headless runner embeds in place of the app's Android side, so that the
// boot layer's Java calls (the app restart, the launcher alias) run as they do on a device: through
// the Java bridge, on a real VM, into Java classes of the runner's own (tools/runner/java): the
// engine's player class with the current activity, the app's restart class, whose `restart` calls
// back into the runner, and the package manager the launcher-alias check asks (every component in
// its manifest's default state, so the Christmas alias counts as off).
//
// The library itself links no JVM: only the runner does, and it hands the VM to the bridge.
//
// One JVM per process, for the whole process. The JVM takes SIGSEGV for its own purposes, so a build
// with AddressSanitizer must leave that signal to it (the runner's main says so to the sanitizer).
#pragma once

#include <functional>
#include <string>

namespace Quillfen::Boot::Tools::RunnerJvm {

// Where the runner's compiled Java classes are: the folder "quillfen-boot-run-java" beside the
// running executable.
std::string ClassFolder();

// Starts the JVM on `classPath`, registers the runner's native method and hands the VM to the Java
// bridge. `restart` answers each restart request of the Java side (on the thread that asked, the
// engine's main thread). Raises a platform failure when the JVM does not start.
void Start(const std::string& classPath, std::function<bool()> restart);

}  // namespace Quillfen::Boot::Tools::RunnerJvm
