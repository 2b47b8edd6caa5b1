# The intro's contact sheet (README, development notes): the boot intro posed at a row of times and
# drawn with the screen picture onto one PNG. It shares the intro tests' scene (tests/intro).
add_executable(quillfen-intro-sheet ${CMAKE_CURRENT_LIST_DIR}/intro_sheet.cpp)
target_include_directories(quillfen-intro-sheet PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quillfen-intro-sheet PRIVATE quillfen-screen-picture PkgConfig::CAIRO)
