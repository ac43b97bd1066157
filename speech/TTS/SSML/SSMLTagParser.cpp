#include "speech/TTS/SSML/SSMLTagParser.hpp"

#include <algorithm>
#include <functional>

#include "speech/TTS/Shared/TextRegex.hpp"

namespace ostrel::SSMLTagParser {
namespace {

using tts_text::TextRegex;

const TextRegex& phonemePattern() {
    static const TextRegex re("<phoneme\\s+([^>]+)>([^<]*)</phoneme>", true);
    return re;
}
const TextRegex& subPattern() {
    static const TextRegex re("<sub\\s+([^>]+)>([^<]*)</sub>", true);
    return re;
}
const TextRegex& sayAsPattern() {
    static const TextRegex re("<say-as\\s+([^>]+)>([^<]*)</say-as>", true);
    return re;
}

const TextRegex& attribute(const std::string& name) {
    static const TextRegex alphabet("\\balphabet\\s*=\\s*[\"']([^\"']*)[\"']", true);
    static const TextRegex ph("\\bph\\s*=\\s*[\"']([^\"']*)[\"']", true);
    static const TextRegex alias("\\balias\\s*=\\s*[\"']([^\"']*)[\"']", true);
    static const TextRegex interpretAs("\\binterpret-as\\s*=\\s*[\"']([^\"']*)[\"']", true);
    static const TextRegex format("\\bformat\\s*=\\s*[\"']([^\"']*)[\"']", true);
    if (name == "alphabet") return alphabet;
    if (name == "ph") return ph;
    if (name == "alias") return alias;
    if (name == "interpret-as") return interpretAs;
    return format;
}

std::optional<std::string> attributeValue(const std::string& attributes, const std::string& name) {
    auto m = attribute(name).firstMatch(attributes);
    if (!m || !m->participated[1]) return std::nullopt;
    return m->groups[1];
}

using Builder = std::function<std::optional<SSMLParsedTag::TagType>(const std::string&, const std::string&)>;

void enumerateMatches(const std::string& text, const TextRegex& pattern, const Builder& createTagType,
                      std::vector<SSMLParsedTag>& out) {
    for (const auto& m : pattern.findAll(text)) {
        if (!m.participated[1] || !m.participated[2]) continue;
        if (auto type = createTagType(m.groups[1], m.groups[2])) out.push_back({*type, m.start, m.end});
    }
}

}  // namespace

std::vector<SSMLParsedTag> parse(const std::string& text) {
    std::vector<SSMLParsedTag> tags;
    enumerateMatches(text, phonemePattern(), [](const std::string& attrs, const std::string& content)
                         -> std::optional<SSMLParsedTag::TagType> {
        auto ph = attributeValue(attrs, "ph");
        if (!ph) return std::nullopt;
        return SSMLParsedTag::Phoneme{attributeValue(attrs, "alphabet").value_or("ipa"), *ph, content};
    }, tags);
    enumerateMatches(text, subPattern(), [](const std::string& attrs, const std::string& content)
                         -> std::optional<SSMLParsedTag::TagType> {
        auto alias = attributeValue(attrs, "alias");
        if (!alias) return std::nullopt;
        return SSMLParsedTag::Sub{*alias, content};
    }, tags);
    enumerateMatches(text, sayAsPattern(), [](const std::string& attrs, const std::string& content)
                         -> std::optional<SSMLParsedTag::TagType> {
        auto kind = attributeValue(attrs, "interpret-as");
        if (!kind) return std::nullopt;
        return SSMLParsedTag::SayAs{*kind, attributeValue(attrs, "format"), content};
    }, tags);
    std::stable_sort(tags.begin(), tags.end(),
                     [](const SSMLParsedTag& a, const SSMLParsedTag& b) { return a.rangeStart > b.rangeStart; });
    return tags;
}

}  // namespace ostrel::SSMLTagParser
