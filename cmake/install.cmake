# Install rules and the package configuration, so that a game's build can use an installed tree:
#   find_package(quillfen-boot CONFIG REQUIRED)
#   target_link_libraries(game PRIVATE quillfen::boot)
# Headers keep their folders (#include "patch/patch_runtime.h"); test-only headers (*_testing.h) are
# not installed, nor the screen picture's, which is built for the project's own tools and tests only.
include(CMakePackageConfigHelpers)

set(QUILLFEN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quillfen-boot)

install(TARGETS quillfen-boot EXPORT quillfen-boot-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillfen-boot)
foreach(folder platform patch boot intro)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${folder})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillfen-boot
      FILES_MATCHING PATTERN "*.h" PATTERN "*_testing.h" EXCLUDE PATTERN "screen_picture.h" EXCLUDE)
  endif()
endforeach()

install(EXPORT quillfen-boot-targets NAMESPACE quillfen:: FILE quillfen-boot-targets.cmake
  DESTINATION ${QUILLFEN_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quillfen-boot-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quillfen-boot-config.cmake
  INSTALL_DESTINATION ${QUILLFEN_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quillfen-boot-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillfen-boot-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/quillfen-boot-config-version.cmake
  DESTINATION ${QUILLFEN_PACKAGE_DIR})
