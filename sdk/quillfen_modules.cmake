# Building hot code modules and the programs that load them. In a build that has the boot layer as a
# subproject, include this file after the boot layer's own targets are defined; from an installed
# tree, find_package(quillfen-boot) includes it.
#
#   quillfen_add_module(<target> <source>...)
#       A hot code module: a shared library whose library name (soname) is lib<target>.so, built with
#       hidden symbols (only its table is exported) and the module header on its include path, plus
#       the boot layer's headers for the programming interface it calls. It links no boot layer: the
#       host provides those symbols when the module is loaded. Link a module against the modules it
#       needs with target_link_libraries; it names no library folders (no run path, which the
#       loader refuses): the modules it needs are found among those already loaded.
#
#   quillfen_module_host(<target>)
#       An executable that holds the boot layer and loads modules: it exports its symbols to them
#       and links every object of the boot layer, so nothing a module calls is left out.

# The folder that holds "quillfen/module.h": beside this file in the source tree; the installed
# package configuration names its own before it includes this file. Kept as a global property, so
# that the functions find it from any folder of the build.
if(NOT QUILLFEN_SDK_INCLUDE_DIR)
  set(QUILLFEN_SDK_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}")
endif()
set_property(GLOBAL PROPERTY QUILLFEN_SDK_INCLUDE_DIR "${QUILLFEN_SDK_INCLUDE_DIR}")

# The boot layer's target: quillfen::boot names it both in the library's own build (an alias) and in
# an installed tree (an imported target).
function(quillfen_boot_target out)
  get_target_property(aliased quillfen::boot ALIASED_TARGET)
  if(aliased)
    set(${out} ${aliased} PARENT_SCOPE)
  else()
    set(${out} quillfen::boot PARENT_SCOPE)
  endif()
endfunction()

function(quillfen_add_module target)
  quillfen_boot_target(boot)
  get_property(sdk GLOBAL PROPERTY QUILLFEN_SDK_INCLUDE_DIR)
  add_library(${target} SHARED ${ARGN})
  target_include_directories(${target} PRIVATE ${sdk} $<TARGET_PROPERTY:${boot},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_features(${target} PRIVATE cxx_std_20)
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    SKIP_BUILD_RPATH ON
    INSTALL_RPATH "")
  # A sanitized build compiles modules with the sanitizers too, but the host links their runtimes:
  # linked here they would become libraries the module needs, which the loader refuses.
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS "")
endfunction()

function(quillfen_module_host target)
  quillfen_boot_target(boot)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE ${boot})
  target_link_options(${target} PRIVATE
    "LINKER:--whole-archive" "$<TARGET_FILE:${boot}>" "LINKER:--no-whole-archive")
endfunction()
