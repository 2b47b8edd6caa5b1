// Writing a hot code module for the boot layer.
//
// A hot code module is a shared library that the boot layer loads from its verified bytes at boot
// (shipped with the app or carried by a patch). C++ has no reflection, so every module describes
// itself in one table that it exports: its name, its types in declaration order, and each type's own
// functions with their load-time initializer markers. The boot layer reads the table when it loads
// the module and calls the marked initializers phase by phase.
//
//   #include "quillfen/module.h"
//
//   namespace {
//   using namespace Quillfen::Module;
//
//   void RegisterScreens() { ... }          // runs in the Registration phase
//   void WarmCaches() { ... }               // runs once the entry scene has loaded
//   void Reload(int slot) { ... }           // has a parameter: never run at load
//
//   constexpr FunctionEntry screenFunctions[] = {
//       Function<&RegisterScreens>("RegisterScreens", Visibility::Public, Initializer(Phase::Registration)),
//       Function<&WarmCaches>("WarmCaches", Visibility::NonPublic, Initializer()),
//       Function<&Reload>("Reload"),
//   };
//   constexpr TypeEntry types[] = {
//       Type("Game.Screens", screenFunctions),
//       Type("Game.Screens.Title", {.base = "Game.Screen"}),
//   };
//   }  // namespace
//
//   QUILLFEN_MODULE("Game.Screens", types)
//
// Rules the header keeps for you, and the few it cannot:
// - The table is built at compile time (every piece is `constexpr`; a piece that is not fails to
//   compile), so loading the module runs none of its code.
// - A module must run no code when it is loaded: no global objects with constructors, no
//   `__attribute__((constructor))`. A constructor that throws would end the process inside the
//   system's loader, before the boot layer could report anything. Do that work in an initializer.
// - Whether a function is static and how many parameters it takes come from the function itself;
//   instance functions are listed with Function<&Type::Member>. Only static functions without
//   parameters are ever called at load.
// - A marker made without a phase (Initializer()) carries Phase::EntrySceneLoaded (0).
// - A type lists its own functions only; inherited ones belong to the base type's entry.
// - Build the module with hidden symbol visibility (sdk/quillfen_modules.cmake does): modules are
//   loaded apart from each other, and the boot layer's own symbols would otherwise take precedence
//   over a module's symbol of the same name. The table function is exported by QUILLFEN_MODULE.
// - A module may need other modules: link it against them. They are found by their library names
//   (soname) among the modules loaded before it, so list them earlier in the manifest. A module may
//   need no other library than the C and C++ runtime, the math library and the app's own library.
// - A fault (any C++ exception) that an initializer lets escape is logged by the boot layer with its
//   type name and message, and the next initializer runs.
//
// The module calls the boot layer's programming interface (patch/patch_runtime.h,
// boot/hot_code_loader.h, boot/sync_content_loads.h, platform/system/log.h) directly: on Linux the
// executable that holds the boot layer exports it, on Android the app's native library does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Quillfen::Module {

// The table layout this header writes; the boot layer refuses a module with another version.
inline constexpr std::uint32_t FormatVersion = 1;
// The name of the C function every module exports; it gives the module's table.
inline constexpr const char* TableSymbol = "quillfen_module_table";

// The load phases, numbered as the boot layer numbers them.
enum class Phase : std::int32_t {
    EntrySceneLoaded = 0,  // last: once the entry scene has loaded
    BeforeEntryScene = 1,  // after the content catalog is prepared
    ModulesLoaded = 2,     // right after Registration
    BeforeContent = 3,     // right after ModulesLoaded, before the content catalog is prepared
    Registration = 4,      // first: right after every module has loaded
};

enum class Visibility : std::uint8_t { Public = 0, NonPublic = 1 };

// The load-time initializer marker on a function: none, or a marker with its phase.
struct Marker {
    bool present = false;
    Phase phase = Phase::EntrySceneLoaded;
};
inline constexpr Marker NoMarker{};
constexpr Marker Initializer(Phase phase = Phase::EntrySceneLoaded) {
    return Marker{true, phase};
}

// The table itself, as the boot layer reads it.
struct FunctionEntry {
    const char* name;
    void (*call)();  // static functions without parameters only; none otherwise
    std::int32_t parameterCount;
    bool isStatic;
    Visibility visibility;
    bool hasMarker;
    std::int32_t markerPhase;
};

inline constexpr std::uint32_t TypeFailsToLoad = 1u << 0;

struct TypeEntry {
    const char* name;
    const char* baseName;  // none when the type has no base
    const FunctionEntry* functions;
    std::uint32_t functionCount;
    std::uint32_t flags;
};

struct ModuleTable {
    std::uint32_t formatVersion;
    const char* name;
    const TypeEntry* types;
    std::uint32_t typeCount;
};

using TableFunction = const ModuleTable* (*)();

namespace Detail {

template <class F>
struct Shape {
    static_assert(sizeof(F) == 0, "Function<> takes a pointer to a function or to a member function");
};
template <class R, class... A>
struct Shape<R (*)(A...)> {
    static constexpr bool isStatic = true;
    static constexpr std::int32_t parameters = sizeof...(A);
};
template <class R, class... A>
struct Shape<R (*)(A...) noexcept> : Shape<R (*)(A...)> {};
template <class R, class C, class... A>
struct Shape<R (C::*)(A...)> {
    static constexpr bool isStatic = false;
    static constexpr std::int32_t parameters = sizeof...(A);
};
template <class R, class C, class... A>
struct Shape<R (C::*)(A...) const> : Shape<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Shape<R (C::*)(A...) noexcept> : Shape<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Shape<R (C::*)(A...) const noexcept> : Shape<R (C::*)(A...)> {};

// Calls a static function without parameters whatever it returns (the return is not looked at).
template <auto F>
void Call() {
    static_cast<void>(F());
}

}  // namespace Detail

// One function of a type: Function<&Name>("Name", visibility, marker).
template <auto F>
constexpr FunctionEntry Function(const char* name, Visibility visibility = Visibility::Public,
                                 Marker marker = NoMarker) {
    using S = Detail::Shape<decltype(F)>;
    void (*call)() = nullptr;
    if constexpr (S::isStatic && S::parameters == 0) call = &Detail::Call<F>;
    return FunctionEntry{name,
                         call,
                         S::parameters,
                         S::isStatic,
                         visibility,
                         marker.present,
                         static_cast<std::int32_t>(marker.phase)};
}

struct TypeOptions {
    const char* base = nullptr;
    // The type cannot be loaded (it stands for a type whose own dependencies are missing): listing
    // the module's types fails, with an empty entry in its place.
    bool failsToLoad = false;
};

template <std::size_t N>
constexpr TypeEntry Type(const char* name, const FunctionEntry (&functions)[N], TypeOptions options = {}) {
    return TypeEntry{name, options.base, functions, static_cast<std::uint32_t>(N),
                     options.failsToLoad ? TypeFailsToLoad : 0u};
}
constexpr TypeEntry Type(const char* name, TypeOptions options = {}) {
    return TypeEntry{name, options.base, nullptr, 0, options.failsToLoad ? TypeFailsToLoad : 0u};
}

template <std::size_t N>
constexpr ModuleTable Table(const char* name, const TypeEntry (&types)[N]) {
    return ModuleTable{FormatVersion, name, types, static_cast<std::uint32_t>(N)};
}

}  // namespace Quillfen::Module

// Exports the module's table: its declared name and its `constexpr` array of types.
#define QUILLFEN_MODULE(moduleName, typeArray)                                               \
    extern "C" __attribute__((visibility("default"))) const ::Quillfen::Module::ModuleTable* \
    quillfen_module_table() {                                                                \
        static constexpr ::Quillfen::Module::ModuleTable table =                             \
            ::Quillfen::Module::Table(moduleName, typeArray);                                \
        return &table;                                                                       \
    }
