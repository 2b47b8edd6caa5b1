# cmake -DNM=<nm> -DLIBRARY=<archive> -P no_test_code.cmake: fails when the archive defines or uses a
# symbol of the Testing namespace.
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*Quillfen::Boot::Testing::[^\n]*" found "${symbols}")
if(found)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "The library holds test-only code:\n${lines}")
endif()
