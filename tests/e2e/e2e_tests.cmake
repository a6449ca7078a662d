# The end-to-end scripts as tests: each test_*.py given is one test, PREFIX.NAME,
# run by /usr/bin/python3 in a working directory of its own under the build
# tree (where a failing run keeps its screenshots), with the labels, the
# environment and any further properties given.
find_program(E2E_PYTHON /usr/bin/python3 NO_DEFAULT_PATH)
if(NOT E2E_PYTHON)
  set(E2E_PYTHON python3)
endif()

function(vantorel_e2e_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "PREFIX;LABELS;ENVIRONMENT" "SCRIPTS;PROPERTIES")
  foreach(script ${arg_SCRIPTS})
    get_filename_component(name ${script} NAME_WE)
    set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${arg_PREFIX}.${name})
    file(MAKE_DIRECTORY ${workdir})
    add_test(NAME ${arg_PREFIX}.${name} COMMAND ${E2E_PYTHON} ${script} WORKING_DIRECTORY ${workdir})
    set_tests_properties(${arg_PREFIX}.${name} PROPERTIES
      LABELS "${arg_LABELS}" TIMEOUT 300 ENVIRONMENT "${arg_ENVIRONMENT}" ${arg_PROPERTIES})
  endforeach()
endfunction()
