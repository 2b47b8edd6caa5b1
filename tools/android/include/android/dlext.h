// Compile-only stand-in for the NDK's android/dlext.h (see tools/android/include/README.md): the
// loader call with extended information, and the parts of that information the hot code loader
// sets. The real record has further fields (an address reservation, a RELRO descriptor, an offset
// into the descriptor, a linker namespace); a branch that needs one adds it here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    // Load the library from library_fd instead of opening the path given.
    ANDROID_DLEXT_USE_LIBRARY_FD = 0x10,
};

typedef struct {
    uint64_t flags;
    int library_fd;
} android_dlextinfo;

void* android_dlopen_ext(const char* filename, int flags, const android_dlextinfo* extinfo);

#ifdef __cplusplus
}
#endif
