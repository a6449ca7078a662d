# The unit tests of the Windows build run under Wine, through
# CMAKE_CROSSCOMPILING_EMULATOR. Every start of a Windows program costs Wine
# a good part of a second, so each test executable is one ctest entry, not
# one per test case as on Linux (tests/program_tests.cmake). Tests that need a real device or POSIX itself are left
# out here, by source file or by test case.
set(VANTOREL_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(VANTOREL_WINE_TEMPLATE ${VANTOREL_WINE_DIR}/template)
set(VANTOREL_WINE_UNIT_PREFIX ${VANTOREL_WINE_DIR}/unit)
set(wine_prefix_script ${CMAKE_CURRENT_LIST_DIR}/wine-prefix)

# One prefix for the unit tests, its wineserver and services started first,
# detached from ctest's pipes, and ended after the last test.
add_test(NAME windows.wine_start COMMAND ${wine_prefix_script} start ${VANTOREL_WINE_TEMPLATE}
                                         ${VANTOREL_WINE_UNIT_PREFIX})
set_tests_properties(windows.wine_start PROPERTIES FIXTURES_SETUP wine LABELS windows TIMEOUT 300)
add_test(NAME windows.wine_stop COMMAND ${wine_prefix_script} stop ${VANTOREL_WINE_UNIT_PREFIX})
set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)

# The real backends' own tests: SDL's (Linux) and the tool run through fork;
# and POSIX signals.
set(VANTOREL_LEFT_OUT_SOURCES real_backend_test.cpp xmrender_test.cpp signals_test.cpp)
# Cases that test POSIX itself: file modes, TMPDIR, and symbolic links, which
# Wine cannot make.
set(VANTOREL_LEFT_OUT_CASES_test_platform
    FilesTest.PrivateDirectoriesAreFreshAndOnlyOurs
    FilesTest.CreatedFilesHoldWhatWasWrittenWithMode0600
    FilesTest.TheDefaultTemporaryPathIsTmpdirOrTmp
    FilesTest.CreatingNeverGoesThroughALinkOrOverAnExistingNameWhenExclusive
    FilesTest.FilesInAPrivateDirectoryFollowTheDirectoryNotItsName
    FilesTest.PrivateDirectoriesOfRunsThatAreGoneAreRemovedAndOnlyThose
    RealWaveOut.*)
set(VANTOREL_LEFT_OUT_CASES_test_display
    ImageLoading.TempImagesAreTheResourcesBytesInPrivateFiles
    ImageLoading.WriteNeverGoesThroughWhatStandsAtTheName)

# M_PI and the POSIX scratch calls for every test source, and no long runs:
# those are the Linux build's.
add_compile_definitions(_USE_MATH_DEFINES)
add_compile_options(-include ${CMAKE_SOURCE_DIR}/tests/windows/posix_compat.h)
set(VANTOREL_TEST_DIRS_LEFT_OUT long)

include(${CMAKE_CURRENT_LIST_DIR}/../program_tests.cmake)
function(gtest_discover_tests target)
  vantorel_program_test(${target} ${ARGN})
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine)
  set_property(TEST ${target} APPEND PROPERTY ENVIRONMENT
               "WINEPREFIX=${VANTOREL_WINE_UNIT_PREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
endfunction()
