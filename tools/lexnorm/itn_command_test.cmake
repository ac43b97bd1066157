# Runs `lexnorm itn` and `lexnorm itn --sentence` on a few lines and checks the output.
set(input "${WORK}/itn_input.txt")
file(WRITE "${input}" "i paid five dollars today\n  twenty one  \n\nwe moved in twenty twenty\nbetween one hundred and two hundred\n")
set(expression "${WORK}/itn_expression.txt")
file(WRITE "${expression}" "five dollars and fifty cents\n  twenty one  \n\ntwenty thirty\n")

execute_process(COMMAND "${LEXNORM}" itn --sentence INPUT_FILE "${input}"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
set(want "i paid $5 today\n21\n\nwe moved in 2020\nbetween 100 and 200\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "itn --sentence: status ${rc}, output:\n${out}")
endif()

execute_process(COMMAND "${LEXNORM}" itn INPUT_FILE "${expression}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
set(want "$5.50\n21\n\n2030\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "itn: status ${rc}, output:\n${out}")
endif()

# Seven spoken digits are written as a local telephone number, and `lexnorm tn` reads that number
# back digit by digit, not as a range.
file(WRITE "${input}" "call five five five one two three four now\n")
execute_process(COMMAND "${LEXNORM}" itn --sentence INPUT_FILE "${input}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "call 555-1234 now\n")
  message(FATAL_ERROR "itn --sentence of a telephone number: status ${rc}, output:\n${out}")
endif()
file(WRITE "${input}" "${out}")
execute_process(COMMAND "${LEXNORM}" tn --sentence INPUT_FILE "${input}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "call five five five, one two three four now\n")
  message(FATAL_ERROR "tn --sentence of the written telephone number: status ${rc}, output:\n${out}")
endif()

# A line that is not UTF-8 is written back unchanged, reported, and fails the run.
file(WRITE "${input}" "five dollars\n")
file(APPEND "${input}" "caf")
string(ASCII 255 ff)
file(APPEND "${input}" "${ff}\nsix dollars\n")
execute_process(COMMAND "${LEXNORM}" itn INPUT_FILE "${input}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "line 2 is not valid UTF-8" OR NOT out MATCHES "^\\$5\n.*\n\\$6\n$")
  message(FATAL_ERROR "itn with a bad line: status ${rc}, output:\n${out}\nerrors:\n${err}")
endif()

execute_process(COMMAND "${LEXNORM}" itn --bogus OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "itn --bogus: status ${rc}")
endif()

execute_process(COMMAND "${LEXNORM}" frobnicate OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "lexnorm itn")
  message(FATAL_ERROR "unknown command: status ${rc}")
endif()
