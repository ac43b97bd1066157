// Japanese classify and verbalize grammars: Arabic numerals to kanji numerals
// (2024: 二千二十四), dates with 年月日, times with 時分秒, money in 円.
#include "common/Cjk.hpp"

namespace grammarc::ja {
namespace {

using namespace lang;

const CjkSettings& settings() {
    static const CjkSettings s = [] {
        static const Spell spell("ja");
        CjkSettings x;
        x.code = "ja";
        x.cardinal = [](uint64_t n) { return n == 0 ? std::string("零") : spell(n, "%spellout-numbering"); };
        x.inner = x.cardinal;
        x.year = x.cardinal;  // 2024年: 二千二十四年
        x.digit = [](uint64_t n) { return spell(n, "%spellout-numbering"); };  // 〇 一 二 ...
        x.minus = "マイナス";
        x.point = "点";
        x.fractionJoiner = "分の";
        x.hour = "時";
        x.minute = "分";
        x.second = "秒";
        x.ratio = "対";
        x.rangeWord = "から";
        x.lastHour = 29;  // schedules run past midnight: 25:30 is 二十五時三十分
        return x;
    }();
    return s;
}

Register classify("ja_classify.fst", [](const Context& ctx) { return cjkClassify(ctx, settings()); });
Register verbalize("ja_verbalize.fst", [](const Context&) { return cjkVerbalize(settings()); });

}  // namespace
}  // namespace grammarc::ja
