# Install rules and the package configuration, so that a game's build can use an installed tree:
#   find_package(quillfen-boot CONFIG REQUIRED)
#   target_link_libraries(game PRIVATE quillfen::boot)
#   quillfen_add_module(...) / quillfen_module_host(...)   (the module kit, sdk/quillfen_modules.cmake)
# Headers keep their folders (#include "patch/patch_runtime.h"); test-only headers (*_testing.h) are
# not installed, nor the screen picture's, which is built for the project's own tools and tests only.
# The module kit's header goes to <include>/quillfen-boot/sdk, where modules include it as
# "quillfen/module.h".
include(CMakePackageConfigHelpers)

set(QUILLFEN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quillfen-boot)
set(QUILLFEN_SDK_INSTALL_DIR ${CMAKE_INSTALL_INCLUDEDIR}/quillfen-boot/sdk)

# A sanitized library makes every program of the game that links it need the sanitizer runtime
# (its link options travel with the package). Installing one stays possible, since the project's own
# consumer test installs its sanitized test build, but it is said at install time.
if(QUILLFEN_SANITIZE)
  install(CODE [[message(WARNING "This build has QUILLFEN_SANITIZE on: the installed boot layer makes every program that links it link the sanitizer runtime. Install a game's copy from a Release build (-DCMAKE_BUILD_TYPE=Release, without QUILLFEN_SANITIZE).")]])
endif()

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

install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/quillfen DESTINATION ${QUILLFEN_SDK_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT quillfen-boot-targets NAMESPACE quillfen:: FILE quillfen-boot-targets.cmake
  DESTINATION ${QUILLFEN_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quillfen-boot-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quillfen-boot-config.cmake
  INSTALL_DESTINATION ${QUILLFEN_PACKAGE_DIR}
  PATH_VARS QUILLFEN_SDK_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quillfen-boot-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillfen-boot-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/quillfen-boot-config-version.cmake
  ${PROJECT_SOURCE_DIR}/sdk/quillfen_modules.cmake
  DESTINATION ${QUILLFEN_PACKAGE_DIR})
