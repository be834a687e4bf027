# 32-bit Windows, the tool's own target; its tests run under Debian's 32-bit Wine (wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VARLO_MINGW_TRIPLET i686-w64-mingw32)
set(VARLO_WINE_LOADER_NAME wine)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
