# Checks that the library's folders depend only downwards:
#   platform/core < platform/system < platform/engine < platform/content < patch < boot, intro
# A file may include a header of its own folder or of a folder below it; boot may include intro (the
# boot driver drives the intro), not the other way round. No library file includes tests/ or tools/.
# The one arrow that crosses on purpose: the patch runtime asks the boot layer's app restart to
# restart the app (PatchRuntime::RestartToApply), listed below as the exception it is.
#
#   cmake -DQUILLFEN_SOURCE_DIR=<tree> -P include_direction.cmake
# Exits non-zero and names every wrong-way include.

cmake_minimum_required(VERSION 3.25)

set(ranks platform/core 0 platform/system 1 platform/engine 2 platform/content 3 patch 4 boot 5 intro 5)
set(exceptions "patch/patch_runtime.cpp -> boot/app_restart.h")

# The rank of a repository path, or -1 for a path outside the library (sdk/, the standard library...).
function(folder_rank path out_rank out_folder)
  set(rank -1)
  set(folder "")
  list(LENGTH ranks count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    list(GET ranks ${i} candidate)
    if(path MATCHES "^${candidate}/")
      math(EXPR next "${i} + 1")
      list(GET ranks ${next} rank)
      set(folder ${candidate})
      break()
    endif()
  endforeach()
  set(${out_rank} ${rank} PARENT_SCOPE)
  set(${out_folder} "${folder}" PARENT_SCOPE)
endfunction()

if(NOT QUILLFEN_SOURCE_DIR)
  message(FATAL_ERROR "set QUILLFEN_SOURCE_DIR to the tree to check")
endif()
file(GLOB_RECURSE sources RELATIVE ${QUILLFEN_SOURCE_DIR}
  ${QUILLFEN_SOURCE_DIR}/platform/*.h ${QUILLFEN_SOURCE_DIR}/platform/*.cpp
  ${QUILLFEN_SOURCE_DIR}/patch/*.h ${QUILLFEN_SOURCE_DIR}/patch/*.cpp
  ${QUILLFEN_SOURCE_DIR}/boot/*.h ${QUILLFEN_SOURCE_DIR}/boot/*.cpp
  ${QUILLFEN_SOURCE_DIR}/intro/*.h ${QUILLFEN_SOURCE_DIR}/intro/*.cpp)

set(wrong "")
set(checked 0)
foreach(source ${sources})
  folder_rank(${source} own_rank own_folder)
  if(own_rank EQUAL -1)
    string(APPEND wrong "  ${source}: not inside one of the library's folders\n")
    continue()
  endif()
  file(STRINGS ${QUILLFEN_SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    math(EXPR checked "${checked} + 1")
    if(included MATCHES "^(tests|tools)/")
      string(APPEND wrong "  ${source} -> ${included}: the library never uses test or tool code\n")
      continue()
    endif()
    folder_rank(${included} their_rank their_folder)
    if(their_rank EQUAL -1 OR their_folder STREQUAL own_folder)
      continue()
    endif()
    if(their_rank LESS own_rank OR (own_folder STREQUAL "boot" AND their_folder STREQUAL "intro"))
      continue()
    endif()
    if("${source} -> ${included}" IN_LIST exceptions)
      continue()
    endif()
    string(APPEND wrong "  ${source} (${own_folder}) -> ${included} (${their_folder})\n")
  endforeach()
endforeach()

if(wrong)
  message(FATAL_ERROR "includes against the folders' direction "
    "(platform/core < system < engine < content < patch < boot, intro):\n${wrong}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "no includes found under ${QUILLFEN_SOURCE_DIR}: wrong tree?")
endif()
message(STATUS "${checked} includes in the library's folders all point downwards")
