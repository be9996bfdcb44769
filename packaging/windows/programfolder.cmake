# The Windows program folder, as it runs where it is unpacked (what windeployqt would copy):
#
#   nemlor.exe, nemlor-sound.dll, nemlor-compare.dll
#   Qt6Core.dll ... Qt6Network.dll      the Qt libraries they load (Multimedia needs Network)
#   platforms/ styles/ imageformats/ multimedia/   Qt's plugins, beside the executable as Qt
#                                       looks for them there
#   libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll   the mingw runtime
#   the demo lessons, at their own paths (component demo)
foreach(module Core Gui Widgets Multimedia Network)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()
foreach(plugin platforms:QWindowsIntegrationPlugin styles:QWindowsVistaStylePlugin
    imageformats:QGifPlugin imageformats:QICOPlugin imageformats:QJpegPlugin
    multimedia:QWindowsMediaPlugin)
  string(REPLACE ":" ";" plugin ${plugin})
  list(GET plugin 0 folder)
  list(GET plugin 1 target)
  install(FILES $<TARGET_FILE:Qt6::${target}> DESTINATION ${folder})
endforeach()
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The compiler answers with the bare name when it has no such file.
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "the mingw runtime's ${dll} was not found")
  endif()
  install(FILES ${path} DESTINATION .)
endforeach()
