// For a test file whose pictures draw text: the font library that the text layout goes through keeps
// its configuration for the life of the process and frees it nowhere, which the leak checker would
// report at exit. That memory is the font library's own, so its reports are suppressed; leaks of
// ours still show. Include this header in one source file of a test executable.
//
// The text layout library also starts the font library on a thread of its own and waits for it
// with its own locks, which the thread checker cannot see in libraries built without it: what it
// reports between those two threads is theirs alone, and suppressed too.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\n";
}
