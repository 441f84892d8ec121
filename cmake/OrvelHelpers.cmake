# Small helpers shared by every folder of the build. They use only
# PROJECT_* and CMAKE_CURRENT_* paths, so that the project also builds as a
# subproject of another one.

# Consumers include every installed header with its folder,
# <OrvelVellumStorage/item.h>. The build tree offers the same form: each
# library's public headers are linked (not copied, so edits stay live) into
# <build>/include/<folder>/, beside the library's export header.
set(ORVEL_BUILD_INCLUDEDIR "${PROJECT_BINARY_DIR}/include")

# Only the include root is offered to consumers, never a library's source
# folders: a header file set adds its base directories to the interface, and
# a plain-name include that compiled in the build tree would fail installed.
function(_orvel_offer_include_root_only target)
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${ORVEL_BUILD_INCLUDEDIR}>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
endfunction()

# orvel_add_library(<target> EXPORT_BASE <NAME> INCLUDE_FOLDER <folder>)
# A shared library with version and SONAME, exported as OrvelVellum::<NAME>,
# with a generated export header <folder>/<lower name>_export.h. Its public
# headers (orvel_add_headers) install flat into include/<folder>/; several
# libraries may share one folder.
function(orvel_add_library target)
  cmake_parse_arguments(ARG "" "EXPORT_BASE;INCLUDE_FOLDER" "" ${ARGN})
  add_library(${target} SHARED)
  add_library(OrvelVellum::${ARG_EXPORT_BASE} ALIAS ${target})
  string(TOLOWER "${ARG_EXPORT_BASE}" _lower)
  set(_folder "${ORVEL_BUILD_INCLUDEDIR}/${ARG_INCLUDE_FOLDER}")
  generate_export_header(${target}
    BASE_NAME ${ARG_EXPORT_BASE}
    EXPORT_FILE_NAME "${_folder}/${_lower}_export.h")
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${ORVEL_SOVERSION}
    EXPORT_NAME ${ARG_EXPORT_BASE}
    ORVEL_INCLUDE_FOLDER ${ARG_INCLUDE_FOLDER})
  # Calls of the library's own functions, and its vtables, are bound when it
  # is linked: nothing interposes them, and every program would otherwise
  # pay a symbol lookup per vtable entry each time it starts (as Qt does).
  target_link_options(${target} PRIVATE "LINKER:-Bsymbolic-functions")
  # The library's own sources find its headers by plain name: the base
  # directories of its header file set stay on its private include path.
  target_sources(${target} PUBLIC FILE_SET HEADERS
    BASE_DIRS "${_folder}"
    FILES "${_folder}/${_lower}_export.h")
  _orvel_offer_include_root_only(${target})
  install(TARGETS ${target} EXPORT OrvelVellumTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${ARG_INCLUDE_FOLDER}")
endfunction()

# orvel_add_headers(<target> <header>...)
# Public headers of <target> from the current source folder: installed flat
# into the library's include folder and reachable there in the build tree.
function(orvel_add_headers target)
  if(NOT ARGN)
    return()
  endif()
  get_target_property(_folder ${target} ORVEL_INCLUDE_FOLDER)
  target_sources(${target} PUBLIC FILE_SET HEADERS
    BASE_DIRS "${CMAKE_CURRENT_SOURCE_DIR}"
    FILES ${ARGN})
  _orvel_offer_include_root_only(${target})
  foreach(_header IN LISTS ARGN)
    get_filename_component(_name "${_header}" NAME)
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}/${_header}"
      "${ORVEL_BUILD_INCLUDEDIR}/${_folder}/${_name}" SYMBOLIC)
  endforeach()
endfunction()

# orvel_add_test(<name> SOURCES <file>... [LIBS <target>...] [PRIVATE_BUS] [XVFB])
# A QTest program run by CTest, headless, with translations from the build
# tree and a private XDG environment so that no test touches the user's files.
# An XVFB test shows its windows on an X server of its own (xvfb-run on a
# free display, never the user's), through Qt's xcb platform.
# No test reaches the user's session or system bus: the bus addresses point
# at nothing, and a PRIVATE_BUS test runs under a dbus-daemon of its own,
# started and stopped around it by tests/dbus/with-private-bus.sh. Agent
# programs are taken from the build tree; agent descriptions only from the
# test's own XDG folders and the built-in ones.
# Sanitized builds run every test several times slower; their bound on one
# test grows with them (ORVEL_TEST_TIMEOUT, seconds).
if(ORVEL_SANITIZE)
  set(_orvel_default_test_timeout 1800)
else()
  set(_orvel_default_test_timeout 600)
endif()
set(ORVEL_TEST_TIMEOUT ${_orvel_default_test_timeout} CACHE STRING "Seconds a test may run before CTest stops it")

function(orvel_add_test name)
  cmake_parse_arguments(ARG "PRIVATE_BUS;XVFB" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  # The storage library loads its bus module at run time: built first.
  if(TARGET orvel_storage_bus)
    add_dependencies(${name} orvel_storage_bus)
  endif()
  set(_command $<TARGET_FILE:${name}>)
  if(ARG_PRIVATE_BUS)
    set(_command "${PROJECT_SOURCE_DIR}/tests/dbus/with-private-bus.sh" ${_command})
  endif()
  set(_platform offscreen)
  if(ARG_XVFB)
    find_program(ORVEL_XVFB_RUN_EXECUTABLE xvfb-run REQUIRED)
    set(_command "${ORVEL_XVFB_RUN_EXECUTABLE}" -a -s "-screen 0 1280x1024x24 -nolisten tcp" ${_command})
    set(_platform xcb)
  endif()
  add_test(NAME ${name} COMMAND ${_command})
  set(_home "${CMAKE_CURRENT_BINARY_DIR}/${name}.home")
  set(_nobus "unix:path=${_home}/runtime/no-bus-here")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=${_platform};ORVEL_LOCALEDIR=${ORVEL_LOCALE_BUILD_DIR};HOME=${_home};XDG_CONFIG_HOME=${_home}/config;XDG_DATA_HOME=${_home}/data;XDG_DATA_DIRS=${_home}/system-data;XDG_CACHE_HOME=${_home}/cache;XDG_RUNTIME_DIR=${_home}/runtime;DBUS_SESSION_BUS_ADDRESS=${_nobus};DBUS_SYSTEM_BUS_ADDRESS=${_nobus};ORVEL_AGENT_PATH=${ORVEL_AGENT_BUILD_DIR};${ARG_ENVIRONMENT}"
    TIMEOUT ${ORVEL_TEST_TIMEOUT})
  file(MAKE_DIRECTORY "${_home}/runtime")
  file(CHMOD "${_home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
