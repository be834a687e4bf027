# The Windows console as a folder that runs by itself: `cmake --install <build> --prefix <folder>`
# puts VarloConsole.exe there with the Qt DLLs it links, the MinGW runtime DLLs they share
# (libstdc++, libgcc_s, winpthread, which the kit keeps beside Qt6Core.dll), the windows platform
# plugin and the Windows style. The NSIS installer (packaging/windows/VarloConsole.nsi) packs
# that folder.
install(TARGETS VarloConsole RUNTIME DESTINATION .)
install(FILES
  $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
  DESTINATION .)
get_target_property(varlo_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(varlo_qt_bin ${varlo_qt_core_dll} DIRECTORY)
# GCC's runtime for 64-bit Windows unwinds with the system's SEH tables, the one for 32-bit Windows
# with DWARF-2 tables: the DLL's name says which.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(varlo_gcc_runtime libgcc_s_seh-1.dll)
else()
  set(varlo_gcc_runtime libgcc_s_dw2-1.dll)
endif()
foreach(runtime libstdc++-6.dll ${varlo_gcc_runtime} libwinpthread-1.dll)
  if(NOT EXISTS ${varlo_qt_bin}/${runtime})
    message(FATAL_ERROR "${runtime} is not beside ${varlo_qt_core_dll}")
  endif()
  install(FILES ${varlo_qt_bin}/${runtime} DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
