#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

enum class Script { latin, cyrillic, greek };

// The languages a caller may expect, with their scripts.
enum class Language {
    english, spanish, french, german, italian, portuguese, romanian, dutch, danish, swedish,
    finnish, hungarian, estonian, latvian, lithuanian, maltese, polish, czech, slovak, slovenian,
    croatian, bosnian, russian, ukrainian, belarusian, bulgarian, serbian, greek,
};

namespace language {
const std::vector<Language>& allCases();
// The two-letter code.
const std::string& rawValue(Language l);
// Exact match of the code; none otherwise.
std::optional<Language> fromRawValue(const std::string& raw);
Script script(Language l);
}  // namespace language

// Token id to piece text, as the vocabulary files give it.
using Vocabulary = std::map<int, std::string>;

// Replaces a token whose text is not in the expected script by the best candidate that is.
namespace TokenLanguageFilter {

struct Choice {
    int tokenId = 0;
    float probability = 0;
};

// True when every scalar of the UTF-8 text is allowed for the script (so true for "").
bool matches(const std::string& text, Script script);
// The piece with every word-start mark removed.
std::string stripWordMarks(const std::string& piece);

std::optional<Choice> filterTopK(const std::vector<int>& topKIds, const std::vector<float>& topKLogits,
                                 const Vocabulary& vocabulary, Script preferredScript);

}  // namespace TokenLanguageFilter
}  // namespace ostrel
