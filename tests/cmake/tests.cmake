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
