# Fails when the comma locale of the *_comma tests is missing: without it
# they would run in the "C" locale and prove nothing.
execute_process(COMMAND locale -a OUTPUT_VARIABLE names RESULT_VARIABLE rc)
string(TOLOWER "${names}" names)
if(NOT rc EQUAL 0 OR NOT names MATCHES "(^|\n)de_de\\.utf-?8(\n|$)")
  message(FATAL_ERROR "the locale de_DE.UTF-8 is not generated: run scripts/setup "
                      "(or, as root: localedef -i de_DE -f UTF-8 de_DE.UTF-8)")
endif()
