# 64-bit Windows; its tests run under Debian's 64-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VARLO_MINGW_TRIPLET x86_64-w64-mingw32)
set(VARLO_WINE_LOADER_NAME wine64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
