# Hot code: small test modules built as real shared libraries, loaded by the real runtime from their
# bytes. The test executables host them: they export the boot layer to the modules.
include(${PROJECT_SOURCE_DIR}/sdk/quillfen_modules.cmake)

set(quillfen_test_modules_dir ${CMAKE_CURRENT_BINARY_DIR}/hot_code_modules)
set(quillfen_test_modules_src ${CMAKE_CURRENT_LIST_DIR}/modules)

function(quillfen_test_module name)
  quillfen_add_module(${name} ${quillfen_test_modules_src}/${ARGN})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${quillfen_test_modules_dir})
  list(APPEND quillfen_test_module_targets ${name})
  set(quillfen_test_module_targets ${quillfen_test_module_targets} PARENT_SCOPE)
endfunction()

set(quillfen_test_module_targets)
quillfen_test_module(qf_phases phases.cpp)
quillfen_test_module(qf_partial partial.cpp)
quillfen_test_module(qf_api api.cpp)
quillfen_test_module(qf_twin_a twin.cpp)
target_compile_definitions(qf_twin_a PRIVATE TWIN_NAME="Test.TwinA" TWIN_ANSWER=1)
quillfen_test_module(qf_twin_b twin.cpp)
target_compile_definitions(qf_twin_b PRIVATE TWIN_NAME="Test.TwinB" TWIN_ANSWER=2)
quillfen_test_module(qf_core core.cpp)
quillfen_test_module(qf_needs_core needs_core.cpp)
target_link_libraries(qf_needs_core PRIVATE qf_core)
quillfen_test_module(qf_unresolved unresolved.cpp)
quillfen_test_module(qf_no_table no_table.cpp)
target_link_libraries(qf_no_table PRIVATE qf_core)
quillfen_test_module(qf_other_version other_version.cpp)
quillfen_test_module(qf_uncallable uncallable.cpp)
# Not a module: a plain library that the next module needs.
add_library(qf_helper SHARED ${quillfen_test_modules_src}/helper.cpp)
set_target_properties(qf_helper PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${quillfen_test_modules_dir})
set_property(TARGET qf_helper PROPERTY LINK_OPTIONS "")
quillfen_test_module(qf_outside outside.cpp)
target_link_libraries(qf_outside PRIVATE qf_helper)
# A module that needs a library of its own and names the folder it lies in (a run path), which the
# SDK never does: opened by the loader it would load that library and run its code. The tests edit
# its dynamic section to hide both from a check that reads the file rather than the loaded image.
add_library(qf_foreign SHARED ${quillfen_test_modules_src}/foreign.cpp)
set_target_properties(qf_foreign PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${quillfen_test_modules_dir})
set_property(TARGET qf_foreign PROPERTY LINK_OPTIONS "")
quillfen_test_module(qf_reaching reaching.cpp)
target_link_libraries(qf_reaching PRIVATE qf_foreign)
target_link_options(qf_reaching PRIVATE "LINKER:--enable-new-dtags,-rpath,${quillfen_test_modules_dir}")
list(APPEND quillfen_test_module_targets qf_foreign)

foreach(host hot_code_runtime_test hot_code_loader_test hot_code_dynamic_check_test)
  quillfen_module_host(${host})
  target_compile_definitions(${host} PRIVATE QUILLFEN_TEST_MODULES="${quillfen_test_modules_dir}")
  add_dependencies(${host} ${quillfen_test_module_targets})
endforeach()
