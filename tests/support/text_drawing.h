// For a test file whose pictures draw text: the font library that Cairo's text goes through keeps
// its configuration for the life of the process and frees it nowhere, which the leak checker would
// report at exit. That memory is the font library's own, so its reports are suppressed; leaks of
// ours still show. Include this header in one source file of a test executable.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
