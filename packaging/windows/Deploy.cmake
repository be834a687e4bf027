# The Windows console as a folder that runs by itself: `cmake --install <build> --prefix <folder>`
# puts VarloConsole.exe there with the Qt DLLs it links, the MinGW runtime DLLs they share
# (libstdc++, libgcc_s, winpthread), the windows platform plugin and the Windows style. The NSIS
# installer (packaging/windows/VarloConsole.nsi) packs that folder.
install(TARGETS VarloConsole RUNTIME DESTINATION .)
install(FILES
  $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
  DESTINATION .)
# GCC's runtime for 64-bit Windows unwinds with the system's SEH tables, the one for 32-bit Windows
# with DWARF-2 tables: the DLL's name says which.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(varlo_gcc_runtime libgcc_s_seh-1.dll)
else()
  set(varlo_gcc_runtime libgcc_s_dw2-1.dll)
endif()
# The runtime is the compiler's, which may be newer than the one the kit's DLLs were built with: a
# newer runtime serves them too, while code of a newer compiler calls what an older one lacks.
# It is stripped as the kit's DLLs are.
foreach(runtime libstdc++-6.dll ${varlo_gcc_runtime} libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
    OUTPUT_VARIABLE varlo_runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${varlo_runtime_dll}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${runtime}")
  endif()
  install(FILES ${varlo_runtime_dll} DESTINATION .)
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${runtime}\" COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
