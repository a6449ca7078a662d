# The unit tests of the web build run under node, through
# CMAKE_CROSSCOMPILING_EMULATOR (cmake/emscripten-wasm32.cmake). Each test
# program reads and writes the real files (NODERAWFS: the golden traces, the
# module, scratch directories) and runs its main in a worker, so that a test
# may wait for a thread it starts. Every start of node costs a good part of a
# second, so each test program is one ctest entry, as under Wine
# (tests/program_tests.cmake). Tests that need SDL, a forked process or POSIX
# signals are the Linux build's.
add_link_options(${VANTOREL_NODE_PROGRAM_OPTIONS})

set(VANTOREL_LEFT_OUT_SOURCES real_backend_test.cpp xmrender_test.cpp signals_test.cpp)
set(VANTOREL_TEST_DIRS_LEFT_OUT long)
# Cases of the Linux device (SDL's dummy and disk drivers), those that read
# standard error back through GoogleTest's capture, which redirects
# descriptor 2: emscripten's standard error writes past it, and those of the
# kernel's own rules, which emscripten's files do not keep: a directory's
# descriptor that follows the directory when its name is moved, and locks.
set(VANTOREL_LEFT_OUT_CASES_test_platform
    RealWaveOut.*
    FilesTest.FilesInAPrivateDirectoryFollowTheDirectoryNotItsName
    FilesTest.PrivateDirectoriesOfRunsThatAreGoneAreRemovedAndOnlyThose
    WindowTest.MessageBoxesAreRecordedAndAlsoWrittenToStandardError)
set(VANTOREL_LEFT_OUT_CASES_test_display
    ImageLoading/BrokenJpeg.FailsTheLoadWithoutEndingTheProcess/*)

include(${CMAKE_CURRENT_LIST_DIR}/../program_tests.cmake)
function(gtest_discover_tests target)
  vantorel_program_test(${target} ${ARGN})
  set_tests_properties(${target} PROPERTIES TIMEOUT 900)
endfunction()
