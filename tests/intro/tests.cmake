# The intro tests work their expected values out from the time line's formulas in 32-bit float, in
# the order the formulas are written: like the intro's own units, without fused multiply-adds.
file(GLOB quillfen_intro_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
set_source_files_properties(${quillfen_intro_tests} PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

# The contact-sheet tool draws a short sheet, so that it keeps working as the intro and the screen
# picture change.
add_test(NAME IntroSheetTool
  COMMAND quillfen-intro-sheet --out ${CMAKE_CURRENT_BINARY_DIR}/intro_sheet_check.png --size 360x772
          --times 0.25,1.05,2.2,3.3)

# On a real boot scene: the sample game's, which names every boot layer type beside the intro.
add_test(NAME IntroSheetOnTheSampleBootScene
  COMMAND quillfen-intro-sheet --out ${CMAKE_CURRENT_BINARY_DIR}/intro_sheet_sample.png --size 360x772
          --times 0.25,1.05,2.2,3.3 --scene ${QUILLFEN_SAMPLE_CONTENT_DIR} scenes/BootScene.json)
# --help is the usage on standard output with exit 0; a list of times it cannot read is a bad
# command line (exit 2), not an abort.
add_test(NAME IntroSheetHelp
  COMMAND sh -c "out=$(\"$0\" --help) && case \"$out\" in 'usage: quillfen-intro-sheet --out'*) ;; *) exit 1 ;; esac"
          $<TARGET_FILE:quillfen-intro-sheet>)
add_test(NAME IntroSheetRefusesUnreadableTimes
  COMMAND sh -c "\"$0\" --out unused.png --times 1,x; test $? -eq 2" $<TARGET_FILE:quillfen-intro-sheet>)
# Started through a shell, which a cross build's emulator does not reach.
set_tests_properties(IntroSheetHelp IntroSheetRefusesUnreadableTimes PROPERTIES LABELS programs)
