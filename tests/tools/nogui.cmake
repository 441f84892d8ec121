# cmake -P script behind the orvelstorenogui test: the store tool, a program
# without windows, must not load a GUI, GL, X11 or font library, directly or
# through the libraries it links; nor the MIME seam with GMime and the GLib
# object, GIO and GPGME stack behind it, which only the module reading
# subjects loads, when asked. ldd lists the whole closure of the loader.
# -DPROGRAM=<binary> -DLDD=<ldd>
execute_process(COMMAND "${LDD}" "${PROGRAM}"
  RESULT_VARIABLE result OUTPUT_VARIABLE loaded ERROR_VARIABLE loaded)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${LDD} ${PROGRAM} failed (${result}):\n${loaded}")
endif()
if(NOT loaded MATCHES "libQt5Core")
  message(FATAL_ERROR "${LDD} listed no QtCore for ${PROGRAM}; cannot judge:\n${loaded}")
endif()
# Qt D-Bus is allowed: it stands on QtCore and libdbus alone, and the storage
# seam needs the session bus to run and watch its agents.
set(gui_libraries
  libOrvelVellumDesktopWidgets libQt5Gui libQt5Widgets
  libGL libGLX libEGL libOpenGL libGLdispatch
  libX11 libxcb libXau libXdmcp libxkbcommon
  libfreetype libfontconfig libharfbuzz libgraphite2 libpng
  libOrvelVellumMime libgmime-3\\.0 libgobject-2\\.0 libgio-2\\.0 libgmodule-2\\.0 libgpgme libassuan)
set(found "")
foreach(library IN LISTS gui_libraries)
  if(loaded MATCHES "(^|[ \t\n/])${library}\\.so")
    list(APPEND found ${library})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${PROGRAM} loads ${found}:\n${loaded}")
endif()
