# Runs `lexnorm tn` and `lexnorm tn --sentence` on a few lines and checks the output.
set(input "${WORK}/tn_input.txt")
file(WRITE "${input}" "It costs $5.25 today.\n12:30\n\nI live in the U.K.\nA 2nd-hand 1/2-inch pipe.\n")

execute_process(COMMAND "${LEXNORM}" tn --sentence INPUT_FILE "${input}"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
set(want "It costs five dollars twenty five cents today.\ntwelve thirty\n\nI live in the UK.\nA second-hand one half-inch pipe.\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "tn --sentence: status ${rc}, output:\n${out}")
endif()

execute_process(COMMAND "${LEXNORM}" tn INPUT_FILE "${input}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
set(want "It costs $5.25 today.\ntwelve thirty\n\nI live in the U.K.\nA 2nd-hand 1/2-inch pipe.\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "tn: status ${rc}, output:\n${out}")
endif()

# Fractions, a leading minus, an en dash in a range, the minus sign U+2212, a local telephone
# number and initials before a full stop.
file(WRITE "${input}" "Add 1/2-3 cups, then -1/2 tsp.\nPages 10–20.\nIt was −5°C.\nCall 555-1234.\nU.K.. Really\n")
execute_process(COMMAND "${LEXNORM}" tn --sentence INPUT_FILE "${input}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
set(want "Add one half - three cups, then minus one half tsp.\nPages ten - twenty.\nIt was minus five degrees Celsius.\nCall five five five, one two three four.\nUK. Really\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "tn --sentence with ranges: status ${rc}, output:\n${out}")
endif()

# A line that is not UTF-8 is written back unchanged, reported, and fails the run.
file(WRITE "${input}" "$5\n")
file(APPEND "${input}" "caf")
string(ASCII 255 ff)
file(APPEND "${input}" "${ff}\n$6\n")
execute_process(COMMAND "${LEXNORM}" tn INPUT_FILE "${input}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "line 2 is not valid UTF-8" OR NOT out MATCHES "^five dollars\n.*\nsix dollars\n$")
  message(FATAL_ERROR "tn with a bad line: status ${rc}, output:\n${out}\nerrors:\n${err}")
endif()

execute_process(COMMAND "${LEXNORM}" tn --bogus OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "tn --bogus: status ${rc}")
endif()
