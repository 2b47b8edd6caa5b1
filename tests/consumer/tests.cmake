# The library as a game's build gets it. Its test-only code (the signing-key override, the runtime
# resets) lives in header-only *_testing.h files and tests/support, so the shipped library must
# hold no symbol of the Testing namespace: a release binary with code that replaces the patch trust
# root would be a way around the patch signature.
add_test(NAME library_holds_no_test_code
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:quillfen-boot>
          -P ${CMAKE_CURRENT_LIST_DIR}/no_test_code.cmake)
