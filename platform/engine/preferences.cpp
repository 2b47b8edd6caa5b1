#include "platform/engine/preferences.h"

#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "platform/core/failure.h"
#include "platform/core/text.h"
#include "platform/system/app_folders.h"
#include "platform/system/files.h"
#include "platform/system/java_bridge.h"
#include "platform/system/log.h"

namespace Quillfen::Boot::Platform {

namespace {

using Value = std::variant<std::int32_t, std::string>;
using Values = std::map<std::string, Value, std::less<>>;

#if !defined(__ANDROID__)

// --- Headless: the JSON file in the data folder (Android keeps its values in Java, below) ---

std::optional<std::int32_t> AsInt32(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= std::uint64_t(std::numeric_limits<std::int32_t>::max())) return std::int32_t(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= std::numeric_limits<std::int32_t>::min() &&
            number <= std::numeric_limits<std::int32_t>::max())
            return std::int32_t(number);
    }
    return std::nullopt;
}

class FileStore {
public:
    // The values of the current data folder, read when not read yet (or when the folder changed);
    // none when the file cannot be read now.
    const Values* Current() {
        const std::string& folder = AppFolders::DataFolder();
        if (folder_ && *folder_ == folder) return &values_;
        folder_.reset();
        values_.clear();
        const std::string path = PathJoin(folder, Preferences::FileName);
        std::string text;
        try {
            if (!Files().IsFile(path)) {
                folder_ = folder;
                return &values_;
            }
            text = Files().ReadAll(path);
        } catch (const Failure& failure) {
            readFault_ = std::current_exception();
            Log::Warning("Preferences unreadable, reading the defaults: " + std::string(failure.KindText()) +
                         ": " + failure.what());
            return nullptr;
        }
        folder_ = folder;
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        if (document.is_discarded() || !document.is_object()) {
            Log::Warning("Preferences file is not a JSON object; starting empty: " + path);
            return &values_;
        }
        // Entries of other types are no preference of ours and are left out.
        for (const auto& [key, value] : document.items()) {
            if (std::optional<std::int32_t> number = AsInt32(value))
                values_.emplace(key, *number);
            else if (value.is_string())
                values_.emplace(key, value.get<std::string>());
        }
        return &values_;
    }

    // Saves the values with `change` made to them; the store takes them only once they are saved.
    void Write(const std::function<void(Values&)>& change) {
        // Raise what the read met, rather than save a file without the values it could not read.
        if (!Current()) std::rethrow_exception(readFault_);
        Values changed = values_;
        change(changed);
        nlohmann::ordered_json document = nlohmann::ordered_json::object();
        for (const auto& [key, value] : changed)
            std::visit([&document, name = &key](const auto& held) { document[*name] = held; }, value);
        const std::string& folder = AppFolders::DataFolder();
        try {
            Files().CreateDirectories(folder);
            WriteFileAtomically(Files(), PathJoin(folder, Preferences::FileName), document.dump());
        } catch (...) {
            // Read again next time: the file holds the old values, or the new ones when only the
            // folder's sync failed after the new file was in place.
            folder_.reset();
            throw;
        }
        values_ = std::move(changed);
    }

private:
    std::optional<std::string> folder_;  // the data folder `values_` were read from; none: not read
    Values values_;
    std::exception_ptr readFault_;  // what the last failed read raised
};

FileStore& Store() {
    static FileStore store;
    return store;
}

#endif

// The file is JSON, which holds UTF-8 text only, and its reader refuses anything else: a key or text
// that is not UTF-8 is refused before anything changes, so that the reader and writer agree (the
// Java bridge refuses such texts in the same way).
[[maybe_unused]] void RequireUtf8(std::string_view text, const char* what) {
    if (!IsWellFormedUtf8(text))
        throw InvalidArgumentFailure(std::string("A preference ") + what + " is not well-formed UTF-8.");
}

// --- Android: the app's shared preferences through the Java bridge ---

[[maybe_unused]] constexpr const char* SharedPreferencesName = "quillfen.preferences";

// Runs `use` on the app's shared preferences object; every reference is released, in reverse order,
// whether or not `use` raises.
template <class Use>
[[maybe_unused]] auto WithSharedPreferences(Use&& use) {
    JavaClass player = JavaBridge::FindClass(JavaBridge::PlayerClass());
    return JavaBridge::Holding(player, [&] {
        JavaObject activity = JavaBridge::GetStaticObjectField(player, JavaBridge::PlayerActivityField());
        if (activity.IsNull()) throw InvalidOperationFailure("There is no current activity.");
        return JavaBridge::Holding(activity, [&] {
            JavaObject shared = JavaBridge::CallObject(activity, "getSharedPreferences",
                                                       {SharedPreferencesName, std::int32_t(0)});
            return JavaBridge::Holding(shared, [&] { return use(shared); });
        });
    });
}

// Writes through an editor of the shared preferences: `edit` adds the change, commit saves it.
template <class Edit>
[[maybe_unused]] void EditSharedPreferences(Edit&& edit) {
    const bool saved = WithSharedPreferences([&](const JavaObject& shared) {
        JavaObject editor = JavaBridge::CallObject(shared, "edit");
        bool committed = false;
        try {
            JavaObject same = edit(editor);  // the editor's calls give the editor back
            JavaBridge::Release(same);
            committed = JavaBridge::CallBoolean(editor, "commit");
        } catch (...) {
            JavaBridge::Release(editor);
            throw;
        }
        JavaBridge::Release(editor);
        return committed;
    });
    if (!saved) throw InputOutputFailure("The shared preferences could not be saved.");
}

template <class Read, class Fallback>
[[maybe_unused]] auto ReadSharedPreferences(Read&& read, Fallback fallback) {
    try {
        return WithSharedPreferences(read);
    } catch (const std::exception& failure) {
        Log::Warning(std::string("Preferences unreadable, reading the defaults: ") + failure.what());
        return fallback;
    }
}

}  // namespace

#if defined(__ANDROID__)

std::int32_t Preferences::GetInt(std::string_view key, std::int32_t defaultValue) {
    const std::string name(key);
    return ReadSharedPreferences(
        [&](const JavaObject& shared) {
            // getInt raises when the key holds another type: the default then, as on the desktop.
            if (!JavaBridge::CallBoolean(shared, "contains", {name})) return defaultValue;
            try {
                return JavaBridge::CallInt(shared, "getInt", {name, defaultValue});
            } catch (const JavaFailure&) {
                return defaultValue;
            }
        },
        defaultValue);
}

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) {
    const std::string name(key);
    const std::string fallback(defaultValue);
    return ReadSharedPreferences(
        [&](const JavaObject& shared) {
            if (!JavaBridge::CallBoolean(shared, "contains", {name})) return fallback;
            try {
                return JavaBridge::CallString(shared, "getString", {name, fallback}).value_or(fallback);
            } catch (const JavaFailure&) {
                return fallback;
            }
        },
        fallback);
}

bool Preferences::HasKey(std::string_view key) {
    const std::string name(key);
    return ReadSharedPreferences(
        [&](const JavaObject& shared) { return JavaBridge::CallBoolean(shared, "contains", {name}); }, false);
}

void Preferences::SetInt(std::string_view key, std::int32_t value) {
    const std::string name(key);
    // A put replaces whatever the key held, of either type.
    EditSharedPreferences([&](const JavaObject& editor) {
        return JavaBridge::CallObject(editor, "putInt", {name, value});
    });
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    const std::string name(key);
    const std::string text(value);
    EditSharedPreferences([&](const JavaObject& editor) {
        return JavaBridge::CallObject(editor, "putString", {name, text});
    });
}

void Preferences::DeleteKey(std::string_view key) {
    const std::string name(key);
    EditSharedPreferences(
        [&](const JavaObject& editor) { return JavaBridge::CallObject(editor, "remove", {name}); });
}

#else

std::int32_t Preferences::GetInt(std::string_view key, std::int32_t defaultValue) {
    const Values* values = Store().Current();
    if (!values) return defaultValue;
    auto found = values->find(key);
    if (found == values->end()) return defaultValue;
    const std::int32_t* number = std::get_if<std::int32_t>(&found->second);
    return number ? *number : defaultValue;
}

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) {
    const Values* values = Store().Current();
    if (!values) return std::string(defaultValue);
    auto found = values->find(key);
    if (found == values->end()) return std::string(defaultValue);
    const std::string* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string(defaultValue);
}

bool Preferences::HasKey(std::string_view key) {
    const Values* values = Store().Current();
    return values && values->find(key) != values->end();
}

void Preferences::SetInt(std::string_view key, std::int32_t value) {
    RequireUtf8(key, "key");
    Store().Write([&](Values& values) { values.insert_or_assign(std::string(key), value); });
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    RequireUtf8(key, "key");
    RequireUtf8(value, "text");
    Store().Write([&](Values& values) { values.insert_or_assign(std::string(key), std::string(value)); });
}

void Preferences::DeleteKey(std::string_view key) {
    RequireUtf8(key, "key");
    Store().Write([&](Values& values) {
        if (auto found = values.find(key); found != values.end()) values.erase(found);
    });
}

#endif

}  // namespace Quillfen::Boot::Platform
