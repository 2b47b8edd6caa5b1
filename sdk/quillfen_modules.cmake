# Building hot code modules and the programs that load them (include this file after the boot
# layer's own targets are defined).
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
set(QUILLFEN_SDK_DIR "${CMAKE_CURRENT_LIST_DIR}")
get_filename_component(QUILLFEN_SDK_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(quillfen_add_module target)
  add_library(${target} SHARED ${ARGN})
  target_include_directories(${target} PRIVATE ${QUILLFEN_SDK_DIR} ${QUILLFEN_SDK_ROOT})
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
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE quillfen-boot)
  target_link_options(${target} PRIVATE
    "LINKER:--whole-archive" "$<TARGET_FILE:quillfen-boot>" "LINKER:--no-whole-archive")
endfunction()
