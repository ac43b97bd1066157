# Runs `lexnorm tn --grammar <lang>` for each language on one line from standard input.
set(cases
  "de|Am 5. Mai 2024 kostete es 12,50 €.|Am fünften mai zweitausendvierundzwanzig kostete es zwölf euro fünfzig cent."
  "de|Ich wohne im 2. Stock.|Ich wohne im zweiten Stock."
  "de|Im 2. Stock.|Im zweiten Stock."
  "de|Das 3. Kind kam beim 1. Versuch zum 10. Mal.|Das dritte Kind kam beim ersten Versuch zum zehnten Mal."
  "de|Der 2. Platz ist im 999. Haus des 4. Jahres.|Der zweite Platz ist im neunhundertneunundneunzigsten Haus des vierten Jahres."
  "de|Dem 12. Gast am 3. Tag.|Dem zwölften Gast am dritten Tag."
  "de|Um 14:05:30 Uhr und 14:05:030.|Um vierzehn uhr fünf und dreißig sekunden und 14:05:030."
  "es|El 5 de mayo pagué 21 €.|El cinco de mayo pagué veintiún euros."
  "es|Tengo 21 años en un país de 1000000 habitantes.|Tengo veintiún años en un país de un millón de habitantes."
  "fr|Le 1er mai à 14h30.|Le premier mai à quatorze heures trente."
  "fr|La ville a 1000000 habitants.|La ville a un million d'habitants."
  "en|Call 1-800-555-1212 now.|Call one, eight zero zero, five five five, one two one two now."
  "hi|मेरे पास 12 सेब हैं।|मेरे पास बारह सेब हैं।"
  "ja|2024年1月5日に500円。|二千二十四年一月五日に五百円。"
  "zh|2024年1月5日14:05。|二〇二四年一月五日十四点零五分。"
  "zh|他1985年出生，有3个孩子。|他一九八五年出生，有三个孩子。"
  "en|He was born in 1905.|He was born in nineteen oh five."
  "en|«5» ‘5’ (5) “5”|«five» ‘five’ (five) “five”"
  "de|Er sagte ‚5‘ und »7«.|Er sagte ‚fünf‘ und »sieben«."
  "ja|放送は25:30から。|放送は二十五時三十分から。"
  "zh|日期2024/12/32无效。|日期二千零二十四/十二/三十二无效。"
  "zh|比分25:18，不是时间。|比分二十五比十八，不是时间。"
  "en|She asked ¿5? and ¡6!|She asked ¿five? and ¡six!"
  "de|Er rief „5“ ! Dann „6“ ?|Er rief „fünf“ ! Dann „sechs“ ?"
  "es|Dijo «5» , y luego «6» .|Dijo «cinco» , y luego «seis» ."
  "fr|Il a dit «5» ? Oui, «6» !|Il a dit «cinq» ? Oui, «six» !"
  "de|Geöffnet von 9-17 Uhr.|Geöffnet von neun bis siebzehn Uhr."
  "es|¡Cuesta 1.000.000 €!|¡Cuesta un millón de euros!"
  "fr|Ça coûte 1 000 000 € !|Ça coûte un million d'euros !"
  "en|Call +44 20 7946 0958 or 555 123 4567.|Call plus four four, two zero, seven nine four six, zero nine five eight or five five five, one two three, four five six seven."
  "zh|我的电话是138-1234-5678。|我的电话是一三八-一二三四-五六七八。"
  "ja|3:2で勝った。|三対二で勝った。"
  "de|Es kostet 5,100 €.|Es kostet fünf komma eins null null euro."
  "fr|Ça coûte 5,100 €.|Ça coûte cinq virgule un zéro zéro euros."
  "hi|कीमत ₹5.100 है।|कीमत पाँच दशमलव एक शून्य शून्य रुपये है।")
set(input "${WORK}/tn_grammar_input.txt")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 lang)
  list(GET parts 1 text)
  list(GET parts 2 want)
  file(WRITE "${input}" "${text}\n")
  execute_process(COMMAND "${LEXNORM}" tn --grammar ${lang} INPUT_FILE "${input}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${want}\n")
    message(FATAL_ERROR "tn --grammar ${lang}: status ${rc}, output:\n${out}\nwanted:\n${want}")
  endif()
endforeach()
