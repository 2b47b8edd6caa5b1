# The crash test starts its children from its own binary; in a cross build that binary runs only
# under the build's emulator, so the children are started through it too.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  target_compile_definitions(patch_update_check_crash_test PRIVATE
    "QUILLFEN_TEST_EMULATOR=\"${CMAKE_CROSSCOMPILING_EMULATOR}\"")
endif()
