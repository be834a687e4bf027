# Cross builds for Windows with Debian's MinGW-w64 compilers, the -posix variants (their C++
# library has std::thread and std::mutex). Included by the toolchain file of each target,
# which names VARLO_MINGW_TRIPLET and the processor first.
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

# The tests run under Wine, and only when ctest runs them: the build needs no Wine.
find_program(VARLO_WINE wine)
if(VARLO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARLO_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
