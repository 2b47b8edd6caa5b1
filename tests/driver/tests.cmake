# The boot driver's tests load a real game module (modules/game.cpp), so their executables host
# modules, and share the boot fixture of this folder.
include(${PROJECT_SOURCE_DIR}/sdk/quillfen_modules.cmake)

set(quillfen_driver_modules_dir ${CMAKE_CURRENT_BINARY_DIR}/driver_modules)
quillfen_add_module(qf_driver_game ${CMAKE_CURRENT_LIST_DIR}/modules/game.cpp)
set_target_properties(qf_driver_game PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${quillfen_driver_modules_dir})

file(GLOB quillfen_driver_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(test_source ${quillfen_driver_tests})
  get_filename_component(test_name ${test_source} NAME_WE)
  set(host driver_${test_name})
  quillfen_module_host(${host})
  target_sources(${host} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/boot_fixture.cpp)
  target_compile_definitions(${host} PRIVATE
    QUILLFEN_DRIVER_GAME_MODULE="${quillfen_driver_modules_dir}/libqf_driver_game.so")
  add_dependencies(${host} qf_driver_game)
endforeach()
