// A plain shared library, not a module: what a module may not pick up from a library path.
[[gnu::visibility("default")]] int HelperValue() {
    return 5;
}
