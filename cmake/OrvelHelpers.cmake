# Small helpers shared by every folder of the build.

# orvel_add_library(<target> EXPORT_BASE <NAME> [HEADERS_DIR <dir>])
# A shared library with version and SONAME, a generated export header
# (<lower name>_export.h) and its build-tree include directories.
function(orvel_add_library target)
  cmake_parse_arguments(ARG "" "EXPORT_BASE;INSTALL_INCLUDEDIR" "" ${ARGN})
  add_library(${target} SHARED)
  add_library(OrvelVellum::${ARG_EXPORT_BASE} ALIAS ${target})
  string(TOLOWER "${ARG_EXPORT_BASE}" _lower)
  generate_export_header(${target}
    BASE_NAME ${ARG_EXPORT_BASE}
    EXPORT_FILE_NAME "${CMAKE_CURRENT_BINARY_DIR}/${_lower}_export.h")
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${ORVEL_SOVERSION}
    EXPORT_NAME ${ARG_EXPORT_BASE})
  target_include_directories(${target} PUBLIC
    "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>"
    "$<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${ARG_INSTALL_INCLUDEDIR}>")
  install(TARGETS ${target} EXPORT OrvelVellumTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${_lower}_export.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${ARG_INSTALL_INCLUDEDIR}")
endfunction()

# orvel_install_headers(<subdir of include> <header>...)
function(orvel_install_headers subdir)
  if(NOT ARGN)
    return()
  endif()
  install(FILES ${ARGN} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${subdir}")
endfunction()

# orvel_add_test(<name> SOURCES <file>... [LIBS <target>...] [PRIVATE_BUS])
# A QTest program run by CTest, headless, with translations from the build
# tree and a private XDG environment so that no test touches the user's files.
# No test reaches the user's session or system bus: the bus addresses point
# at nothing, and a PRIVATE_BUS test runs under a dbus-daemon of its own,
# started and stopped around it by tests/dbus/with-private-bus.sh. Agent
# programs are taken from the build tree; agent descriptions only from the
# test's own XDG folders and the built-in ones.
function(orvel_add_test name)
  cmake_parse_arguments(ARG "PRIVATE_BUS" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  if(ARG_PRIVATE_BUS)
    add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/tests/dbus/with-private-bus.sh" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(_home "${CMAKE_CURRENT_BINARY_DIR}/${name}.home")
  set(_nobus "unix:path=${_home}/runtime/no-bus-here")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVEL_LOCALEDIR=${ORVEL_LOCALE_BUILD_DIR};HOME=${_home};XDG_CONFIG_HOME=${_home}/config;XDG_DATA_HOME=${_home}/data;XDG_DATA_DIRS=${_home}/system-data;XDG_CACHE_HOME=${_home}/cache;XDG_RUNTIME_DIR=${_home}/runtime;DBUS_SESSION_BUS_ADDRESS=${_nobus};DBUS_SYSTEM_BUS_ADDRESS=${_nobus};ORVEL_AGENT_PATH=${ORVEL_AGENT_BUILD_DIR};${ARG_ENVIRONMENT}"
    TIMEOUT 600)
  file(MAKE_DIRECTORY "${_home}/runtime")
  file(CHMOD "${_home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
