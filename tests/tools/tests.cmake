# The tools' tests use the tools' library in-process; the service's test also starts the service's
# executable as a child process, as a runner does.
target_link_libraries(tools_patch_publisher_test PRIVATE quillfen-tools)
target_link_libraries(tools_patch_service_test PRIVATE quillfen-tools)
target_compile_definitions(tools_patch_service_test PRIVATE
  QUILLFEN_PATCH_SERVICE="$<TARGET_FILE:quillfen-patch-service>")
add_dependencies(tools_patch_service_test quillfen-patch-service)
