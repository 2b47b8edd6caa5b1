# The guard against the development signing key in a build for services of its own
# (cmake/development_key_guard.cmake), shown by configure runs of the whole project in folders of
# their own. Configure only, without the tests: each run takes well under a second.
add_test(NAME cmake_development_key_guard
  COMMAND ${CMAKE_COMMAND}
    -DQUILLFEN_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DQUILLFEN_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/cmake/development_key_guard
    -DQUILLFEN_GENERATOR=${CMAKE_GENERATOR}
    -DQUILLFEN_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
    -DQUILLFEN_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -P ${CMAKE_CURRENT_LIST_DIR}/development_key_guard_test.cmake)
set_tests_properties(cmake_development_key_guard PROPERTIES TIMEOUT 120)

# The guard against build settings that the boot layer would refuse (cmake/build_settings_guard.cmake),
# shown the same way: a table of refused values, each in a configure of its own, and values it accepts.
add_test(NAME cmake_build_settings_guard
  COMMAND ${CMAKE_COMMAND}
    -DQUILLFEN_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DQUILLFEN_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/cmake/build_settings_guard
    -DQUILLFEN_GENERATOR=${CMAKE_GENERATOR}
    -DQUILLFEN_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
    -DQUILLFEN_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -P ${CMAKE_CURRENT_LIST_DIR}/build_settings_guard_test.cmake)
set_tests_properties(cmake_build_settings_guard PROPERTIES TIMEOUT 180)

# The library's folders depend only downwards (tests/cmake/include_direction.cmake), shown on the
# real tree and, so that the check is seen to catch something, on a small tree with one wrong-way
# include (the content system's header reaching up into the boot driver).
add_test(NAME cmake_include_direction
  COMMAND ${CMAKE_COMMAND} -DQUILLFEN_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/include_direction.cmake)
set(quillfen_wrong_way ${CMAKE_CURRENT_BINARY_DIR}/cmake/include_direction_wrong_way)
file(WRITE ${quillfen_wrong_way}/platform/content/content_system.h
  "#include \"platform/engine/engine.h\"\n#include \"boot/boot_loader.h\"\n")
file(WRITE ${quillfen_wrong_way}/boot/boot_loader.h "#include \"intro/boot_intro.h\"\n")
file(WRITE ${quillfen_wrong_way}/intro/boot_intro.h "#include \"platform/core/text.h\"\n")
add_test(NAME cmake_include_direction_refuses_an_upward_include
  COMMAND ${CMAKE_COMMAND} -DQUILLFEN_SOURCE_DIR=${quillfen_wrong_way}
    -P ${CMAKE_CURRENT_LIST_DIR}/include_direction.cmake)
set_tests_properties(cmake_include_direction_refuses_an_upward_include PROPERTIES
  PASS_REGULAR_EXPRESSION "platform/content/content_system.h \\(platform/content\\) -> boot/boot_loader.h \\(boot\\)"
  FAIL_REGULAR_EXPRESSION "boot/boot_loader.h \\(boot\\) -> intro")
