# `lexnorm itn --sentence` on spoken numbers as people say them: one line each, checked whole.
set(cases
  # Digits said one by one keep the zeros the speaker gave.
  "the code is zero zero seven|the code is 007"
  "zero zero seven|007"
  "room oh five|room 05"
  "agent zero zero seven reporting|agent 007 reporting"
  "zero|zero"
  "seven|7"
  "one two three four five|1234 5"
  # A whole number and a half or a quarter is one amount.
  "two and a half percent|2.5 %"
  "two and a half cups|2.5 cups"
  "one and a quarter miles|1.25 mi"
  "three and three quarters|3.75"
  "add one and one half spoons|add 1.5 spoons"
  "two and a half million|2.5 million"
  "minus two and a half degrees celsius|-2.5 °C"
  "two and five|2 and 5"
  "bread and a half loaf|bread and a half loaf"
  "half past two|02:30"
  # The words of one number are one number, however long: the span limit of 16 tokens does not cut them.
  "one hundred and twenty five million four hundred and twenty three thousand five hundred and six|125423506"
  "one hundred and twenty five million four hundred and twenty three thousand five hundred and six dollars|$125423506"
  "one hundred and twenty five million four hundred and twenty three thousand five hundred and thirty six|125423536"
  "one hundred and twenty five million four hundred and twenty three thousand five hundred and thirty seven|125423537"
  "it cost one hundred and twenty five million four hundred and twenty three thousand five hundred and thirty seven dollars|it cost $125423537"
  "between one hundred and two hundred|between 100 and 200"
  "minus nine hundred and ninety nine sextillion nine hundred and ninety nine quintillion nine hundred and ninety nine quadrillion nine hundred and ninety nine trillion nine hundred and ninety nine billion nine hundred and ninety nine crore nine hundred and ninety nine million nine hundred and ninety nine lakh nine hundred and ninety nine thousand nine hundred and ninety nine|-1000000000000010089899999"
  "one minus nine hundred and ninety nine sextillion nine hundred and ninety nine quintillion nine hundred and ninety nine quadrillion nine hundred and ninety nine trillion nine hundred and ninety nine billion nine hundred and ninety nine crore nine hundred and ninety nine million nine hundred and ninety nine lakh nine hundred and ninety nine thousand nine hundred and ninety nine|1 -1000000000000010089899999"
  "call one eight hundred five five five one two one two|call 1 800-555-1212")
set(input "${WORK}/itn_numbers_input.txt")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 said)
  list(GET parts 1 want)
  file(WRITE "${input}" "${said}\n")
  execute_process(COMMAND "${LEXNORM}" itn --sentence INPUT_FILE "${input}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${want}\n")
    message(SEND_ERROR "itn --sentence \"${said}\": status ${rc}, gave \"${out}\", wanted \"${want}\"")
  endif()
endforeach()
