# The checked builds beside the default one: clang with the sanitizers, the thread checker, and the
# coverage instrumentation the fuzz targets need. Included by the top-level CMakeLists.txt after its
# sanitizer option and before any target is made, so that every flag here reaches every target.

option(QUILLFEN_TSAN "Build with ThreadSanitizer (instead of QUILLFEN_SANITIZE)" OFF)
option(QUILLFEN_BUILD_FUZZ "Build the libFuzzer targets under fuzz/ (clang only)" OFF)

if(QUILLFEN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang 14 cannot emit UndefinedBehaviorSanitizer's function-type check in a coroutine function
  # that sits in a section of its own (the fuzzer's coverage instrumentation and -ffunction-sections
  # both put it there): the back end stops with "Cannot represent a difference across sections".
  # The routines are coroutines throughout, so that one check is left out; every other check of
  # `undefined` stays on.
  add_compile_options(-fno-sanitize=function)
endif()

if(QUILLFEN_TSAN)
  if(QUILLFEN_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: set one of "
                        "QUILLFEN_TSAN and QUILLFEN_SANITIZE")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(QUILLFEN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang's libFuzzer: configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage feedback for everything the targets reach, the library included; only the fuzz
  # targets themselves link libFuzzer's driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
