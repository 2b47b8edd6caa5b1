// A library that exports no table of its own but needs the core module, which has one: a lookup
// through it would find the core's table.
int CoreValue();

[[gnu::visibility("default")]] int NoTableValue() {
    return CoreValue() + 1;
}
