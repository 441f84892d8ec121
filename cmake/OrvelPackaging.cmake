# The CMake package OrvelVellum and the pkg-config file.
install(EXPORT OrvelVellumTargets
  NAMESPACE OrvelVellum::
  FILE OrvelVellumTargets.cmake
  DESTINATION ${ORVEL_INSTALL_CMAKEDIR})

configure_package_config_file(
  "${CMAKE_SOURCE_DIR}/cmake/OrvelVellumConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/OrvelVellumConfig.cmake"
  INSTALL_DESTINATION ${ORVEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  "${CMAKE_BINARY_DIR}/OrvelVellumConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${CMAKE_BINARY_DIR}/OrvelVellumConfig.cmake"
  "${CMAKE_BINARY_DIR}/OrvelVellumConfigVersion.cmake"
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
configure_file("${CMAKE_SOURCE_DIR}/cmake/orvel-vellum.pc.in"
               "${CMAKE_BINARY_DIR}/orvel-vellum.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/orvel-vellum.pc"
        DESTINATION "${ORVEL_PKGCONFIG_DIR}")
