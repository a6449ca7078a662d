# Fails when the shipped program carries the test backend: none of its symbols
# may be linked into it. Run as cmake -DNM=... -DPROGRAM=... -P this file.
# -DPATTERN=... -DWHAT=... look for other symbols instead (a regular
# expression matched against the lines of nm -C, defined or not).
if(NOT DEFINED PATTERN)
  set(PATTERN "testbackend::")
  set(WHAT "the test backend")
endif()
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^\n]*(${PATTERN})[^\n]*" found "${symbols}")
list(LENGTH found count)
if(count GREATER 0)
  list(GET found 0 first)
  message(FATAL_ERROR "${PROGRAM} holds ${count} symbols of ${WHAT}, e.g. ${first}")
endif()
string(LENGTH "${symbols}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "${NM} listed no symbols of ${PROGRAM}")
endif()
message(STATUS "no ${WHAT} in ${PROGRAM}")
