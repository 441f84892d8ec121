# Compares a catalog with the template: every text of the template needs a
# translation that is neither missing, empty nor fuzzy. Lists those that lack one.
set(merged "${CMAKE_CURRENT_BINARY_DIR}/check-complete.merged.po")
execute_process(COMMAND "${MSGMERGE}" --quiet --no-fuzzy-matching --no-wrap --output-file=${merged} "${PO}" "${POT}"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not merge ${PO} with ${POT}:\n${errors}")
endif()
set(missing "")
foreach(kind --untranslated --only-fuzzy)
  execute_process(COMMAND "${MSGATTRIB}" ${kind} --no-obsolete --no-wrap --no-location "${merged}"
    OUTPUT_VARIABLE found RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not read ${merged}:\n${errors}")
  endif()
  # The header entry is fuzzy in a template; only real messages count.
  string(REGEX REPLACE "^(#[^\n]*\n)*msgid \"\"\nmsgstr \"\"\n(\"[^\n]*\n)*" "" found "${found}")
  string(STRIP "${found}" found)
  if(found)
    string(APPEND missing "${found}\n\n")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "Texts without a German translation in ${PO}:\n\n${missing}")
endif()
message(STATUS "Every text of ${POT} is translated in ${PO}")
