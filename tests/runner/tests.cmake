# The runner is tested as a child process: the real quillfen-boot-run, and a runner built on the same
# library with one scene component of the tests' own (scripted_boot.cpp). Both sit in the tools'
# build folder, where the runner finds its Java classes.
add_executable(runner_scripted_host ${CMAKE_CURRENT_LIST_DIR}/scripted_boot.cpp)
target_link_libraries(runner_scripted_host PRIVATE quillfen-runner)
set_target_properties(runner_scripted_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_dependencies(runner_scripted_host quillfen-runner-java)

target_compile_definitions(runner_runner_test PRIVATE
  QUILLFEN_BOOT_RUN="$<TARGET_FILE:quillfen-boot-run>"
  QUILLFEN_SCRIPTED_RUNNER="$<TARGET_FILE:runner_scripted_host>")
add_dependencies(runner_runner_test quillfen-boot-run runner_scripted_host)

# The sample game's boots: its content and published patches as the build made them.
target_compile_definitions(runner_sample_boot_test PRIVATE
  QUILLFEN_BOOT_RUN="$<TARGET_FILE:quillfen-boot-run>"
  QUILLFEN_PATCH_SERVICE="$<TARGET_FILE:quillfen-patch-service>"
  QUILLFEN_SAMPLE_CONTENT="${QUILLFEN_SAMPLE_CONTENT_DIR}"
  QUILLFEN_SAMPLE_PUBLISHED="${QUILLFEN_SAMPLE_PUBLISHED_DIR}"
  QUILLFEN_SAMPLE_PATCHES=$<BOOL:${QUILLFEN_SAMPLE_PATCHES}>)
add_dependencies(runner_sample_boot_test quillfen-boot-run quillfen-patch-service quillfen-sample-base)
if(QUILLFEN_SAMPLE_PATCHES)
  add_dependencies(runner_sample_boot_test quillfen-sample-patches)
endif()
