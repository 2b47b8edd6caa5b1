# What the configure-run tests share (included by *_guard_test.cmake, run as cmake -P scripts with
# QUILLFEN_SOURCE_DIR, QUILLFEN_WORK_DIR, QUILLFEN_GENERATOR, QUILLFEN_MAKE_PROGRAM and
# QUILLFEN_CXX_COMPILER): a work folder of the run's own, a failure count, and one configure of the
# whole project with chosen settings.

# A folder of this run's own inside the work folder, so that two runs side by side (the copies of a
# stress loop) never configure into each other's folders.
file(MAKE_DIRECTORY "${QUILLFEN_WORK_DIR}")
execute_process(
  COMMAND mktemp -d "${QUILLFEN_WORK_DIR}/run-XXXXXX"
  OUTPUT_VARIABLE run_dir
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR NOT IS_DIRECTORY "${run_dir}")
  message(FATAL_ERROR "no folder of its own could be made in ${QUILLFEN_WORK_DIR}")
endif()
set(QUILLFEN_WORK_DIR "${run_dir}")

set(failures 0)
function(fail text)
  message(SEND_ERROR "${case}: ${text}")
  math(EXPR counted "${failures} + 1")
  set(failures ${counted} PARENT_SCOPE)
endfunction()

# Configures the library alone into a fresh folder of the work folder with the given -D settings;
# sets `result`, `output` (standard output and error together, with every run of white space made
# one blank, since CMake wraps the lines of its messages) and `dir`.
function(configure_project case)
  set(dir "${QUILLFEN_WORK_DIR}/${case}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${QUILLFEN_SOURCE_DIR}" -B "${dir}" -G "${QUILLFEN_GENERATOR}"
      "-DCMAKE_MAKE_PROGRAM=${QUILLFEN_MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${QUILLFEN_CXX_COMPILER}"
      -DQUILLFEN_BUILD_TESTS=OFF -DQUILLFEN_BUILD_BENCH=OFF -DQUILLFEN_BUILD_TOOLS=OFF ${ARGN}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  set(dir "${dir}" PARENT_SCOPE)
endfunction()
