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
        {"Hallo Welt, wie geht's?", "Hallo Welt, wie geht's?"},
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
        {"Hola, ¿qué tal?", "Hola, ¿qué tal?"},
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
        {"Bonjour, ça va ?", "Bonjour, ça va ?"},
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
        {"वह 1947 में आया।", "वह उन्नीस सौ सैंतालीस में आया।"},
        {"नमस्ते, आप कैसे हैं?", "नमस्ते, आप कैसे हैं?"},
        // The post-process grammar takes the space before the danda away.
        {"वह ठीक है ।", "वह ठीक है।"},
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
        {"こんにちは、世界！", "こんにちは、世界！"},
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
        {"你好，世界！", "你好，世界！"},
        {"iPhone 15", "iPhone 十五"},
    });
}

}  // namespace
}  // namespace lexnorm::fst
