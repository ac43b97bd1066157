// Each language's grammars on written inputs, with the spoken forms written
// from the language's own rules.
#include "fst/Languages.hpp"

#include <gtest/gtest.h>

namespace lexnorm::fst {
namespace {

struct Case {
    const char* written;
    const char* spoken;
};

void expectAll(const char* code, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(normalizeFor(code, c.written), c.spoken) << code << ": " << c.written;
}

TEST(FstGerman, Classes) {
    expectAll("de", {
        {"Ich habe 12 Äpfel.", "Ich habe zwölf Äpfel."},
        {"-5", "minus fünf"},
        {"0", "null"},
        {"1", "eins"},
        {"21", "einundzwanzig"},
        {"101", "einhunderteins"},
        {"1234", "eintausendzweihundertvierunddreißig"},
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
        {"Hallo Welt, wie geht's?", "Hallo Welt, wie geht's?"},
    });
}

}  // namespace
}  // namespace lexnorm::fst
