# Builds the de_DE.UTF-8 locale into DIR, for the tests that run under a
# comma-decimal locale. Run with cmake -P; LOCALEDEF names the program. A
# machine without it, or without the locale sources (package locales), gets
# a warning here and skipped tests, never a failed build.
file(REMOVE_RECURSE "${DIR}/de_DE.UTF-8")
file(MAKE_DIRECTORY "${DIR}")
if(NOT LOCALEDEF)
  message(WARNING "localedef not found: the comma-decimal locale tests will "
                  "be skipped (install the package locales)")
else()
  execute_process(
    COMMAND "${LOCALEDEF}" -i de_DE -f UTF-8 "${DIR}/de_DE.UTF-8"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${DIR}/de_DE.UTF-8")
    message(WARNING "localedef could not build de_DE.UTF-8 (${result}): "
                    "${output}the comma-decimal locale tests will be skipped "
                    "(install the package locales)")
  endif()
endif()
file(TOUCH "${DIR}/built")
