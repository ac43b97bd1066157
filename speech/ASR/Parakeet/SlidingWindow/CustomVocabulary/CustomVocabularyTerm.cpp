#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

std::optional<float> CustomVocabularyTerm::clampSimilarity(std::optional<float> value) {
    if (!value) return std::nullopt;
    if (std::isnan(*value) || *value < 0) return 0.0f;
    if (*value > 1) return 1.0f;
    return value;
}

CustomVocabularyTerm::CustomVocabularyTerm(std::string text_, std::optional<float> weight_,
                                           std::optional<std::vector<std::string>> aliases_,
                                           std::optional<std::vector<std::int64_t>> tokenIds_,
                                           std::optional<std::vector<std::int64_t>> ctcTokenIds_,
                                           std::optional<float> minSimilarity_)
    : text(std::move(text_)),
      weight(weight_),
      aliases(std::move(aliases_)),
      tokenIds(std::move(tokenIds_)),
      ctcTokenIds(std::move(ctcTokenIds_)),
      minSimilarity(clampSimilarity(minSimilarity_)),
      textLowercased(StringUtils::lowercased(text)) {}

CustomVocabularyContext::CustomVocabularyContext(std::vector<CustomVocabularyTerm> terms_, float alpha_,
                                                 float minCtcScore_, float minSimilarity_,
                                                 float minCombinedConfidence_, std::int64_t minTermLength_)
    : terms(std::move(terms_)),
      alpha(alpha_),
      minCtcScore(minCtcScore_),
      minSimilarity(minSimilarity_),
      minCombinedConfidence(minCombinedConfidence_),
      minTermLength(minTermLength_) {}

namespace {

using nlohmann::json;

[[noreturn]] void wrongType(const std::string& path, const char* expected) {
    throw VocabularyFileError("Invalid vocabulary file: \"" + path + "\" must be " + expected);
}

// A present, non-null value under the key, or null.
const json* field(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<float> optionalFloat(const json& object, const char* key, const std::string& path) {
    const json* v = field(object, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrongType(path + key, "a number");
    // Every value here is a small score or weight: one past the 32-bit range would turn to infinity.
    const double d = v->get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        wrongType(path + key, "a finite number within the 32-bit float range");
    return static_cast<float>(d);
}

std::int64_t integer(const json& v, const std::string& path) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::trunc(d) == d && std::abs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    wrongType(path, "an integer");
}

std::optional<std::vector<std::int64_t>> optionalIds(const json& object, const char* key, const std::string& path) {
    const json* v = field(object, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) wrongType(path + key, "an array of integers");
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < v->size(); ++i) ids.push_back(integer((*v)[i], path + key + "[" + std::to_string(i) + "]"));
    return ids;
}

CustomVocabularyTerm termFromJSON(const json& object, const std::string& path) {
    if (!object.is_object()) wrongType(path.substr(0, path.size() - 1), "an object");
    const json* text = field(object, "text");
    if (!text) throw VocabularyFileError("Invalid vocabulary file: \"" + path + "text\" is missing");
    if (!text->is_string()) wrongType(path + "text", "a string");
    std::optional<std::vector<std::string>> aliases;
    if (const json* a = field(object, "aliases")) {
        if (!a->is_array()) wrongType(path + "aliases", "an array of strings");
        aliases.emplace();
        for (const auto& item : *a) {
            if (!item.is_string()) wrongType(path + "aliases", "an array of strings");
            aliases->push_back(item.get<std::string>());
        }
    }
    return CustomVocabularyTerm(text->get<std::string>(), optionalFloat(object, "weight", path), std::move(aliases),
                                optionalIds(object, "tokenIds", path), optionalIds(object, "ctcTokenIds", path),
                                optionalFloat(object, "minSimilarity", path));
}

// A float written as its shortest text, as a JSON number.
nlohmann::ordered_json floatJSON(float value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc() || !std::isfinite(value)) return nlohmann::ordered_json(static_cast<double>(value));
    return nlohmann::ordered_json::parse(std::string(buffer, end));
}

}  // namespace

CustomVocabularyConfig CustomVocabularyConfig::fromJSONText(const std::string& text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        throw VocabularyFileError(std::string("Invalid vocabulary file: ") + e.what());
    }
    if (!root.is_object()) throw VocabularyFileError("Invalid vocabulary file: the document is not a JSON object");
    CustomVocabularyConfig config;
    const json* terms = field(root, "terms");
    if (!terms) throw VocabularyFileError("Invalid vocabulary file: \"terms\" is missing");
    if (!terms->is_array()) wrongType("terms", "an array of term objects");
    for (std::size_t i = 0; i < terms->size(); ++i)
        config.terms.push_back(termFromJSON((*terms)[i], "terms[" + std::to_string(i) + "]."));
    config.alpha = optionalFloat(root, "alpha", "");
    config.minCtcScore = optionalFloat(root, "minCtcScore", "");
    config.minSimilarity = optionalFloat(root, "minSimilarity", "");
    config.minCombinedConfidence = optionalFloat(root, "minCombinedConfidence", "");
    if (const json* v = field(root, "minTermLength")) config.minTermLength = integer(*v, "minTermLength");
    return config;
}

std::string CustomVocabularyConfig::toJSONText() const {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    if (alpha) root["alpha"] = floatJSON(*alpha);
    root["terms"] = nlohmann::ordered_json::array();
    for (const auto& term : terms) {
        nlohmann::ordered_json t = nlohmann::ordered_json::object();
        t["text"] = term.text;
        if (term.weight) t["weight"] = floatJSON(*term.weight);
        if (term.aliases) t["aliases"] = *term.aliases;
        if (term.tokenIds) t["tokenIds"] = *term.tokenIds;
        if (term.ctcTokenIds) t["ctcTokenIds"] = *term.ctcTokenIds;
        if (term.minSimilarity) t["minSimilarity"] = floatJSON(*term.minSimilarity);
        root["terms"].push_back(std::move(t));
    }
    if (minCtcScore) root["minCtcScore"] = floatJSON(*minCtcScore);
    if (minSimilarity) root["minSimilarity"] = floatJSON(*minSimilarity);
    if (minCombinedConfidence) root["minCombinedConfidence"] = floatJSON(*minCombinedConfidence);
    if (minTermLength) root["minTermLength"] = *minTermLength;
    return root.dump();
}

}  // namespace ostrel
