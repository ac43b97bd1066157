# The command line of lexnorm: --help and --version, each command's own help, usage errors that
# name the option with that command's usage (exit 2), and a text that starts with a dash after "--".
# Each case: arguments (,-separated), the exit status, a regular expression the first line printed
# must match (standard output, else standard error). NONE: no arguments at all.
set(cases
  "--version|0|^lexnorm 0\\.3\\.0$"
  "--help|0|^usage: lexnorm COMMAND"
  "itn,--help|0|^usage: lexnorm itn \\[--sentence\\]$"
  "tn,--help|0|^usage: lexnorm tn \\[--sentence\\]$"
  "itn,--bogus|2|^lexnorm itn: unknown option --bogus$"
  "tn,--sentence,--bogus|2|^lexnorm tn: unknown option --bogus$"
  "tn,--grammar|2|^lexnorm tn: --grammar needs a language$"
  "tn,--grammar,en,--,-5|0|^minus five$"
  "frobnicate|2|^lexnorm: unknown command frobnicate$"
  "--bogus|2|^lexnorm: unknown option --bogus$"
  "NONE|2|^usage: lexnorm COMMAND")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 args)
  list(GET fields 1 want_rc)
  list(GET fields 2 want_line)
  string(REPLACE "," ";" args "${args}")
  if(args STREQUAL "NONE")
    set(args "")
  endif()
  execute_process(COMMAND "${LEXNORM}" ${args} INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(out STREQUAL "")
    set(shown "${err}")
  else()
    set(shown "${out}")
  endif()
  string(REGEX REPLACE "\n.*" "" first "${shown}")
  if(NOT rc EQUAL want_rc OR NOT first MATCHES "${want_line}")
    message(FATAL_ERROR "lexnorm ${args}: status ${rc} (wanted ${want_rc}), first line \"${first}\" (wanted ${want_line})")
  endif()
endforeach()

# The list of commands says how itn and tn read a line, and a usage error shows that command's usage only.
execute_process(COMMAND "${LEXNORM}" --help OUTPUT_VARIABLE out)
if(NOT out MATCHES "itn: spoken English to written form, each line as one expression \\(--sentence")
  message(FATAL_ERROR "lexnorm --help does not say how itn reads a line:\n${out}")
endif()
execute_process(COMMAND "${LEXNORM}" itn --bogus ERROR_VARIABLE err)
if(NOT err MATCHES "usage: lexnorm itn" OR err MATCHES "lexnorm tn")
  message(FATAL_ERROR "lexnorm itn --bogus shows another usage:\n${err}")
endif()
