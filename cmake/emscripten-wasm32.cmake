# Building for the web with Debian's emscripten: its own platform file, then
# what its Debian package needs on top. Threads everywhere: the intro's main
# loop runs in a worker (PROXY_TO_PTHREAD, app/CMakeLists.txt) and the music's
# streaming thread is a real one, so every object is built with -pthread.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# And 128-bit SIMD, which every browser with shared memory runs: the
# mixer's simd128 kernels.
set(CMAKE_C_FLAGS_INIT "-pthread -msimd128")
set(CMAKE_CXX_FLAGS_INIT "-pthread -msimd128")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-pthread")

# Debian's node (18 and later) has a fetch of its own that the loader of
# emscripten 3.1.6 mistakes for a browser's: it then fails to read the .wasm
# from disk. Without the flag, configure checks run through try_run read
# sizeof(size_t) as 9, and no test program starts.
find_program(VANTOREL_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOREL_NODE};--no-experimental-fetch)

# The optimiser of the link step requires acorn, which Debian ships as
# node-acorn outside node's default search path.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# Libraries built for the web (libjpeg-turbo, GoogleTest) live in a prefix of
# their own that scripts/build-web makes.
set(VANTOREL_WEB_PREFIX "" CACHE PATH "Where the web builds of libjpeg-turbo and GoogleTest are")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTOREL_WEB_PREFIX)
if(VANTOREL_WEB_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VANTOREL_WEB_PREFIX})
endif()
