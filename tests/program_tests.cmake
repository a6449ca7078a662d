# Where every start of a test program is costly (under Wine, under node),
# each program is one ctest entry instead of one per test case as GoogleTest's
# own discovery makes them: vantorel_program_test stands in for
# gtest_discover_tests. Sources named in VANTOREL_LEFT_OUT_SOURCES are taken
# out of the program, and the cases in VANTOREL_LEFT_OUT_CASES_<target> are
# filtered out of its run.
function(vantorel_program_test target)
  cmake_parse_arguments(arg "" "DISCOVERY_MODE" "PROPERTIES" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  set(kept "")
  foreach(source ${sources})
    get_filename_component(name ${source} NAME)
    if(NOT name IN_LIST VANTOREL_LEFT_OUT_SOURCES)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  set(arguments "")
  if(DEFINED VANTOREL_LEFT_OUT_CASES_${target})
    list(JOIN VANTOREL_LEFT_OUT_CASES_${target} ":" cases)
    set(arguments "--gtest_filter=-${cases}")
  endif()
  add_test(NAME ${target} COMMAND ${target} ${arguments})
  set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
endfunction()
