# `lexnorm itn` on readings that must come out as a careful writer puts them: a clock time only
# where the words around make one, a lower scale after a higher one closing one number, and a
# NUL inside a line losing nothing after it.
set(cases
  "--sentence|the score was three to one|the score was 3 to 1"
  "--sentence|it is two to three times faster|it is 2 to 3 times faster"
  "--sentence|room number five oh two|room number 502"
  "--sentence|we are open from nine to five|we are open from 9 to 5"
  "--sentence|call one eight hundred now|call 18 100 now"
  "--sentence|call one eight hundred five five five one two one two now|call 1 800-555-1212 now"
  "--sentence|call me at plus one four one five five five five two six seven one|call me at +1 415-555-2671"
  "--sentence|meet me at ten to five|meet me at 04:50"
  "--sentence|ten to five on monday|04:50 on monday"
  "--sentence|see you at five oh two|see you at 05:02"
  "--sentence|from five oh two we wait|from 05:02 we wait"
  "--sentence|it is quarter to five|it is 04:45"
  "--sentence|twenty minutes to five|04:40"
  "--sentence|ten to five p m|04:50 p.m."
  "--sentence|we sold one million two hundred thousand units|we sold 1200000 units"
  "--sentence|about five hundred thousand people|about 500 thousand people"
  "--sentence|two point five million|2.5 million"
  "--sentence|five hundred and sixty seven people came|567 people came"
  "--sentence|forty five thousand six hundred seventy eight people|45678 people"
  "--sentence|it was minus four hundred and twenty one|it was -421"
  "--sentence|give me one second|give me 1 second"
  "--sentence|the one hundred and first time|the 101st time"
  "--sentence|no one knows|no one knows"
  "--sentence|it costs one dollar fifty today|it costs $1.50 today"
  "--sentence|email me at john dot doe at example dot com|email me at john.doe@example.com"
  "-|a hundred|100"
  "-|one second|one second"
  "--sentence|visit w w w dot example dot org|visit www.example.org"
  "-|ten to five|04:50"
  "-|one million two hundred thousand|1200000"
  "-|three billion two million|3002000000"
  "-|plus one four one five five five five two six seven one|+1 415-555-2671")
set(input "${WORK}/itn_reading_input.txt")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 option)
  list(GET parts 1 text)
  list(GET parts 2 want)
  if(option STREQUAL "-")
    set(option "")
  endif()
  file(WRITE "${input}" "${text}\n")
  execute_process(COMMAND "${LEXNORM}" itn ${option} INPUT_FILE "${input}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${want}\n")
    message(FATAL_ERROR "itn ${option} \"${text}\": status ${rc}, output:\n${out}\nwanted:\n${want}")
  endif()
endforeach()

# A NUL inside a line: each side is read, the NUL stays, and nothing after it is lost.
foreach(option "" "--sentence")
  execute_process(COMMAND printf "five dollars\\000six dollars\\n" OUTPUT_FILE "${input}")
  execute_process(COMMAND "${LEXNORM}" itn ${option} INPUT_FILE "${input}" OUTPUT_FILE "${WORK}/itn_nul_out.txt"
                  RESULT_VARIABLE rc)
  file(READ "${WORK}/itn_nul_out.txt" out HEX)
  # "$5", NUL, "$6", line feed
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "24350024360a")
    message(FATAL_ERROR "itn ${option} with a NUL: status ${rc}, bytes ${out}")
  endif()
endforeach()
