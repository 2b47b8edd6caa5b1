# The sample game's tests host its hot code module (they export the boot layer to it), read the content
# and patches the build made under examples/, and start the local patch service as a runner does.
include(${PROJECT_SOURCE_DIR}/sdk/quillfen_modules.cmake)

foreach(host examples_sample_content_test examples_sample_patches_test)
  quillfen_module_host(${host})
  target_compile_definitions(${host} PRIVATE
    QUILLFEN_SAMPLE_CONTENT="${QUILLFEN_SAMPLE_CONTENT_DIR}"
    QUILLFEN_SAMPLE_PUBLISHED="${QUILLFEN_SAMPLE_PUBLISHED_DIR}"
    QUILLFEN_SAMPLE_VERSION_CODE=${QUILLFEN_SAMPLE_VERSION_CODE}
    QUILLFEN_SAMPLE_PATCHES=$<BOOL:${QUILLFEN_SAMPLE_PATCHES}>
    QUILLFEN_PATCH_SERVICE="$<TARGET_FILE:quillfen-patch-service>")
  add_dependencies(${host} quillfen-sample-base quillfen-patch-service)
  if(QUILLFEN_SAMPLE_PATCHES)
    add_dependencies(${host} quillfen-sample-patches)
  endif()
endforeach()
