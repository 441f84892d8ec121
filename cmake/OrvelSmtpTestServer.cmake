# The local SMTP server of the tests (tests/framework/transport/smtpserver.py)
# needs a Python 3 with aiosmtpd (Debian's python3-aiosmtpd): the system's
# interpreter first, since another python3 on PATH may lack the module.
if(NOT ORVEL_SMTP_TEST_PYTHON)
  find_program(_orvel_system_python python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(_orvel_path_python python3)
  foreach(_candidate IN ITEMS "${_orvel_system_python}" "${_orvel_path_python}")
    if(_candidate)
      execute_process(COMMAND "${_candidate}" -c "import aiosmtpd" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
      if(_rc EQUAL 0)
        set(ORVEL_SMTP_TEST_PYTHON "${_candidate}" CACHE FILEPATH "Python 3 with aiosmtpd, for the SMTP tests")
        break()
      endif()
    endif()
  endforeach()
  if(NOT ORVEL_SMTP_TEST_PYTHON)
    message(FATAL_ERROR "The SMTP tests need Python 3 with aiosmtpd: run scripts/install-deps.sh")
  endif()
endif()
set(ORVEL_SMTP_TEST_SERVER "${PROJECT_SOURCE_DIR}/tests/framework/transport/smtpserver.py")

# orvel_use_smtp_test_server(<test target>): the test finds the server
# through SMTP_TEST_PYTHON and SMTP_TEST_SERVER and its helper header.
function(orvel_use_smtp_test_server target)
  target_compile_definitions(${target} PRIVATE
    SMTP_TEST_PYTHON="${ORVEL_SMTP_TEST_PYTHON}" SMTP_TEST_SERVER="${ORVEL_SMTP_TEST_SERVER}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/framework/transport")
endfunction()
