# Writes an empty template when xgettext found nothing to extract.
if(NOT EXISTS "${POT}")
  file(WRITE "${POT}" "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n")
endif()
