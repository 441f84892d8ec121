# The CMake package OrvelVellum and the pkg-config files.
install(EXPORT OrvelVellumTargets
  NAMESPACE OrvelVellum::
  FILE OrvelVellumTargets.cmake
  DESTINATION ${ORVEL_INSTALL_CMAKEDIR})

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/OrvelVellumConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/OrvelVellumConfig.cmake"
  INSTALL_DESTINATION ${ORVEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/OrvelVellumConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/OrvelVellumConfig.cmake"
  "${PROJECT_BINARY_DIR}/OrvelVellumConfigVersion.cmake"
  DESTINATION ${ORVEL_INSTALL_CMAKEDIR})

# The pkg-config file locates the prefix from its own place, so that an
# install with "cmake --install --prefix <dir>" is usable as it lands.
set(ORVEL_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${ORVEL_PKGCONFIG_DIR}")
  set(ORVEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _pc_up "/${ORVEL_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" _pc_up "${_pc_up}")
  set(ORVEL_PC_PREFIX "\${pcfiledir}/${_pc_up}")
endif()
# orvel-vellum: the libraries without a GUI; orvel-vellum-desktopwidgets
# adds the desktop seam's widgets part.
foreach(_pc orvel-vellum orvel-vellum-desktopwidgets)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/${_pc}.pc.in"
                 "${PROJECT_BINARY_DIR}/${_pc}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/${_pc}.pc"
          DESTINATION "${ORVEL_PKGCONFIG_DIR}")
endforeach()
