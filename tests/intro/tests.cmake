# The intro tests work their expected values out from the time line's formulas in 32-bit float, in
# the order the formulas are written: like the intro's own units, without fused multiply-adds.
file(GLOB quillfen_intro_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
set_source_files_properties(${quillfen_intro_tests} PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
