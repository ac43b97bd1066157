# `lexnorm tn` reads a line of up to 65536 bytes (the library's bound on a written text); a
# longer line is written back unchanged with a message saying why, and the run fails.
set(input "${WORK}/tn_bound_input.txt")
set(cases
  "--grammar de|Seite 5 |Seite fünf"
  "--sentence|page 5, |page five,")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 args)
  list(GET parts 1 piece)
  list(GET parts 2 spoken)
  separate_arguments(args UNIX_COMMAND "${args}")
  # 8192 pieces of 8 bytes: exactly at the bound.
  string(REPEAT "${piece}" 8192 inside)
  string(LENGTH "${inside}" length)
  if(NOT length EQUAL 65536)
    message(FATAL_ERROR "the line at the bound has ${length} bytes")
  endif()
  file(WRITE "${input}" "${inside}\n")
  execute_process(COMMAND "${LEXNORM}" tn ${args} INPUT_FILE "${input}" OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  string(FIND "${out}" "${spoken}" at)
  if(NOT rc EQUAL 0 OR NOT at EQUAL 0 OR NOT err STREQUAL "")
    string(SUBSTRING "${out}" 0 80 head)
    message(SEND_ERROR "tn ${args} at the bound: status ${rc}, output starts \"${head}\", errors: ${err}")
  endif()
  # One byte past the bound, between two lines that are read as usual.
  file(WRITE "${input}" "${piece}\n${inside}x\n${piece}\n")
  execute_process(COMMAND "${LEXNORM}" tn ${args} INPUT_FILE "${input}" OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT out STREQUAL "${spoken}\n${inside}x\n${spoken}\n"
     OR NOT err MATCHES "line 2 is longer than 65536 bytes; written back unchanged")
    string(LENGTH "${out}" got)
    message(SEND_ERROR "tn ${args} past the bound: status ${rc}, ${got} bytes out, errors: ${err}")
  endif()
endforeach()

# A text given on the command line is bounded the same way.
string(REPEAT "12345678" 8192 inside)
execute_process(COMMAND "${LEXNORM}" tn --grammar en "${inside}9" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out STREQUAL "" OR NOT err MATCHES "longer than 65536 bytes")
  message(SEND_ERROR "tn --grammar en past the bound: status ${rc}, errors: ${err}")
endif()
