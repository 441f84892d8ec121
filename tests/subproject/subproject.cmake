# cmake -P script behind the subproject test; see CMakeLists.txt.
cmake_minimum_required(VERSION 3.16)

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

file(REMOVE_RECURSE "${WORK_DIR}")
# Only the libraries: the outer project wants nothing else of ours.
run("Configuring the outer project" COMMAND "${CMAKE_COMMAND}"
  -S "${OUTER_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_C_COMPILER=${C_COMPILER}"
  "-DORVEL_SOURCE_DIR=${SOURCE_DIR}"
  "-DCONSUMER_SOURCE=${CONSUMER_SOURCE}"
  -DORVEL_BUILD_EXAMPLES=OFF -DORVEL_BUILD_BENCH=OFF -DBUILD_TESTING=OFF)
run("Building the outer project" COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}" --parallel 4)
run("Running the outer program" COMMAND "${WORK_DIR}/outer" OUTPUT output)
set(expected "RG 516 \\FLAGGED ENVELOPE\n")
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "The outer program printed\n'${output}'\ninstead of\n'${expected}'")
endif()
