#!/bin/sh
# Runs an aarch64 program of the cross build on this x86-64 machine under qemu-user. The cross
# build's CMAKE_CROSSCOMPILING_EMULATOR: test discovery at build time and ctest both go through it.
#
# The arm64 loader and libraries are the multiarch ones (libc6:arm64 and the :arm64 -dev packages'
# libraries under /lib and /usr/lib/aarch64-linux-gnu), which qemu finds from the root. No -L
# prefix: the cross toolchain's own C library under /usr/aarch64-linux-gnu is a different build,
# and a program that loads it beside the multiarch libraries hangs in its first thread start.
#
# LeakSanitizer cannot work under qemu-user (it stops the process with a fatal error before any
# test runs), so leak checks are off; every other AddressSanitizer check stays on. The option is
# appended, so options a test sets for itself (the JVM tests' handle_segv=0) are kept. Sanitizers
# read their options from the real environment, so qemu's -E would not reach them.
#
# The JVM tests' JVM maps its class-data archive at a fixed address, which under qemu falls where
# AddressSanitizer keeps its own memory: the archive is not used (-Xshare:off), the JVM loads its
# classes from the modules instead.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# Tests that must start the test binary again (it cannot go through the emulator) skip themselves.
export QUILLFEN_UNDER_EMULATOR=1
export JAVA_TOOL_OPTIONS="${JAVA_TOOL_OPTIONS:+$JAVA_TOOL_OPTIONS }-Xshare:off"
exec qemu-aarch64 "$@"
