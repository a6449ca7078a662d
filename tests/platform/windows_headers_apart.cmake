# <windows.h> and the layer's own look-alike names never meet in one file:
# a source that includes the system's header includes none of the layer's
# headers that imitate it, directly or through another of the tree's headers.
# Run as cmake -DSOURCE_DIR=... -P this file.
cmake_minimum_required(VERSION 3.25)
set(look_alikes platform/clock.h platform/display.h platform/files.h platform/gdi.h platform/handles.h
    platform/resources.h platform/test_backend.h platform/thread.h platform/waveout.h platform/window.h
    platform/gdi_internal.h platform/surfaces_internal.h platform/waveout_internal.h platform/window_internal.h)

# The tree's headers a file reaches, itself included.
function(reached file out)
  set(seen "")
  set(queue ${file})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT EXISTS ${SOURCE_DIR}/${current})
      continue()
    endif()
    list(APPEND seen ${current})
    file(STRINGS ${SOURCE_DIR}/${current} lines REGEX "^#include \"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      list(APPEND queue ${header})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h
     ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h)
set(checked 0)
set(faults "")
foreach(source ${sources})
  file(STRINGS ${SOURCE_DIR}/${source} system REGEX "^#include <windows.h>")
  if(NOT system)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  reached(${source} headers)
  foreach(header ${headers})
    if(header IN_LIST look_alikes)
      list(APPEND faults "${source} reaches ${header}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "<windows.h> meets the layer's look-alike names:\n  ${text}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "no source includes <windows.h>: the check looks in the wrong place")
endif()
message(STATUS "${checked} sources include <windows.h>, none with the layer's look-alike names")
