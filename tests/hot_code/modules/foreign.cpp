// A plain shared library, not a module, in the folder that tests/hot_code/modules/reaching.cpp names
// as its run path: what a module's check must never let the loader open.
[[gnu::visibility("default")]] int ForeignValue() {
    return 7;
}
