// Chinese classify and verbalize grammars: Arabic numerals to Chinese numerals
// (2024: 二千零二十四), years digit by digit (二〇二四年), times with 点分秒,
// money in 元 and percentages as 百分之.
#include "common/Cjk.hpp"

namespace grammarc::zh {
namespace {

using namespace lang;

// The spell-out writes the zero of 一百〇一 as 〇; in running numbers it is 零.
std::string withZero(std::string w) {
    const std::string ring = "〇", zero = "零";
    for (size_t at; (at = w.find(ring)) != std::string::npos;) w.replace(at, ring.size(), zero);
    return w;
}

const CjkSettings& settings() {
    static const CjkSettings s = [] {
        static const Spell spell("zh");
        CjkSettings x;
        x.code = "zh";
        x.cardinal = [](uint64_t n) { return withZero(spell(n, "%spellout-numbering")); };
        // After a head group 10..19 are 一十..一十九: 十万零一十.
        x.inner = [](uint64_t n) {
            const std::string w = withZero(spell(n, "%spellout-numbering"));
            return w.rfind("十", 0) == 0 ? "一" + w : w;
        };
        x.year = [](uint64_t n) { return spell(n, "%spellout-numbering-year"); };
        x.digit = [](uint64_t n) { return withZero(spell(n, "%spellout-numbering")); };
        x.minus = "负";
        x.point = "点";
        x.fractionJoiner = "分之";
        x.hour = "点";
        x.minute = "分";
        x.second = "秒";
        x.ratio = "比";
        x.rangeWord = "到";
        x.minutePad = "零";
        x.percentAsFraction = true;
        return x;
    }();
    return s;
}

Register classify("zh_classify.fst", [](const Context& ctx) { return cjkClassify(ctx, settings()); });
Register verbalize("zh_verbalize.fst", [](const Context&) { return cjkVerbalize(settings()); });

}  // namespace
}  // namespace grammarc::zh
