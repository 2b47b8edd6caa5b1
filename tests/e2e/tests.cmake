# The stories across app starts: each start is a child process of the real runner on the story's
# data folder, the local patch service is a child process too, and the sample game is what boots. A
# story publishes its patches at test time with the development key: the sample's, and builds of the
# sample game of the stories' own (modules/).
include(${PROJECT_SOURCE_DIR}/sdk/quillfen_modules.cmake)

quillfen_add_module(e2e-fickle-game ${CMAKE_CURRENT_LIST_DIR}/modules/fickle_game.cpp)
set_target_properties(e2e-fickle-game PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/e2e-modules)

file(GLOB e2e_story_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(source ${e2e_story_sources})
  get_filename_component(name ${source} NAME_WE)
  set(target e2e_${name})
  target_compile_definitions(${target} PRIVATE
    QUILLFEN_BOOT_RUN="$<TARGET_FILE:quillfen-boot-run>"
    QUILLFEN_PATCH_SERVICE="$<TARGET_FILE:quillfen-patch-service>"
    QUILLFEN_PUBLISH_PATCH="$<TARGET_FILE:quillfen-publish-patch>"
    QUILLFEN_FICKLE_GAME="$<TARGET_FILE:e2e-fickle-game>"
    QUILLFEN_SAMPLE_CONTENT="${QUILLFEN_SAMPLE_CONTENT_DIR}"
    QUILLFEN_SAMPLE_PUBLISHED="${QUILLFEN_SAMPLE_PUBLISHED_DIR}"
    QUILLFEN_SAMPLE_SIGNING_KEY="${PROJECT_SOURCE_DIR}/examples/keys/dev_signing_key.pem"
    QUILLFEN_SAMPLE_VERSION_CODE=${QUILLFEN_SAMPLE_VERSION_CODE}
    QUILLFEN_SAMPLE_PATCHES=$<BOOL:${QUILLFEN_SAMPLE_PATCHES}>)
  add_dependencies(${target} quillfen-boot-run quillfen-patch-service quillfen-publish-patch
    e2e-fickle-game quillfen-sample-base)
  if(QUILLFEN_SAMPLE_PATCHES)
    add_dependencies(${target} quillfen-sample-patches)
  endif()
endforeach()
