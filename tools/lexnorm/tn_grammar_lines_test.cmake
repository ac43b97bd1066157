# `lexnorm tn --grammar` line by line: a line that is not UTF-8 is reported, written back as it
# came (so output lines still match input lines) and fails the run, as `lexnorm itn` does; a
# NUL inside a line loses nothing after it.
set(input "${WORK}/tn_grammar_lines_input.txt")
string(ASCII 255 ff)
file(WRITE "${input}" "I have 12 apples.\ncaf${ff}\nIt is 5.\n")
execute_process(COMMAND "${LEXNORM}" tn --grammar en INPUT_FILE "${input}" OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "line 2 is not valid UTF-8"
   OR NOT out MATCHES "^I have twelve apples\\.\ncaf.\nIt is five\\.\n$")
  message(FATAL_ERROR "tn --grammar with a bad line: status ${rc}, output:\n${out}\nerrors:\n${err}")
endif()

execute_process(COMMAND printf "I have 12.\\000It is 5.\\n" OUTPUT_FILE "${input}")
execute_process(COMMAND "${LEXNORM}" tn --grammar en INPUT_FILE "${input}" OUTPUT_FILE "${WORK}/tn_grammar_nul.txt"
                RESULT_VARIABLE rc)
file(READ "${WORK}/tn_grammar_nul.txt" out HEX)
string(HEX "I have twelve." a)
string(HEX "It is five." b)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "${a}00${b}0a")
  message(FATAL_ERROR "tn --grammar with a NUL: status ${rc}, bytes ${out}")
endif()
