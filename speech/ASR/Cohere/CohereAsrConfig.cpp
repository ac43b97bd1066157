#include "speech/ASR/Cohere/CohereAsrConfig.hpp"

namespace ostrel::cohereLanguage {

namespace {
struct Row {
    Language language;
    const char* raw;
    const char* name;
    std::int64_t token;
};
constexpr Row kRows[] = {
    {Language::english, "en", "English", 62},     {Language::french, "fr", "French", 69},
    {Language::german, "de", "German", 76},       {Language::spanish, "es", "Spanish", 169},
    {Language::italian, "it", "Italian", 97},     {Language::portuguese, "pt", "Portuguese", 149},
    {Language::dutch, "nl", "Dutch", 60},         {Language::polish, "pl", "Polish", 148},
    {Language::greek, "el", "Greek", 77},         {Language::arabic, "ar", "Arabic", 28},
    {Language::japanese, "ja", "Japanese", 98},   {Language::chinese, "zh", "Chinese", 50},
    {Language::vietnamese, "vi", "Vietnamese", 194}, {Language::korean, "ko", "Korean", 110},
};
const Row& row(Language l) {
    for (const auto& r : kRows)
        if (r.language == l) return r;
    return kRows[0];
}
}  // namespace

const std::vector<Language>& allCases() {
    static const std::vector<Language> all = [] {
        std::vector<Language> v;
        for (const auto& r : kRows) v.push_back(r.language);
        return v;
    }();
    return all;
}

std::optional<Language> fromRawValue(const std::string& raw) {
    for (const auto& r : kRows)
        if (raw == r.raw) return r.language;
    return std::nullopt;
}

std::string rawValue(Language l) { return row(l).raw; }
std::string englishName(Language l) { return row(l).name; }
std::int64_t tokenId(Language l) { return row(l).token; }

std::vector<std::int64_t> promptSequence(Language l) {
    using T = CohereAsrConfig::SpecialTokens;
    const std::int64_t id = tokenId(l);
    return {T::wordBoundary, T::startOfContext, T::startToken, T::emoUndefined, id, id,
            T::pnc,          T::noitn,          T::notimestamp, T::nodiarize};
}

}  // namespace ostrel::cohereLanguage
