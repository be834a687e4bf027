# 32-bit Windows, the tool's own target; built here, its tests need a 32-bit Wine to run.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VARLO_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
