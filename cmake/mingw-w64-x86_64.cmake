# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64-posix).
# Everything is linked statically, so bandjet.dll and the test programs need no MinGW runtime
# DLL; ctest runs every test program under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_bj_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_bj_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_bj_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_bj_triple}-windres)
set(CMAKE_AR ${_bj_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_bj_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${_bj_triple}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_bj_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLLs at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Test discovery runs the programs, so it waits for ctest, when the Wine server is up.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
