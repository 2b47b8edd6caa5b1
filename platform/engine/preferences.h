// The engine's key-value preference store: integer and text values by key, each read with a default
// for when the key holds nothing of that type. The boot layer only reads it ("audio.sound",
// "season.christmas.loading"); the game, the runner and tests write it.
//
// Where the values live:
// - headless (desktop, tests, the runner): "preferences.json" in the app's data folder
//   (platform/system/app_folders.h), a flat JSON object of integers and texts. Every write saves the whole
//   store at once through the files seam (platform/system/files.h) with the durable save of the patch store:
//   a ".tmp" file flushed to the device and put in place in one step, so a crash or a full disk
//   leaves the previous file whole. The file is read on first use and again whenever the data
//   folder changes.
// - Android: the app's own shared preferences file "quillfen.preferences" (private to the app),
//   reached through the Java bridge from the current activity: reads with getInt / getString,
//   writes through an editor with putInt / putString / remove and commit.
//
// Failures: reads never raise. A file that is not a JSON object of this shape reads as empty (with a
// warning) and is replaced by the next write; a file that cannot be read now (input/output, access
// denied) reads as the defaults (with a warning) and is tried again on the next read, and a write
// then raises that failure rather than replace values it could not read. A write that cannot be
// saved raises the file system's failure; the store then holds what the file holds (the old values,
// unless only the folder's sync failed after the new file was in place). A key or text that is not
// well-formed UTF-8 is refused with InvalidArgumentFailure before anything changes.
//
// Main thread only; no locks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Quillfen::Boot::Platform {

class Preferences {
public:
    Preferences() = delete;

    // The integer under `key`; `defaultValue` when the key is absent or holds a text.
    static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue);
    // The text under `key`; `defaultValue` when the key is absent or holds an integer.
    static std::string GetString(std::string_view key, std::string_view defaultValue);
    static bool HasKey(std::string_view key);

    // Each write replaces what the key held (of either type) and is saved before it returns.
    static void SetInt(std::string_view key, std::int32_t value);
    static void SetString(std::string_view key, std::string_view value);
    static void DeleteKey(std::string_view key);

    // The name of the store's file in the data folder (headless).
    static constexpr const char* FileName = "preferences.json";
};

}  // namespace Quillfen::Boot::Platform
