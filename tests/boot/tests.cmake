# The Java bridge and the app restart are tested on a real JVM from the JDK the top-level build found,
# with small Java classes of our own compiled by that JDK's javac. The JVM tests have an executable of
# their own (one JVM per process), run once per class path: the full one, three that each lack a
# piece of the Java side, and one that reaches the app's classes through a class loader only.
get_filename_component(quillfen_jdk_root "${JAVA_INCLUDE_PATH}" DIRECTORY)
find_program(QUILLFEN_TEST_JAVAC javac HINTS "${quillfen_jdk_root}/bin" NO_DEFAULT_PATH REQUIRED)

set(quillfen_java_sources ${CMAKE_CURRENT_LIST_DIR}/java)
set(quillfen_java_classes ${CMAKE_CURRENT_BINARY_DIR}/boot/java-classes)
set(quillfen_java_stamps)

# Compiles tests/boot/java/<set> into its own class folder, against the class folders of `uses`.
function(quillfen_java_set set)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${quillfen_java_sources}/${set}/*.java)
  set(path)
  set(depends)
  foreach(used ${arg_USES})
    list(APPEND path ${quillfen_java_classes}/${used})
    list(APPEND depends ${quillfen_java_classes}/${used}.stamp)
  endforeach()
  list(JOIN path ":" class_path)
  set(out ${quillfen_java_classes}/${set})
  add_custom_command(
    OUTPUT ${out}.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}
    COMMAND ${QUILLFEN_TEST_JAVAC} -encoding UTF-8 -Xlint:all -Werror -d ${out} -cp "${class_path}" ${sources}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}.stamp
    DEPENDS ${sources} ${depends}
    COMMENT "Compiling the test Java classes: ${set}"
    VERBATIM)
  set(quillfen_java_stamps ${quillfen_java_stamps} ${out}.stamp PARENT_SCOPE)
endfunction()

quillfen_java_set(activity)
quillfen_java_set(player USES activity)
quillfen_java_set(player_without_field USES activity)
quillfen_java_set(restarter USES activity)
quillfen_java_set(probe)
quillfen_java_set(season USES activity)
add_custom_target(boot_java_classes DEPENDS ${quillfen_java_stamps})

add_executable(boot_jvm_tests
  ${CMAKE_CURRENT_LIST_DIR}/jvm_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/java_bridge_jvm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_restart_jvm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/culture_jvm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../intro/boot_season_art_jvm.cpp)
target_include_directories(boot_jvm_tests PRIVATE ${JNI_INCLUDE_DIRS})
target_link_libraries(boot_jvm_tests PRIVATE quillfen-test-support GTest::gtest ${JAVA_JVM_LIBRARY})
add_dependencies(boot_jvm_tests boot_java_classes)

# The JVM handles SIGSEGV itself (null checks, safepoints), so the sanitizer must leave that signal
# alone; its memory is not ours to check for leaks.
function(quillfen_jvm_test name filter)
  list(TRANSFORM ARGN PREPEND ${quillfen_java_classes}/ OUTPUT_VARIABLE folders)
  list(JOIN folders ":" class_path)
  add_test(NAME ${name} COMMAND boot_jvm_tests --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT
    "ASAN_OPTIONS=handle_segv=0:detect_leaks=0;QUILLFEN_TEST_CLASSPATH=${class_path}")
endfunction()

quillfen_jvm_test(boot_jvm_full "JavaBridgeTest.*:AppRestartJvm.*" activity player restarter probe)
# The culture through the bridge, as on Android, needs the JDK's own classes only.
quillfen_jvm_test(boot_jvm_culture "CultureThroughJava.*" probe)
quillfen_jvm_test(boot_jvm_without_restarter "AppRestartWithoutRestarterClass.*" activity player)
quillfen_jvm_test(boot_jvm_without_player "AppRestartWithoutPlayerClass.*" activity restarter)
quillfen_jvm_test(boot_jvm_without_activity_field "AppRestartWithoutActivityField.*"
  activity player_without_field restarter)
# The app's classes only through a class loader of the test's own, as on Android.
quillfen_jvm_test(boot_jvm_app_class_loader "AppRestartThroughTheAppClassLoader.*" activity probe)
set_property(TEST boot_jvm_app_class_loader APPEND PROPERTY ENVIRONMENT
  "QUILLFEN_TEST_APP_CLASSES=${quillfen_java_classes}/player:${quillfen_java_classes}/restarter")
# The seasonal art's launcher-alias query, with the test's own package manager and component name.
quillfen_jvm_test(boot_jvm_season "BootSeasonArtJvm.*" activity player season)
quillfen_jvm_test(boot_jvm_season_without_player "BootSeasonArtWithoutPlayerClass.*" activity season)
quillfen_jvm_test(boot_jvm_season_without_activity_field "BootSeasonArtWithoutActivityField.*"
  activity player_without_field season)

# The scene components' reference is checked against the registrations.
target_compile_definitions(boot_scene_components_doc_test PRIVATE
  QUILLFEN_SCENE_COMPONENTS_DOC="${PROJECT_SOURCE_DIR}/docs/scene-components.md")
