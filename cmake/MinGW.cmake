# Cross builds for Windows with Debian's MinGW-w64 compilers, the -posix variants (their C++
# library has std::thread and std::mutex). Included by the toolchain file of each target,
# which names VARLO_MINGW_TRIPLET, the processor and Wine's loader for it first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VARLO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARLO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARLO_MINGW_TRIPLET}-windres)

# A Qt kit for the same target joins with -DCMAKE_FIND_ROOT_PATH=<kit> -DCMAKE_PREFIX_PATH=<kit>.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VARLO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run under Wine, and only when ctest runs them: the build needs no Wine. Each target
# names its own loader (Debian keeps both in /usr/lib/wine) rather than the `wine` script: once the
# 32-bit Wine is installed, that script starts every program with the 32-bit loader, which hands a
# 64-bit program on to run detached, so its exit code would be lost.
# Looked for at each configure, not cached: the 32-bit loader comes with a later installation.
find_program(VARLO_WINE_LOADER ${VARLO_WINE_LOADER_NAME} HINTS /usr/lib/wine NO_CACHE)
if(VARLO_WINE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARLO_WINE_LOADER})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
