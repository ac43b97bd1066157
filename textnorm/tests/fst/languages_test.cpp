// Each language's grammars on written inputs, with the spoken forms written
// from the language's own rules.
#include "fst/Languages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lexnorm::fst {
namespace {

struct Case {
    const char* written;
    const char* spoken;
};

void expectAll(const char* code, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(normalizeFor(code, c.written), c.spoken) << code << ": " << c.written;
}

// Cases of several languages in one table.
struct LanguageCase {
    const char* code;
    const char* written;
    const char* spoken;
};

void expectEach(std::initializer_list<LanguageCase> cases) {
    for (const LanguageCase& c : cases) EXPECT_EQ(normalizeFor(c.code, c.written), c.spoken) << c.code << ": " << c.written;
}

TEST(FstGerman, Classes) {
    expectAll("de", {
        {"Ich habe 12 Äpfel.", "Ich habe zwölf Äpfel."},
        {"-5", "minus fünf"},
        {"0", "null"},
        {"1", "eins"},
        {"21", "einundzwanzig"},
        {"101", "einhunderteins"},
        {"1234", "zwölfhundertvierunddreißig"},  // 1100 to 1999 alone: as a year
        {"2345", "zweitausenddreihundertfünfundvierzig"},
        {"1.234", "eintausendzweihundertvierunddreißig"},
        {"1.234.567", "eine million zweihundertvierunddreißigtausendfünfhundertsiebenundsechzig"},
        {"2.000.000", "zwei millionen"},
        {"007", "null null sieben"},
        {"3,14", "drei komma eins vier"},
        {"0,5", "null komma fünf"},
        {"1,5 Mio.", "eins komma fünf millionen"},
        {"Der 3. Platz ging an ihn.", "Der dritte Platz ging an ihn."},
        {"1/2", "ein halb"},
        {"3/4", "drei viertel"},
        {"2/20", "zwei zwanzigstel"},
        {"5 €", "fünf euro"},
        {"1 €", "ein euro"},
        {"5,50 €", "fünf euro fünfzig cent"},
        {"€ 0,99", "neunundneunzig cent"},
        {"20 Dollar", "zwanzig dollar"},
        {"50 %", "fünfzig prozent"},
        {"25%", "fünfundzwanzig prozent"},
        {"5 km", "fünf kilometer"},
        {"1 kg", "ein kilogramm"},
        {"1 h", "eine stunde"},
        {"3 h", "drei stunden"},
        {"2,5 kg", "zwei komma fünf kilogramm"},
        {"Am 5. Mai 2024 regnete es.", "Am fünften mai zweitausendvierundzwanzig regnete es."},
        {"05.01.2024", "fünfter januar zweitausendvierundzwanzig"},
        {"2024-01-05", "fünfter januar zweitausendvierundzwanzig"},
        {"1. März", "erster märz"},
        {"14:30 Uhr", "vierzehn uhr dreißig"},
        {"1:00 Uhr", "ein uhr"},
        {"9 Uhr", "neun uhr"},
        {"Er kam 1905 an.", "Er kam neunzehnhundertfünf an."},
        // the bounds of the hours, minutes, days and years, seconds, and a dotted time before "Uhr"
        {"0:00", "null uhr"},
        {"24:00", "vierundzwanzig uhr"},
        {"1:59 Uhr", "ein uhr neunundfünfzig"},
        {"09:05", "neun uhr fünf"},
        {"14.30 Uhr", "vierzehn uhr dreißig"},
        {"14:30:15", "vierzehn uhr dreißig und fünfzehn sekunden"},
        {"14:30:05 Uhr", "vierzehn uhr dreißig und fünf sekunden"},
        {"31.12.2024", "einunddreißigster dezember zweitausendvierundzwanzig"},
        {"32.12.2024", "32.12.2024"},
        {"5.1.2024", "fünfter januar zweitausendvierundzwanzig"},
        {"13.09.1999", "dreizehnter september neunzehnhundertneunundneunzig"},
        {"1099", "eintausendneunundneunzig"},
        {"1999", "neunzehnhundertneunundneunzig"},
        {"2000", "zweitausend"},
        {"123456789012", "einhundertdreiundzwanzig milliarden vierhundertsechsundfünfzig millionen "
                         "siebenhundertneunundachtzigtausendzwölf"},
        {"1234567890123", "1234567890123"},  // past twelve digits
        {"3/2", "drei halbe"},
        {"999/4", "neunhundertneunundneunzig viertel"},
        {"1000/4", "1000/4"},  // a numerator of three digits at most
        {"1,01 €", "ein euro ein cent"},
        {"0,01 €", "ein cent"},
        {"-0,5", "minus null komma fünf"},
        {"999. Platz", "neunhundertneunundneunzigste Platz"},
        // the dative after each preposition, "bis zum" kept whole
        {"vom 3. März", "vom dritten märz"},
        {"Zum 1. Mai", "Zum ersten mai"},
        {"am 31. Oktober", "am einunddreißigsten oktober"},
        {"am 5.1.2024", "am fünften januar zweitausendvierundzwanzig"},
        {"Er bleibt bis zum 2. Juni hier.", "Er bleibt bis zum zweiten juni hier."},
        {"Bis zum 1. Mai 2025", "Bis zum ersten mai zweitausendfünfundzwanzig"},
        // "den" and "dem" before a date take the same ending
        {"Montag, den 1. Januar", "Montag, den ersten januar"},
        {"Berlin, den 24.12.2023", "Berlin, den vierundzwanzigsten dezember zweitausenddreiundzwanzig"},
        {"Seit dem 3. Mai", "Seit dem dritten mai"},
        {"Den 2. Juni", "Den zweiten juni"},
        {"Hallo Welt, wie geht's?", "Hallo Welt, wie geht's?"},
    });
}

// The first and last value each German class reads, and the first it does not.
TEST(FstGerman, Bounds) {
    expectAll("de", {
        {"2:15", "zwei uhr fünfzehn"},
        {"2 Uhr", "zwei uhr"},
        {"14:01", "vierzehn uhr eins"},
        {"14:30:00", "vierzehn uhr dreißig und null sekunden"},
        {"14:30:59", "vierzehn uhr dreißig und neunundfünfzig sekunden"},
        {"14.00 Uhr", "vierzehn uhr"},
        {"14.30", "14.30"},  // a dotted time needs "Uhr"
        {"25:00", "25:00"},
        {"05.01.1000", "fünfter januar eintausend"},
        {"31.12.2999", "einunddreißigster dezember zweitausendneunhundertneunundneunzig"},
        {"01.01.3000", "01.01.3000"},
        {"05.01.999", "05.01.999"},
        {"0.12.2024", "0.12.2024"},
        {"00.12.2024", "00.12.2024"},
        {"14:60 Uhr", "14:60 Uhr"},
        {"14:30:60", "14:30:60"},
        {"2/1", "2/1"},
        {"1/1", "1/1"},
        {"05.010.2024", "05.010.2024"},  // one leading zero, before a single digit only
        {"010:00 Uhr", "010:00 Uhr"},
        {"1100", "elfhundert"},
        {"1. Platz", "erste Platz"},
        {"1000. Platz", "eintausend. Platz"},
        {"Vom 3. März", "Vom dritten märz"},
        {"zum 1. Mai", "zum ersten mai"},
        {"am 5. Jan.", "am fünften januar"},
        {"5. Jänner", "fünfter januar"},  // each of a month's written forms
        {"5. Mrz. 2024", "fünfter märz zweitausendvierundzwanzig"},
        {"am 3. Sept.", "am dritten september"},
        {"2,5 Mrd.", "zwei komma fünf milliarden"},
        {"3,5 Tsd.", "drei komma fünf tausend"},
        {"1,5 Millionen", "eins komma fünf millionen"},
        // a whole number before an abbreviated scale is read with it, 1 to 999
        {"1 Tsd.", "eintausend"},
        {"3 Mrd.", "drei milliarden"},
        {"1 Mio.", "eine million"},
        {"1 Mrd.", "eine milliarde"},
        {"12 Mio.", "zwölf millionen"},
        {"3Mrd.", "drei milliarden"},
        {"999 Tsd.", "neunhundertneunundneunzigtausend"},
        {"1000 Tsd.", "eintausend Tsd."},
        {"0 Mio.", "null Mio."},
        {"Der Umsatz lag bei 250 Tsd. Euro.", "Der Umsatz lag bei zweihundertfünfzigtausend Euro."},
        {"Sie kostet 3 Mrd. und 5 Mio.", "Sie kostet drei milliarden und fünf millionen"},
        {"2,5 Milliarden", "zwei komma fünf milliarden"},
        {"1\u202F234", "eintausendzweihundertvierunddreißig"},  // a narrow no-break space between groups
        {"1 234", "eins zweihundertvierunddreißig"},
        {"12.000.000.000", "zwölf milliarden"},
        {"123.456.789.012", "einhundertdreiundzwanzig milliarden vierhundertsechsundfünfzig millionen "
                            "siebenhundertneunundachtzigtausendzwölf"},
        {"1.000.000.000.000", "1.000.000.000.000"},
        {"3,141592653589", "drei komma eins vier eins fünf neun zwei sechs fünf drei fünf acht neun"},
        {"3,1415926535897", "3,1415926535897"},  // twelve digits after the comma at most
        {"0123456789012345", "null eins zwei drei vier fünf sechs sieben acht neun null eins zwei drei vier fünf"},
        {"01234567890123456", "01234567890123456"},
        {"5,00 €", "fünf euro"},
        {"5,02 €", "fünf euro zwei cent"},
        {"5,010 €", "fünf komma null eins null euro"},  // cents are two digits: three are a decimal of euros
        {"5 USD", "fünf dollar"},
        {"5,50 £", "fünf pfund fünfzig pence"},
        {"1 Pfund", "ein pfund"},
        {"10 CHF", "zehn franken"},
        {"1 t", "eine tonne"},
        {"2/2", "zwei halbe"},
        {"2/100", "zwei einhundertstel"},
        {"1/100", "ein einhundertstel"},
        {"2/101", "2/101"},
    });
}

TEST(FstSpanish, Classes) {
    expectAll("es", {
        {"Tengo 12 manzanas.", "Tengo doce manzanas."},
        {"-5", "menos cinco"},
        {"1", "uno"},
        {"21", "veintiuno"},
        {"1.234.567", "un millón doscientos treinta y cuatro mil quinientos sesenta y siete"},
        {"2.000.000", "dos millones"},
        {"2,5", "dos coma cinco"},
        {"3,14", "tres coma catorce"},
        {"3,05", "tres coma cero cinco"},
        {"1.º", "primero"},
        {"1.ª", "primera"},
        {"3.er", "tercer"},
        {"1/2", "un medio"},
        {"3/4", "tres cuartos"},
        {"2/15", "dos quinceavos"},
        {"5 €", "cinco euros"},
        {"1 €", "un euro"},
        {"21 €", "veintiún euros"},
        {"5,50 €", "cinco euros con cincuenta céntimos"},
        {"$ 0,99", "noventa y nueve centavos"},
        {"£1", "una libra"},
        {"50 %", "cincuenta por ciento"},
        {"5 km", "cinco kilómetros"},
        {"1 km", "un kilómetro"},
        {"1 h", "una hora"},
        {"2,5 kg", "dos coma cinco kilogramos"},
        {"5 de mayo de 2024", "cinco de mayo de dos mil veinticuatro"},
        {"05/01/2024", "cinco de enero de dos mil veinticuatro"},
        {"14:30", "las catorce y treinta"},
        {"1:15", "la una y quince"},
        {"21:00", "las veintiuna"},
        {"Llego a las 14:30.", "Llego a las catorce y treinta."},
        // before a noun the number takes its masculine form, and a scale noun takes "de"
        {"Tengo 21 años.", "Tengo veintiún años."},
        {"31 días", "treinta y un días"},
        {"1000000 habitantes", "un millón de habitantes"},
        {"2.000.000 personas", "dos millones de personas"},
        {"1200000 votos", "un millón doscientos mil votos"},
        {"2.000.000 de personas", "dos millones de personas"},
        {"21 y 22", "veintiuno y veintidós"},
        {"En 2021 hubo", "En dos mil veintiuno hubo"},
        {"21001 años", "veintiún mil un años"},  // five digits are no year
        {"21 km", "veintiún kilómetros"},
        {"2024-01-05", "cinco de enero de dos mil veinticuatro"},
        {"31/12/2024", "treinta y uno de diciembre de dos mil veinticuatro"},
        {"31 de diciembre de 1999", "treinta y uno de diciembre de mil novecientos noventa y nueve"},
        {"0:15", "las cero y quince"},
        {"24:00", "las veinticuatro"},
        {"14:30 h", "las catorce y treinta"},
        {"14:30 horas", "las catorce y treinta"},
        {"a las 14:30", "a las catorce y treinta"},
        {"2 h", "dos horas"},
        {"1/3", "un tercio"},
        {"1/10", "un décimo"},
        {"3/10", "tres décimos"},
        {"5/11", "cinco onceavos"},
        {"7/20", "siete veinteavos"},
        {"1/100", "un centésimo"},
        {"2.º", "segundo"},
        {"2ª", "segunda"},
        {"1.er", "primer"},
        {"123.456.789", "ciento veintitrés millones cuatrocientos cincuenta y seis mil setecientos ochenta y nueve"},
        {"1234567890", "1234567890"},  // past nine digits
        {"Hola, ¿qué tal?", "Hola, ¿qué tal?"},
    });
}

TEST(FstSpanish, Bounds) {
    expectAll("es", {
        {"999.º", "noningentésimo nonagésimo noveno"},
        {"1000.º", "1000.º"},
        {"3.ª", "tercera"},
        {"5º", "quinto"},
        {"7°", "séptimo"},
        {"2.o", "segundo"},
        {"4.a", "cuarta"},
        {"3er", "tercer"},
        {"25:00", "25:00"},
        {"23:59", "las veintitrés y cincuenta y nueve"},
        {"09:05", "las nueve y cinco"},
        {"14:01", "las catorce y uno"},
        // a capital article stays with the hour it reads
        {"Las 14:30", "Las catorce y treinta"},
        {"La 1:15", "La una y quince"},
        {"La 1:00", "La una"},
        {"Las 3:00", "Las tres"},
        {"Las 03:00", "Las tres"},
        {"La 01:00", "La una"},
        {"La 3:00", "Las tres"},
        {"Las 0:05", "Las cero y cinco"},
        {"Las 24:00", "Las veinticuatro"},
        {"La 1:15 es buena hora.", "La una y quince es buena hora."},
        {"Llegó a las 14:30.", "Llegó a las catorce y treinta."},
        {"Nos vemos a la 1:15", "Nos vemos a la una y quince"},
        {"31/12/2999", "treinta y uno de diciembre de dos mil novecientos noventa y nueve"},
        {"01/01/1000", "uno de enero de mil"},
        {"01/01/3000", "01/01/3000"},
        {"32/01/2024", "32/01/2024"},
        {"00/01/2024", "00/01/2024"},
        {"01/01/999", "01/01/999"},
        {"14:60", "14:60"},
        {"0.º", "0.º"},
        {"05/010/2024", "05/010/2024"},
        {"5 de Mayo", "cinco de mayo"},
        {"5 de Diciembre", "cinco de diciembre"},
        {"2,5 millones", "dos coma cinco millones"},
        {"3,5 mil", "tres coma cinco mil"},
        {"3,99", "tres coma noventa y nueve"},
        {"3,100", "tres coma uno cero cero"},  // two digits after the comma are a number, more are spelled
        {"3,123456789012", "tres coma uno dos tres cuatro cinco seis siete ocho nueve cero uno dos"},
        {"3,1234567890123", "3,1234567890123"},
        {"1\u202F234", "mil doscientos treinta y cuatro"},
        {"1/11", "un onceavo"},
        {"1/30", "un treintavo"},
        {"3/20", "tres veinteavos"},
        {"10/10", "diez décimos"},
        {"2/100", "dos centésimos"},
        {"1€", "un euro"},
        {"5,01 €", "cinco euros con un céntimo"},
        {"0,01 €", "un céntimo"},
        {"5 USD", "cinco dólares"},
        {"1,5 h", "uno coma cinco horas"},
        // a number before a word that is no noun keeps its own form
        {"21 y 30", "veintiuno y treinta"},
        {"21 del mes", "veintiuno del mes"},
        {"21 de julio", "veintiuno de julio"},
        {"1000000 de", "un millón de"},
        {"1000 millones", "mil millones"},
        {"21 millones de", "veintiún millones de"},
        {"1.000.000 de euros", "un millón de euros"},
        // an amount ending in a scale noun links it to the currency, as it does any noun
        {"¡Cuesta 1.000.000 €!", "¡Cuesta un millón de euros!"},
        {"2.000.000 $ y 1.500.000 €", "dos millones de dólares y un millón quinientos mil euros"},
        {"3.000.000,50 €", "tres millones de euros con cincuenta céntimos"},
        {"1.000.000 £", "un millón de libras"},
        {"1.000.000 km", "un millón de kilómetros"},
        {"1.500.000 km", "un millón quinientos mil kilómetros"},
        {"012345678901234", "cero uno dos tres cuatro cinco seis siete ocho nueve cero uno dos tres cuatro"},
    });
}

TEST(FstFrench, Classes) {
    expectAll("fr", {
        {"J'ai 12 pommes.", "J'ai douze pommes."},
        {"-5", "moins cinq"},
        {"1", "un"},
        {"21", "vingt-et-un"},
        {"71", "soixante-et-onze"},
        {"80", "quatre-vingts"},
        {"1 234 567", "un million deux cent trente-quatre mille cinq cent soixante-sept"},
        {"1234", "mille deux cent trente-quatre"},
        {"2,5", "deux virgule cinq"},
        {"3,14", "trois virgule quatorze"},
        {"1er", "premier"},
        {"1re", "première"},
        {"2e", "deuxième"},
        {"1/2", "un demi"},
        {"3/4", "trois quarts"},
        {"2/3", "deux tiers"},
        {"5/8", "cinq huitièmes"},
        {"5 €", "cinq euros"},
        {"1 €", "un euro"},
        {"5,50 €", "cinq euros cinquante centimes"},
        {"0,99 €", "quatre-vingt-dix-neuf centimes"},
        {"50 %", "cinquante pour cent"},
        {"5 km", "cinq kilomètres"},
        {"1 heure", "une heure"},
        {"21 t", "vingt-et-une tonnes"},
        {"2,5 kg", "deux virgule cinq kilogrammes"},
        {"5 mai 2024", "cinq mai deux mille vingt-quatre"},
        {"1er mai", "premier mai"},
        {"05/01/2024", "cinq janvier deux mille vingt-quatre"},
        {"14h30", "quatorze heures trente"},
        {"1h05", "une heure cinq"},
        {"21:00", "vingt-et-une heures"},
        // a scale noun takes "de" before the noun it counts, "d'" before a vowel or h
        {"1000000 habitants", "un million d'habitants"},
        {"2000000 personnes", "deux millions de personnes"},
        {"3 000 000 000 étoiles", "trois milliards d'étoiles"},
        {"1 200 000 votes", "un million deux cent mille votes"},
        {"2000000 et plus", "deux millions et plus"},
        {"1000000 d'euros", "un million d'euros"},
        {"81", "quatre-vingt-un"},
        {"91", "quatre-vingt-onze"},
        {"200", "deux cents"},
        {"201", "deux cent un"},
        {"1 000", "mille"},
        {"1 000 000 000", "un milliard"},
        {"3e", "troisième"},
        {"21e", "vingt-et-unième"},
        {"1/3", "un tiers"},
        {"5/3", "cinq tiers"},
        {"1/4", "un quart"},
        {"3/100", "trois centièmes"},
        {"1,50 €", "un euro cinquante centimes"},
        {"31/12/1999", "trente-et-un décembre mille neuf cent quatre-vingt-dix-neuf"},
        {"14h", "quatorze heures"},
        {"15 h", "quinze heures"},
        {"Bonjour, ça va ?", "Bonjour, ça va ?"},
    });
}

TEST(FstFrench, Bounds) {
    expectAll("fr", {
        {"999e", "neuf cent quatre-vingt-dix-neuvième"},
        {"1000e", "1000e"},
        {"2ème", "deuxième"},
        {"3è", "troisième"},
        {"5ᵉ", "cinquième"},
        {"1ère", "première"},
        {"1ᵉʳ", "premier"},
        {"1ʳᵉ", "première"},
        {"1 mai", "premier mai"},
        {"1ᵉʳ mai", "premier mai"},
        {"5 janv. 2024", "cinq janvier deux mille vingt-quatre"},
        {"5 sept.", "cinq septembre"},
        {"01/05/2024", "premier mai deux mille vingt-quatre"},
        {"31/12/2999", "trente-et-un décembre deux mille neuf cent quatre-vingt-dix-neuf"},
        {"01/01/1000", "premier janvier mille"},
        {"01/01/3000", "01/01/3000"},
        {"05/010/2024", "05/010/2024"},
        {"24h", "vingt-quatre heures"},
        {"00/01/2024", "00/01/2024"},
        {"32/01/2024", "32/01/2024"},
        {"01/01/999", "01/01/999"},
        {"25:00", "25:00"},
        {"14h60", "14h60"},
        {"1e", "1e"},
        {"1234567890123", "1234567890123"},  // past twelve digits
        {"1 000 000 000 000", "1 000 000 000 000"},  // and in groups: not a number and three zeros
        {"12 345 678 901 234 habitants", "12 345 678 901 234 habitants"},
        {"12 345 678 901 234 €", "12 345 678 901 234 €"},
        {"1 000 000 000 000.", "1 000 000 000 000."},
        {"14 h 30", "quatorze heures trente"},
        {"14:00", "quatorze heures"},
        {"23:59", "vingt-trois heures cinquante-neuf"},
        {"14h59", "quatorze heures cinquante-neuf"},
        // on the hour with its zeros, and zero and one hour in the singular
        {"24h00", "vingt-quatre heures"},
        {"14h00", "quatorze heures"},
        {"14 h 00", "quatorze heures"},
        {"1h00", "une heure"},
        {"0h15", "zéro heure quinze"},
        {"00h15", "zéro heure quinze"},
        {"0h00", "zéro heure"},
        {"0:15", "zéro heure quinze"},
        {"2h00", "deux heures"},
        {"25h00", "25h00"},
        {"14h0", "14h0"},
        {"Le train part à 0h15.", "Le train part à zéro heure quinze."},
        {"2,5 millions", "deux virgule cinq millions"},
        {"3,5 milliards", "trois virgule cinq milliards"},
        {"3,99", "trois virgule quatre-vingt-dix-neuf"},
        {"3,100", "trois virgule un zéro zéro"},
        {"2/100", "deux centièmes"},
        {"1/100", "un centième"},
        {"1/99", "un quatre-vingt-dix-neuvième"},
        {"123 456 789 012", "cent vingt-trois milliards quatre cent cinquante-six millions sept cent quatre-vingt-neuf mille douze"},
        {"1\u00A0234", "mille deux cent trente-quatre"},  // a no-break space between groups
        {"1\u202F234", "mille deux cent trente-quatre"},
        {"2000000 hommes", "deux millions d'hommes"},
        {"1000000 yeux", "un million d'yeux"},
        {"1000000 d\u2019euros", "un million d\u2019euros"},
        {"2 millions d'euros", "deux millions d'euros"},
        {"1 000 000 hommes", "un million d'hommes"},
        // an amount ending in a scale noun links it to the currency: elided before a vowel
        {"Ça coûte 1 000 000 € !", "Ça coûte un million d'euros !"},
        {"2 000 000 $ et 1 000 000 £", "deux millions de dollars et un million de livres"},
        {"3 000 000 000 €", "trois milliards d'euros"},
        {"1 200 000 €", "un million deux cent mille euros"},
        // and so does a measure, but for a percentage
        {"1 000 000 km", "un million de kilomètres"},
        {"2 000 000 heures", "deux millions d'heures"},
        {"3 000 000 000 km", "trois milliards de kilomètres"},
        {"1 000 000 %", "un million pour cent"},
        {"1,01 €", "un euro un centime"},
        {"0,01 €", "un centime"},
        {"1,5 h", "un virgule cinq heures"},
    });
}

TEST(FstHindi, Classes) {
    expectAll("hi", {
        {"मेरे पास 12 सेब हैं।", "मेरे पास बारह सेब हैं।"},
        {"-5", "ऋण पाँच"},
        {"0", "शून्य"},
        {"21", "इक्कीस"},
        {"99", "निन्यानबे"},
        {"100", "एक सौ"},
        {"1999", "उन्नीस सौ निन्यानबे"},  // a year up to 1999 is read in hundreds
        {"1,00,000", "एक लाख"},
        {"12,34,567", "बारह लाख चौंतीस हज़ार पाँच सौ सड़सठ"},
        {"1,234,567", "बारह लाख चौंतीस हज़ार पाँच सौ सड़सठ"},
        // A group of three before pairs is neither the Indian grouping nor the Western one.
        {"123,45,678", "123,45,678"},
        {"123,45,67,890", "123,45,67,890"},
        {"1,23,45,678", "एक करोड़ तेईस लाख पैंतालीस हज़ार छह सौ अठहत्तर"},
        {"१२३", "एक सौ तेईस"},
        {"2.5", "दो दशमलव पाँच"},
        {"3.14", "तीन दशमलव एक चार"},
        {"1ला", "पहला"},
        {"2री", "दूसरी"},
        {"3/4", "तीन चौथाई"},
        {"1/5", "एक बटा पाँच"},
        {"₹5", "पाँच रुपये"},
        {"₹ 1", "एक रुपया"},
        {"₹5.50", "पाँच रुपये पचास पैसे"},
        {"5 रुपये", "पाँच रुपये"},
        {"$10", "दस डॉलर"},
        {"50%", "पचास प्रतिशत"},
        {"5 km", "पाँच किलोमीटर"},
        {"2.5 kg", "दो दशमलव पाँच किलोग्राम"},
        {"05/01/2024", "पाँच जनवरी दो हज़ार चौबीस"},
        {"15 अगस्त 1947", "पन्द्रह अगस्त उन्नीस सौ सैंतालीस"},
        {"14:30", "चौदह बजकर तीस मिनट"},
        {"14:00", "चौदह बजे"},
        {"0:05", "शून्य बजकर पाँच मिनट"},
        {"14:01", "चौदह बजकर एक मिनट"},
        {"9:01 बजे", "नौ बजकर एक मिनट"},
        {"23:59", "तेईस बजकर उनसठ मिनट"},
        {"24:00", "चौबीस बजे"},
        {"10:30 बजे", "दस बजकर तीस मिनट"},
        {"1099", "एक हज़ार निन्यानबे"},
        {"1100", "ग्यारह सौ"},
        {"2000", "दो हज़ार"},
        {"1/4", "एक चौथाई"},
        {"2/3", "दो तिहाई"},
        {"3री", "तीसरी"},
        {"5वाँ", "पाँचवाँ"},
        {"₹0.50", "पचास पैसे"},
        {"31/12/2024", "इकतीस दिसंबर दो हज़ार चौबीस"},
        {"5 जनवरी", "पाँच जनवरी"},
        {"1,00,00,000", "एक करोड़"},
        {"-2.5", "ऋण दो दशमलव पाँच"},
        {"वह 1947 में आया।", "वह उन्नीस सौ सैंतालीस में आया।"},
        {"नमस्ते, आप कैसे हैं?", "नमस्ते, आप कैसे हैं?"},
        // The post-process grammar takes the space before the danda away.
        {"वह ठीक है ।", "वह ठीक है।"},
    });
}

TEST(FstHindi, Bounds) {
    expectAll("hi", {
        {"12,34,56,789", "बारह करोड़ चौंतीस लाख छप्पन हज़ार सात सौ नवासी"},  // nine digits in Indian groups
        {"1,23,45,678", "एक करोड़ तेईस लाख पैंतालीस हज़ार छह सौ अठहत्तर"},
        {"123,456,789", "बारह करोड़ चौंतीस लाख छप्पन हज़ार सात सौ नवासी"},
        {"1,234,567,890", "1,234,567,890"},
        {"१,२३,४५६", "एक लाख तेईस हज़ार चार सौ छप्पन"},
        {"०", "शून्य"},
        {"1905", "उन्नीस सौ पाँच"},
        {"1200", "बारह सौ"},
        {"1900", "उन्नीस सौ"},
        {"05-01-2024", "पाँच जनवरी दो हज़ार चौबीस"},
        {"5 सितम्बर", "पाँच सितंबर"},
        {"5 फरवरी 2024", "पाँच फ़रवरी दो हज़ार चौबीस"},
        {"05/01/1000", "पाँच जनवरी एक हज़ार"},
        {"31/12/2999", "इकतीस दिसंबर दो हज़ार नौ सौ निन्यानबे"},
        {"01/01/3000", "01/01/3000"},
        {"05/010/2024", "05/010/2024"},
        {"25:00", "25:00"},
        {"32/01/2024", "32/01/2024"},
        {"00/01/2024", "00/01/2024"},
        {"01/01/999", "01/01/999"},
        {"14:60", "14:60"},
        {"0:00", "शून्य बजे"},
        {"24:00 बजे", "चौबीस बजे"},
        {"999वाँ", "नौ सौ निन्यानबेवाँ"},
        {"1000वाँ", "1000वाँ"},
        {"3रा", "तीसरा"},
        {"4था", "चौथा"},
        {"6ठा", "छठा"},
        {"4थी", "चौथी"},
        {"6ठी", "छठी"},
        {"5वीं", "पाँचवी"},
        {"5वां", "पाँचवाँ"},
        {"2.5 करोड़", "दो दशमलव पाँच करोड़"},
        {"1.5 हज़ार", "एक दशमलव पाँच हज़ार"},
        {"2/100", "दो बटा एक सौ"},
        {"1/100", "एक बटा एक सौ"},
        {"(5)", "(पाँच)"},
        {"[5]", "[पाँच]"},
        {"5?", "पाँच?"},
        {"5 ।", "पाँच।"},
    });
}

TEST(FstJapanese, Classes) {
    expectAll("ja", {
        {"りんごが12個あります。", "りんごが十二個あります。"},
        {"-5", "マイナス五"},
        {"0", "零"},
        {"10", "十"},
        {"101", "百一"},
        {"1000", "千"},
        {"10005", "一万五"},
        {"2024", "二千二十四"},
        {"1,234,567", "百二十三万四千五百六十七"},
        {"100000000", "一億"},
        {"3.14", "三点一四"},
        {"第1回", "第一回"},
        {"3番目", "三番目"},
        {"1/2", "二分の一"},
        {"2/3", "三分の二"},
        {"50%", "五十パーセント"},
        {"500円", "五百円"},
        {"¥1,000", "千円"},
        {"$5", "五ドル"},
        {"5km", "五キロメートル"},
        {"2.5kg", "二点五キログラム"},
        {"2024年1月5日", "二千二十四年一月五日"},
        {"2024/01/05", "二千二十四年一月五日"},
        {"1月5日", "一月五日"},
        {"14:30", "十四時三十分"},
        {"14時30分", "十四時三十分"},
        {"9:05", "九時五分"},
        {"14:00", "十四時"},
        {"0:05", "零時五分"},
        {"23:59:59", "二十三時五十九分五十九秒"},
        {"1/3", "三分の一"},
        {"100%", "百パーセント"},
        {"2024年12月31日", "二千二十四年十二月三十一日"},
        {"12月31日", "十二月三十一日"},
        {"123456789012", "千二百三十四億五千六百七十八万九千十二"},
        // past twelve digits a run is read digit by digit, not as a number and a digit
        {"1000000000000", "一〇〇〇〇〇〇〇〇〇〇〇〇"},
        {"007", "〇〇七"},
        {"こんにちは、世界！", "こんにちは、世界！"},
    });
}

TEST(FstJapanese, Bounds) {
    expectAll("ja", {
        {"14時", "十四時"},
        {"9時5分", "九時五分"},
        {"2.5%", "二点五パーセント"},
        {"第12回", "第十二回"},
        {"12番目", "十二番目"},
        {"¥5.5", "五点五円"},
        {"0123", "〇一二三"},
        {"0123456789012345", "〇一二三四五六七八九〇一二三四五"},
        {"999年", "九百九十九年"},
        {"0/5", "零/五"},
        // the clock of a schedule runs past midnight up to 29:59; 30 is no hour
        {"24:00", "二十四時"},
        {"25:00", "二十五時"},
        {"25:30", "二十五時三十分"},
        {"29:59", "二十九時五十九分"},
        {"29:59:59", "二十九時五十九分五十九秒"},
        {"25時30分", "二十五時三十分"},
        {"深夜27時", "深夜二十七時"},
        {"30:00", "三十対〇〇"},
        {"30時", "三十時"},
        // zero seconds are not said, zero minutes before seconds are
        {"14:30:00", "十四時三十分"},
        {"12:00:30", "十二時零分三十秒"},
        {"14:00:00", "十四時"},
        {"09:05", "九時五分"},
        {"009:05", "〇〇九対〇五"},
        {"14:60", "十四対六十"},
    });
}

TEST(FstChinese, Classes) {
    expectAll("zh", {
        {"我有12个苹果。", "我有十二个苹果。"},
        {"-5", "负五"},
        {"0", "零"},
        {"15", "十五"},
        {"101", "一百零一"},
        {"1010", "一千零一十"},
        {"10005", "一万零五"},
        {"100010", "十万零一十"},
        {"2024", "二千零二十四"},
        {"1,234,567", "一百二十三万四千五百六十七"},
        // Twelve digits are still one number, in 亿 and 万.
        {"123456789012", "一千二百三十四亿五千六百七十八万九千零一十二"},
        {"3.14", "三点一四"},
        {"第1名", "第一名"},
        {"1/2", "二分之一"},
        {"50%", "百分之五十"},
        {"500元", "五百元"},
        {"¥5.5", "五点五元"},
        {"$100", "一百美元"},
        {"5km", "五公里"},
        {"2.5kg", "二点五公斤"},
        {"2024年1月5日", "二〇二四年一月五日"},
        {"2024-01-05", "二〇二四年一月五日"},
        {"1月5日", "一月五日"},
        {"14:30", "十四点三十分"},
        {"14:05", "十四点零五分"},
        {"14:00", "十四点"},
        {"0:05", "零点零五分"},
        {"23:59:59", "二十三点五十九分五十九秒"},
        {"100%", "百分之一百"},
        {"¥5", "五元"},
        {"2024年12月31日", "二〇二四年十二月三十一日"},
        {"100000000", "一亿"},
        {"1000000000000", "一零零零零零零零零零零零零"},
        {"我的号码是1234567890123。", "我的号码是一二三四五六七八九零一二三。"},
        {"你好，世界！", "你好，世界！"},
        {"iPhone 15", "iPhone 十五"},
    });
}

TEST(FstChinese, Bounds) {
    expectAll("zh", {
        {"\uFF0D5", "负五"},  // a full-width hyphen
        {"0123456789012345", "零一二三四五六七八九零一二三四五"},
        {"9999/9999", "九千九百九十九分之九千九百九十九"},
        {"10000/2", "一万/二"},
        {"0/5", "零/五"},
        {"999年", "九百九十九年"},
        {"2.5%", "百分之二点五"},
        {"-5%", "百分之负五"},
        {"1000年", "一〇〇〇年"},
        {"2999年", "二九九九年"},
        {"3000年", "三千年"},
        {"2024年12月", "二〇二四年十二月"},
        {"2024/12/31", "二〇二四年十二月三十一日"},
        {"24:00", "二十四点"},
        {"14:5", "十四比五"},  // a clock writes two digits after the colon
        {"14:30:5", "十四比三十比五"},
        {"14:30:15", "十四点三十分十五秒"},
        {"14:30:00", "十四点三十分"},
        {"12:00:30", "十二点零分三十秒"},
        {"14:00:00", "十四点"},
        {"14:05:05", "十四点零五分零五秒"},
        {"09:05", "九点零五分"},
        // Only minutes and seconds below ten take 零: ten itself does not.
        {"14:09", "十四点零九分"},
        {"14:10", "十四点十分"},
        {"14:10:10", "十四点十分十秒"},
        {"14:09:10", "十四点零九分十秒"},
        {"14点10分", "十四点十分"},
        {"14点", "十四点"},
        {"14点30分", "十四点三十分"},
        {"123,456,789,012", "一千二百三十四亿五千六百七十八万九千零一十二"},
        {"1,000", "一千"},
        {"¥1,000", "一千元"},
        {"5.5元", "五点五元"},
        {"100米", "一百米"},
        // every character that is no number is kept, blanks between numbers are one space
        {"我😀有5个", "我😀有五个"},
        {"café 5个", "café 五个"},
        {"5\t6", "五 六"},
        {"5   6", "五 六"},
        {"~5", "~五"},
    });
}

// Chinese and Japanese text has no blanks between its items, so a run of digits is read whole: its
// number is never cut between two readings (13月 is no 1 and a month 3, 25:00 no 2 and 5 o'clock).
TEST(FstLanguages, DigitRunsAreReadWhole) {
    expectEach({
        {"zh", "13月1日", "十三月一日"},
        {"ja", "13月1日", "十三月一日"},
        {"zh", "12月1日", "十二月一日"},
        {"zh", "会议在13月1日开始", "会议在十三月一日开始"},
        {"zh", "2024年13月1日", "二〇二四年十三月一日"},
        {"zh", "5月32日", "五月三十二日"},
        {"zh", "25:00", "二十五比零零"},
        {"zh", "30:00", "三十比零零"},
        {"zh", "29:00", "二十九比零零"},
        {"ja", "24:00", "二十四時"},
        {"zh", "12:3045", "十二比三千零四十五"},
        {"ja", "14:305", "十四対三百五"},
        {"zh", "2024年12月1日5", "二〇二四年十二月一日五"},
        {"zh", "100%5", "百分之一百五"},
        {"ja", "第13", "第十三"},
        // a run that no number reads stays as written, never read in part
        {"zh", "12345678901234567890123456789012345678901", "12345678901234567890123456789012345678901"},
        {"zh", "1234567890123456789012345678901234567890", "一二三四五六七八九零一二三四五六七八九零一二三四五六七八九零一二三四五六七八九零"},
        {"ja", "0000000000000000", "〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇"},
        {"ja", "00000000000000000", "00000000000000000"},
        {"zh", "号码00000000000000000和5", "号码00000000000000000和五"},
        // digits apart from each other are read apart
        {"zh", "5 6", "五 六"},
        {"ja", "5月6日", "五月六日"},
    });
}

// Three numbers or more joined by one slash or hyphen that make no date are read one by one with
// their marks kept: the last two are no fraction, the hyphen no minus sign.
TEST(FstLanguages, NumbersJoinedLikeADateThatIsNone) {
    expectEach({
        {"zh", "2024/12/32", "二千零二十四/十二/三十二"},
        {"zh", "2024-12-32", "二千零二十四-十二-三十二"},
        {"zh", "2024/13/01", "二千零二十四/十三/零一"},
        {"zh", "2024/00/05", "二千零二十四/零零/零五"},
        {"zh", "0999/12/31", "零九九九/十二/三十一"},
        {"zh", "1/2/3", "一/二/三"},
        {"zh", "5-6-7", "五-六-七"},
        {"zh", "2024/12/31/5", "二千零二十四/十二/三十一/五"},
        {"zh", "2024/12/00", "二千零二十四/十二/零零"},
        {"zh", "2024/0/5", "二千零二十四/零/五"},
        {"zh", "2024/001/05", "二千零二十四/零零一/零五"},
        {"zh", "-1/2/3", "负一/二/三"},
        {"ja", "1/-2/3", "一/マイナス二/三"},
        {"zh", "日期2024/12/32无效", "日期二千零二十四/十二/三十二无效"},
        {"ja", "2024/12/32", "二千二十四/十二/三十二"},
        {"ja", "2024-12-32", "二千二十四-十二-三十二"},
        {"ja", "1/2/3", "一/二/三"},
        // a date, a fraction and a negative number keep their readings
        {"zh", "2024/12/31", "二〇二四年十二月三十一日"},
        {"zh", "2024-12-31", "二〇二四年十二月三十一日"},
        {"ja", "2024-12-31", "二千二十四年十二月三十一日"},
        {"ja", "2024/12/31", "二千二十四年十二月三十一日"},
        // the first day of a month is a day like any other
        {"zh", "2024/12/01", "二〇二四年十二月一日"},
        {"zh", "2024-01-01", "二〇二四年一月一日"},
        {"zh", "2024/1/1", "二〇二四年一月一日"},
        {"ja", "2024/12/01", "二千二十四年十二月一日"},
        {"ja", "2024-01-01", "二千二十四年一月一日"},
        {"zh", "12/32", "三十二分之十二"},
        {"zh", "-5", "负五"},
    });
}

// Every quotation mark of the languages written with blanks is a token of its own on either side
// of a number, and keeps the spacing it has in the written text.
TEST(FstLanguages, QuotationMarksAroundANumber) {
    struct Number {
        const char* code;
        const char* five;
    };
    const Number numbers[] = {{"en", "five"}, {"de", "fünf"}, {"es", "cinco"}, {"fr", "cinq"}, {"hi", "पाँच"}};
    const char* const marks[] = {"«", "»", "„", "“", "”", "‚", "‘", "’", "‹", "›"};
    for (const Number& n : numbers) {
        for (const char* open : marks) {
            for (const char* close : {"«", "»", "“", "”", "‘", "’", "‹", "›"}) {
                const std::string written = std::string(open) + "5" + close;
                EXPECT_EQ(normalizeFor(n.code, written), std::string(open) + n.five + close) << n.code << ": " << written;
            }
        }
    }
}

// An opening or closing mark keeps the spacing it has in the written text.
TEST(FstLanguages, MarksKeepTheirSpacing) {
    expectEach({
        {"es", "¿5?", "¿cinco?"},
        {"es", "¡5!", "¡cinco!"},
        {"es", "¿Tienes 5 años?", "¿Tienes cinco años?"},
        {"es", "¿ 5 ?", "¿ cinco ?"},
        {"fr", "«5»", "«cinq»"},
        {"fr", "« 5 »", "« cinq »"},
        {"de", "„5“", "„fünf“"},
        {"de", "Er sagte „5“ und ging.", "Er sagte „fünf“ und ging."},
        {"de", "«5»", "«fünf»"},
        {"hi", "«5»", "«पाँच»"},
        {"en", "«5» ‘5’ (5) “5”", "«five» ‘five’ (five) “five”"},
        {"en", "“ 5 ”", "“ five ”"},
        {"en", "He said “I have 12 apples.” and left.", "He said “I have twelve apples.” and left."},
        {"en", "‘3’, “4”.", "‘three’, “four”."},
        {"de", "Er sagte »5« und ›6‹.", "Er sagte »fünf« und ›sechs‹."},
        {"fr", "‹ 5 ›", "‹ cinq ›"},
        {"es", "“5”.", "“cinco”."},
        // two marks before a number, and quotes inside spaced brackets
        {"en", "(“5”) “(5)” ‘“5”’", "(“five”) “(five)” ‘“five”’"},
        {"en", "( “5” ) and ( ‘5’ ) x", "( “five” ) and ( ‘five’ ) x"},
        {"de", "»„5“« (‚5‘)", "»„fünf“« (‚fünf‘)"},
        {"es", "¿(5)? «“5”»", "¿(cinco)? «“cinco”»"},
        // an apostrophe for the century, and one inside a word
        {"en", "the ’90s", "the ’nineties"},
        {"en", "rock ’n’ roll", "rock ’n’ roll"},
        // the Spanish inverted marks inside English text
        {"en", "She asked ¿5? and ¡6!", "She asked ¿five? and ¡six!"},
        {"en", "¿(5)?", "¿(five)?"},
        // a mark spaced after a closing mark, or two marks with a blank between them: the later
        // mark has been given a blank by the earlier one and still keeps its own spacing
        {"de", "Er rief „5“ ! Dann „6“ ?", "Er rief „fünf“ ! Dann „sechs“ ?"},
        {"de", "Wie bitte ? ! Es sind 5 .", "Wie bitte ? ! Es sind fünf ."},
        {"es", "Dijo «5» ; luego, «6» .", "Dijo «cinco» ; luego, «seis» ."},
        {"fr", "Il a dit «5» ? Oui.", "Il a dit «cinq» ? Oui."},
        {"fr", "Quoi ? ! Il a 5 ans .", "Quoi ? ! Il a cinq ans ."},
        {"en", "What ? ! 5 .", "What ? ! five ."},
    });
}

// Numbers joined by a colon that no clock of the language reads are a ratio or a score: the colon
// is read as the language's word for it. A time of day keeps its reading.
TEST(FstLanguages, ColonBetweenNumbersThatMakeNoTime) {
    expectEach({
        {"zh", "比分25:18。", "比分二十五比十八。"},
        {"zh", "12:60", "十二比六十"},
        {"zh", "24:30", "二十四点三十分"},
        {"zh", "23:59", "二十三点五十九分"},
        {"zh", "1:2:60", "一比二比六十"},
        {"ja", "30:18", "三十対十八"},
        {"ja", "29:59", "二十九時五十九分"},
        {"ja", "14:60", "十四対六十"},
        // one digit after the colon is no clock's minute: a ratio or a score
        {"zh", "比例是1:2。", "比例是一比二。"},
        {"zh", "比分3:2", "比分三比二"},
        {"ja", "3:2で勝った", "三対二で勝った"},
        {"zh", "14点5分", "十四点零五分"},
        {"ja", "9時5分", "九時五分"},
    });
}

// Two whole numbers joined by a hyphen or an en dash are a range, read with the language's word
// between them; a date keeps its reading.
TEST(FstLanguages, RangesOfTwoNumbers) {
    expectEach({
        {"de", "Von 9-17 Uhr geöffnet, Seiten 10–20.", "Von neun bis siebzehn Uhr geöffnet, Seiten zehn bis zwanzig."},
        {"de", "2-3 Tage", "zwei bis drei Tage"},
        {"es", "Páginas 10-20.", "Páginas diez a veinte."},
        {"es", "Ganó 2–1.", "Ganó dos a uno."},
        {"fr", "Pages 10-20.", "Pages dix à vingt."},
        {"hi", "पृष्ठ 10-20 पढ़ें।", "पृष्ठ दस से बीस पढ़ें।"},
        {"de", "2024-01-05", "fünfter januar zweitausendvierundzwanzig"},
        {"de", "5-", "5-"},
        {"de", "5-6-7", "5-6-7"},
        {"fr", "-5", "moins cinq"},
        // in Chinese and Japanese the hyphen is no minus sign between two numbers
        {"zh", "约有10-20人。", "约有十到二十人。"},
        {"zh", "10–20", "十到二十"},
        {"ja", "約10-20人。", "約十から二十人。"},
        {"zh", "5--6", "五-负六"},
        // a range before a unit is the quantity of the measure
        {"zh", "约10-20公里", "约十到二十公里"},
        {"ja", "10-20km", "十から二十キロメートル"},
        {"de", "2-3 kg Mehl", "zwei bis drei kilogramm Mehl"},
        {"es", "10-20 km", "diez a veinte kilómetros"},
        {"fr", "10–20 km", "dix à vingt kilomètres"},
        {"hi", "10-15 किमी", "दस से पन्द्रह किलोमीटर"},
        // and of a percentage or an ordinal
        {"zh", "10-20%", "百分之十到二十"},
        {"zh", "第10-20名", "第十到二十名"},
        {"ja", "10-20%", "十から二十パーセント"},
        {"zh", "2024-01-05", "二〇二四年一月五日"},
    });
}

// A telephone number's groups joined by hyphens are read digit by digit, the hyphens kept.
TEST(FstLanguages, TelephoneNumbersInChineseAndJapanese) {
    expectEach({
        {"zh", "我的电话是138-1234-5678。", "我的电话是一三八-一二三四-五六七八。"},
        {"zh", "010-12345678", "零一零-一二三四五六七八"},
        {"ja", "電話番号は03-1234-5678です。", "電話番号は〇三-一二三四-五六七八です。"},
        {"ja", "0120-123-456", "〇一二〇-一二三-四五六"},
        // a date and a run of numbers that start with another digit keep their readings
        {"zh", "1985-10-12", "一九八五年十月十二日"},
        {"zh", "238-1234-5678", "二百三十八-一千二百三十四-五千六百七十八"},
        {"zh", "13-1234-5678", "一三-一二三四-五六七八"},
        {"zh", "138-12-5678", "一百三十八-十二-五千六百七十八"},
        {"zh", "138-12345-5678", "一百三十八-一万二千三百四十五-五千六百七十八"},
        {"zh", "01234-5678-9012", "零一二三四-五千六百七十八-九千零一十二"},
        {"zh", "010-1234567", "零一零-一二三四五六七"},
    });
}

// An amount has cents only with two digits after the decimal mark: 5,100 € is no five euros and a
// hundred cents, and its number is still read as a decimal.
TEST(FstLanguages, ThreeDigitsAfterTheDecimalMarkAreNoCents) {
    struct Row {
        const char* code;
        const char* written;
        const char* reading;  // how the output starts, or nullptr
        const char* minorUnit;
    };
    const Row rows[] = {
        {"es", "5,100 €", "cinco coma uno cero cero", "céntimo"},
        {"es", "0,100 €", "cero coma uno cero cero", "céntimo"},
        {"fr", "5,100 €", "cinq virgule un zéro zéro", "centime"},
        {"fr", "0,100 €", "zéro virgule un zéro zéro", "centime"},
        {"de", "5,100 €", "fünf komma eins null null", "cent"},
        {"de", "0,100 €", "null komma eins null null", "cent"},
        {"hi", "\u20B95.100", nullptr, "पैसे"},
        {"hi", "\u20B90.100", nullptr, "पैसे"},
    };
    for (const Row& r : rows) {
        const std::optional<std::string> out = normalizeFor(r.code, r.written);
        ASSERT_TRUE(out.has_value()) << r.code << ": " << r.written;
        EXPECT_EQ(out->find(r.minorUnit), std::string::npos) << r.code << ": " << r.written << " -> " << *out;
        if (r.reading) {
            EXPECT_EQ(out->rfind(r.reading, 0), 0u) << r.code << ": " << r.written << " -> " << *out;
        }
    }
    // one digit, or three to twelve, after the mark make a decimal amount of the major unit, with
    // the sign before or after it, any currency and in a sentence
    expectEach({
        {"de", "5,100 €", "fünf komma eins null null euro"},
        {"de", "€5,100", "fünf komma eins null null euro"},
        {"de", "0,100 €", "null komma eins null null euro"},
        {"de", "5,5 €", "fünf komma fünf euro"},
        {"de", "1,5 €", "eins komma fünf euro"},
        {"de", "5,100 $", "fünf komma eins null null dollar"},
        {"de", "1.234,567 €", "eintausendzweihundertvierunddreißig komma fünf sechs sieben euro"},
        {"de", "5,123456789012 €", "fünf komma eins zwei drei vier fünf sechs sieben acht neun null eins zwei euro"},
        {"de", "5,1234567890123 €", "5,1234567890123 €"},
        {"de", "Das sind 5,100 € pro Stück.", "Das sind fünf komma eins null null euro pro Stück."},
        {"es", "5,100 €", "cinco coma uno cero cero euros"},
        {"es", "5,5 €", "cinco coma cinco euros"},
        {"es", "1,5 €", "uno coma cinco euros"},
        {"es", "5,050 EUR", "cinco coma cero cinco cero euros"},
        {"es", "5,100 $", "cinco coma uno cero cero dólares"},
        {"fr", "5,100 €", "cinq virgule un zéro zéro euros"},
        {"fr", "€5,100", "cinq virgule un zéro zéro euros"},
        {"fr", "1,5 €", "un virgule cinq euros"},
        {"hi", "\u20B95.100", "पाँच दशमलव एक शून्य शून्य रुपये"},
        {"hi", "5.100 \u20B9", "पाँच दशमलव एक शून्य शून्य रुपये"},
        {"hi", "\u20B95.5", "पाँच दशमलव पाँच रुपये"},
        {"hi", "\u20B91,23,456.789", "एक लाख तेईस हज़ार चार सौ छप्पन दशमलव सात आठ नौ रुपये"},
    });
    // two digits are cents
    expectEach({
        {"es", "5,99 €", "cinco euros con noventa y nueve céntimos"},
        {"fr", "0,99 €", "quatre-vingt-dix-neuf centimes"},
        {"de", "5,99 €", "fünf euro neunundneunzig cent"},
        {"hi", "\u20B95.99", "पाँच रुपये निन्यानबे पैसे"},
    });
}

// The seven codes, compared byte for byte; anything else has no normaliser.
TEST(FstLanguages, OnlyTheSevenCodesHaveANormaliser) {
    for (const char* code : {"en", "zh", "ja", "fr", "es", "de", "hi"}) EXPECT_TRUE(isLanguageCode(code)) << code;
    for (const char* code : {"xx", "EN", "De", "e", "eng", "en ", "", "h", "hin"}) {
        EXPECT_FALSE(isLanguageCode(code)) << code;
        EXPECT_EQ(normalizeFor(code, "5"), std::nullopt) << code;
    }
}

// The minus sign U+2212 reads as the hyphen does, in every language.
TEST(FstLanguages, MinusSign) {
    const Case cases[] = {{"de", "minus fünf"}, {"es", "menos cinco"}, {"fr", "moins cinq"},
                          {"hi", "ऋण पाँच"},    {"ja", "マイナス五"},  {"zh", "负五"}};
    for (const Case& c : cases) EXPECT_EQ(normalizeFor(c.written, "\u22125"), c.spoken) << c.written;
}

// An opening or closing mark of the language is a token of its own, so the number beside it is read.
TEST(FstLanguages, MarksAroundANumber) {
    struct Marked {
        const char* code;
        const char* written;
        const char* number;
    };
    const Marked cases[] = {{"es", "¿5?", "cinco"},  {"es", "¡5!", "cinco"},    {"fr", "«5»", "cinq"},
                            {"de", "„5“", "fünf"},   {"de", "(5)", "fünf"},     {"es", "[5]", "cinco"},
                            {"hi", "5।", "पाँच"},    {"fr", "{5}", "cinq"},     {"de", "\"5\"", "fünf"},
                            {"es", "'5'", "cinco"}};
    for (const Marked& c : cases) {
        const std::string spoken = normalizeFor(c.code, c.written).value_or("");
        EXPECT_NE(spoken.find(c.number), std::string::npos) << c.code << ": " << c.written << " gives " << spoken;
        EXPECT_EQ(spoken.find('5'), std::string::npos) << c.code << ": " << c.written << " gives " << spoken;
    }
}

}  // namespace
}  // namespace lexnorm::fst
