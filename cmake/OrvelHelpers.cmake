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

# orvel_add_test(<name> SOURCES <file>... [LIBS <target>...])
# A QTest program run by CTest, headless, with translations from the build
# tree and a private XDG environment so that no test touches the user's files.
function(orvel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(_home "${CMAKE_CURRENT_BINARY_DIR}/${name}.home")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVEL_LOCALEDIR=${ORVEL_LOCALE_BUILD_DIR};HOME=${_home};XDG_CONFIG_HOME=${_home}/config;XDG_DATA_HOME=${_home}/data;XDG_CACHE_HOME=${_home}/cache;XDG_RUNTIME_DIR=${_home}/runtime;${ARG_ENVIRONMENT}"
    TIMEOUT 600)
  file(MAKE_DIRECTORY "${_home}/runtime")
  file(CHMOD "${_home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
