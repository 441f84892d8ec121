# cmake -P script behind the installedpackage test; see CMakeLists.txt.
cmake_minimum_required(VERSION 3.16)

set(prefix "${WORK_DIR}/prefix")
set(libdir "${prefix}/${LIBDIR}")
# Read, important (0x204), and two names exported as data.
set(expected_output "RG 516 \\FLAGGED ENVELOPE\n")

function(run what)
  cmake_parse_arguments(ARG "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${ARG_COMMAND}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${ARG_COMMAND}\n${output}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${output}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_output what actual)
  if(NOT actual STREQUAL expected_output)
    message(FATAL_ERROR "${what} printed\n'${actual}'\ninstead of\n'${expected_output}'")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run("Installing the build tree" COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(lib OrvelVellum OrvelVellumStorage OrvelVellumStorageModels OrvelVellumStorageActions OrvelVellumMime OrvelVellumDesktop OrvelVellumDesktopWidgets OrvelVellumTransport)
  set(file "${libdir}/lib${lib}.so")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} was not installed")
  endif()
  run("Reading the dynamic section of ${file}" COMMAND "${READELF}" -d "${file}" OUTPUT dynamic)
  if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[lib${lib}\\.so\\.${SOVERSION}\\]")
    message(FATAL_ERROR "${file} lacks the SONAME lib${lib}.so.${SOVERSION}:\n${dynamic}")
  endif()
endforeach()

# The storage library loads its bus module from beside itself.
if(NOT EXISTS "${libdir}/orvel-vellum/orvel-storage-bus.so")
  message(FATAL_ERROR "The bus module ${libdir}/orvel-vellum/orvel-storage-bus.so was not installed")
endif()

# The installed programs run from wherever the prefix is, without
# LD_LIBRARY_PATH: the prefix is moved before they are started, and must
# load this package's libraries from the moved place, not the build tree.
set(moved "${WORK_DIR}/moved-prefix")
file(RENAME "${prefix}" "${moved}")
foreach(program bin/orvel-mail bin/orvel-store libexec/orvel-vellum/orvel-maildispatcher)
  set(file "${moved}/${program}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} was not installed")
  endif()
  run("Reading the dynamic section of ${file}" COMMAND "${READELF}" -d "${file}" OUTPUT dynamic)
  if(NOT dynamic MATCHES "\\(RUNPATH\\)[^\n]*\\$ORIGIN" OR dynamic MATCHES "${BUILD_DIR}")
    message(FATAL_ERROR "${file} has no run path relative to itself:\n${dynamic}")
  endif()
endforeach()
foreach(program orvel-mail orvel-store)
  run("Running the moved ${program} --help" COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
      "${moved}/bin/${program}" --help OUTPUT help)
  if(NOT help MATCHES "--help")
    message(FATAL_ERROR "${program} --help printed:\n${help}")
  endif()
endforeach()
if(NOT EXISTS "${moved}/share/applications/org.velt.orvel-mail.desktop"
   OR NOT EXISTS "${moved}/share/icons/hicolor/scalable/apps/orvel-mail.svg")
  message(FATAL_ERROR "orvel-mail's desktop file or icon was not installed")
endif()
file(RENAME "${moved}" "${prefix}")

# Consumers reach the headers through include/ alone, never a library's folder.
file(READ "${libdir}/cmake/OrvelVellum/OrvelVellumTargets.cmake" targets)
string(REGEX MATCHALL "INTERFACE_INCLUDE_DIRECTORIES \"[^\"]*\"" include_dirs "${targets}")
foreach(dirs IN LISTS include_dirs)
  if(NOT dirs STREQUAL "INTERFACE_INCLUDE_DIRECTORIES \"\${_IMPORT_PREFIX}/include\"")
    message(FATAL_ERROR "An exported target offers more than include/: ${dirs}")
  endif()
endforeach()

# find_package: only the scratch prefix may provide the package.
set(cmake_build "${WORK_DIR}/cmake-consumer")
run("Configuring the consumer with find_package" COMMAND "${CMAKE_COMMAND}"
  -S "${CONSUMER_DIR}" -B "${cmake_build}" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
file(STRINGS "${cmake_build}/CMakeCache.txt" package_dir REGEX "^OrvelVellum_DIR:")
string(FIND "${package_dir}" "${prefix}/" at)
if(NOT at GREATER -1)
  message(FATAL_ERROR "The consumer found the package outside ${prefix}: ${package_dir}")
endif()
run("Building the consumer with find_package" COMMAND "${CMAKE_COMMAND}" --build "${cmake_build}")
run("Running the find_package consumer" COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}"
  "${cmake_build}/consumer" OUTPUT output)
expect_output("The find_package consumer" "${output}")

# pkg-config: the same program from the flags alone.
run("Asking pkg-config for orvel-vellum" COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${libdir}/pkgconfig"
  "${PKG_CONFIG}" --cflags --libs orvel-vellum OUTPUT pc_flags)
string(STRIP "${pc_flags}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
if(NOT pc_flags MATCHES "-I${prefix}/")
  message(FATAL_ERROR "pkg-config points outside ${prefix}: ${pc_flags}")
endif()
set(pc_consumer "${WORK_DIR}/pkgconfig-consumer")
separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
run("Building the consumer with pkg-config" COMMAND "${CXX_COMPILER}" -std=c++17 -fPIC -Wall -Wextra -Werror
  ${consumer_flags} "${CONSUMER_DIR}/main.cpp" -o "${pc_consumer}" ${pc_flags})
run("Running the pkg-config consumer" COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}"
  "${pc_consumer}" OUTPUT output)
expect_output("The pkg-config consumer" "${output}")

# A seam header by its plain name is not found: the folders are not on the path.
set(plain_source "${WORK_DIR}/plain.cpp")
file(WRITE "${plain_source}" "#include <vjob.h>\nint main() { return 0; }\n")
execute_process(COMMAND "${CXX_COMPILER}" -std=c++17 -fsyntax-only "${plain_source}" ${pc_flags}
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "<vjob.h> compiled by its plain name with: ${pc_flags}")
endif()
