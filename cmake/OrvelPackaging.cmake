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

configure_file("${CMAKE_SOURCE_DIR}/cmake/orvel-vellum.pc.in"
               "${CMAKE_BINARY_DIR}/orvel-vellum.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/orvel-vellum.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
