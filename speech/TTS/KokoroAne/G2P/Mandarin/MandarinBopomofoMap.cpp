#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinBopomofoMap.hpp"

#include <map>

namespace ostrel {

namespace {

const std::map<std::string, std::string>& finalsByName() {
    static const std::map<std::string, std::string> table(MandarinBopomofoMap::finalMap().begin(),
                                                          MandarinBopomofoMap::finalMap().end());
    return table;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& MandarinBopomofoMap::initialMap() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"zh", "ㄓ"}, {"ch", "ㄔ"}, {"sh", "ㄕ"}, {"b", "ㄅ"}, {"p", "ㄆ"}, {"m", "ㄇ"}, {"f", "ㄈ"},
        {"d", "ㄉ"},  {"t", "ㄊ"},  {"n", "ㄋ"},  {"l", "ㄌ"}, {"g", "ㄍ"}, {"k", "ㄎ"}, {"h", "ㄏ"},
        {"j", "ㄐ"},  {"q", "ㄑ"},  {"x", "ㄒ"},  {"r", "ㄖ"}, {"z", "ㄗ"}, {"c", "ㄘ"}, {"s", "ㄙ"},
    };
    return table;
}

const std::vector<std::pair<std::string, std::string>>& MandarinBopomofoMap::finalMap() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"a", "ㄚ"},    {"o", "ㄛ"},   {"e", "ㄜ"},    {"ie", "ㄝ"},   {"ai", "ㄞ"},  {"ei", "ㄟ"},  {"ao", "ㄠ"},
        {"ou", "ㄡ"},   {"an", "ㄢ"},  {"en", "ㄣ"},   {"ang", "ㄤ"},  {"eng", "ㄥ"}, {"er", "ㄦ"},  {"ii", "ㄭ"},
        {"iii", "十"},  {"ve", "月"},  {"ia", "压"},   {"ian", "言"},  {"iang", "阳"}, {"iao", "要"}, {"in", "阴"},
        {"ing", "应"},  {"iong", "用"}, {"i", "ㄧ"},   {"u", "ㄨ"},    {"v", "ㄩ"},   {"iou", "又"}, {"ong", "中"},
        {"ua", "穵"},   {"uai", "外"}, {"uan", "万"},  {"uang", "王"}, {"uei", "为"}, {"uen", "文"}, {"ueng", "瓮"},
        {"uo", "我"},   {"van", "元"}, {"vn", "云"},
    };
    return table;
}

const std::set<std::string>& MandarinBopomofoMap::allowedPunctuation() {
    static const std::set<std::string> set = {";", ":", ",", ".", "!", "?", "/", "—", "…", "\"", "(", ")",
                                              "\u201C", "\u201D", " "};
    return set;
}

std::string MandarinBopomofoMap::normalizePinyinForLookup(const std::string& base) {
    static const std::map<std::string, std::string> rules = {
        {"yi", "i"},     {"ya", "ia"},   {"ye", "ie"},     {"yao", "iao"}, {"you", "iou"},   {"yan", "ian"},
        {"yin", "in"},   {"yang", "iang"}, {"ying", "ing"}, {"yong", "iong"}, {"wu", "u"},   {"wa", "ua"},
        {"wo", "uo"},    {"wai", "uai"}, {"wei", "uei"},   {"wan", "uan"}, {"wen", "uen"},   {"wang", "uang"},
        {"weng", "ueng"}, {"yu", "v"},   {"yue", "ve"},    {"yuan", "van"}, {"yun", "vn"},
    };
    const auto it = rules.find(base);
    return it == rules.end() ? base : it->second;
}

std::string MandarinBopomofoMap::sibilantIFix(const std::string& initial, const std::string& final) {
    if (final != "i") return final;
    if (initial == "z" || initial == "c" || initial == "s") return "ii";
    if (initial == "zh" || initial == "ch" || initial == "sh" || initial == "r") return "iii";
    return final;
}

std::optional<std::string> MandarinBopomofoMap::encode(const std::string& rawBase, int tone, bool erhua) {
    if (rawBase.empty()) return std::nullopt;
    const std::string base = normalizePinyinForLookup(rawBase);
    std::string initial, initialLetter, final = base;
    for (const auto& [name, letter] : initialMap()) {
        if (base.compare(0, name.size(), name) == 0) {
            initial = name;
            initialLetter = letter;
            final = base.substr(name.size());
            break;
        }
    }
    final = sibilantIFix(initial, final);
    if ((initial == "j" || initial == "q" || initial == "x") && !final.empty() && final[0] == 'u') final[0] = 'v';
    std::string out;
    if (!initial.empty()) {
        if (final == "ui")
            final = "uei";
        else if (final == "un")
            final = "uen";
        else if (final == "iu")
            final = "iou";
        out += initialLetter;
    }
    if (!final.empty()) {
        const auto it = finalsByName().find(final);
        if (it == finalsByName().end()) return std::nullopt;
        out += it->second;
    }
    if (erhua) out += "ㄦ";
    if (tone >= 1 && tone <= 5) out += static_cast<char>('0' + tone);
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace ostrel
