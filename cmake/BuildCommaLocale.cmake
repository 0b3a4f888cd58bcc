# Builds the locales de_DE.UTF-8 and de_DE.ISO-8859-1 into DIR, for the
# tests that run under a comma-decimal locale. Run with cmake -P; LOCALEDEF
# names the program. A machine without it, or without the locale sources
# (package locales), gets a warning here and skipped tests, never a failed
# build.
foreach(charset UTF-8 ISO-8859-1)
  set(locale "${DIR}/de_DE.${charset}")
  file(REMOVE_RECURSE "${locale}")
  file(MAKE_DIRECTORY "${DIR}")
  if(NOT LOCALEDEF)
    message(WARNING "localedef not found: the comma-decimal locale tests "
                    "will be skipped (install the package locales)")
    break()
  endif()
  execute_process(
    COMMAND "${LOCALEDEF}" -i de_DE -f ${charset} "${locale}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${locale}")
    message(WARNING "localedef could not build de_DE.${charset} (${result}): "
                    "${output}the tests that need it will be skipped "
                    "(install the package locales)")
  endif()
endforeach()
file(TOUCH "${DIR}/built")
