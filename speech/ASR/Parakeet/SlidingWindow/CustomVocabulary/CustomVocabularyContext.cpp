#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"

#include <cstdio>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyText.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

namespace fs = std::filesystem;


namespace {

const AppLogger& logger() {
    static const AppLogger l("CustomVocabulary");
    return l;
}

// The file's bytes. A path that opens but cannot be read (a folder, a failing disk) is an error like one
// that does not open: its "content" is not an empty vocabulary.
std::string readBytes(const fs::path& file) {
    std::FILE* handle = std::fopen(file.c_str(), "rb");
    if (!handle) throw VocabularyFileError("Cannot read vocabulary file: " + file.string());
    std::string bytes;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, handle)) > 0) bytes.append(chunk, got);
    const bool failed = std::ferror(handle) != 0;
    (void)std::fclose(handle);
    if (failed) throw VocabularyFileError("Cannot read vocabulary file: " + file.string());
    return bytes;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

// The non-empty cleaned aliases, or none.
std::optional<std::vector<std::string>> cleanAliases(const std::vector<std::string>& given) {
    std::vector<std::string> kept;
    for (const auto& alias : given) {
        auto cleaned = sanitizeVocabularyTerm(alias).sanitized;
        if (!cleaned.empty()) kept.push_back(std::move(cleaned));
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace

CustomVocabularyContext CustomVocabularyContext::load(const fs::path& file) {
    const CustomVocabularyConfig config = CustomVocabularyConfig::fromJSONText(readBytes(file));
    std::vector<CustomVocabularyTerm> terms;
    for (const auto& term : config.terms) {
        const auto [sanitized, warnings] = sanitizeVocabularyTerm(term.text);
        if (!warnings.empty()) logger().warning("Term '" + term.text + "': " + joined(warnings, ", "));
        if (sanitized.empty()) {
            logger().warning("Term '" + term.text + "' is empty after sanitization, skipping");
            continue;
        }
        terms.emplace_back(sanitized, term.weight, term.aliases ? cleanAliases(*term.aliases) : std::nullopt,
                           term.tokenIds, term.ctcTokenIds, term.minSimilarity);
    }
    return {std::move(terms),
            config.alpha.value_or(ContextBiasingConstants::defaultAlpha),
            config.minCtcScore.value_or(ContextBiasingConstants::defaultMinVocabCtcScore),
            config.minSimilarity.value_or(ContextBiasingConstants::defaultMinSimilarity),
            config.minCombinedConfidence.value_or(ContextBiasingConstants::defaultMinCombinedConfidence),
            config.minTermLength.value_or(3)};
}

CustomVocabularyContext CustomVocabularyContext::loadFromSimpleFormat(const fs::path& file) {
    namespace vt = vocabularytext;
    const auto text = vt::decode(readBytes(file));
    if (!text) throw VocabularyFileError("Vocabulary file is not UTF-8 text: " + file.string());
    std::vector<CustomVocabularyTerm> terms;
    for (const auto& rawLine : vt::lines(*text)) {
        const std::u32string line = vt::trim(rawLine, vt::isSeparatorOrNewline);
        if (line.empty() || line[0] == U'#') continue;
        std::u32string termText = line;
        std::optional<std::vector<std::string>> aliases;
        if (const auto colon = line.find(U':'); colon != std::u32string::npos) {
            termText = vt::trim(line.substr(0, colon), vt::isWhitespaceOrTab);
            std::vector<std::string> pieces;
            const std::u32string rest = line.substr(colon + 1);
            std::size_t start = 0;
            for (;;) {
                const auto comma = rest.find(U',', start);
                const auto piece = vt::trim(rest.substr(start, comma == std::u32string::npos ? std::u32string::npos
                                                                                                : comma - start),
                                            vt::isWhitespaceOrTab);
                if (!piece.empty()) pieces.push_back(vt::encode(piece));
                if (comma == std::u32string::npos) break;
                start = comma + 1;
            }
            aliases = cleanAliases(pieces);
        }
        const std::string sanitized = sanitizeVocabularyTerm(vt::encode(termText)).sanitized;
        if (sanitized.empty()) continue;
        terms.emplace_back(sanitized, 10.0f, std::move(aliases));
    }
    return {std::move(terms), ContextBiasingConstants::defaultAlpha, ContextBiasingConstants::defaultMinVocabCtcScore,
            ContextBiasingConstants::defaultMinSimilarity, ContextBiasingConstants::defaultMinCombinedConfidence, 3};
}

CustomVocabularyContext CustomVocabularyContext::loadVocabularyFile(const fs::path& file) {
    const std::string bytes = readBytes(file);
    const auto first = bytes.find_first_not_of(std::string(" \t\n\r", 4));
    if (first != std::string::npos && bytes[first] == '{') return load(file);
    return loadFromSimpleFormat(file);
}

CustomVocabularyContext CustomVocabularyContext::withCtcTokens(const CustomVocabularyContext& vocabulary,
                                                               const fs::path& tokenizerFolder) {
    const auto tokenizer = CtcTokenizer::load(tokenizerFolder);
    CustomVocabularyContext out = vocabulary;
    out.terms.clear();
    for (const auto& term : vocabulary.terms) {
        auto ids = tokenizer->encode(term.text);
        if (ids.empty()) continue;
        out.terms.emplace_back(term.text, term.weight, term.aliases, std::nullopt, std::move(ids), term.minSimilarity);
    }
    return out;
}

CustomVocabularyWithModels CustomVocabularyContext::loadWithCtcTokens(const std::string& path,
                                                                      CtcModelVariant ctcVariant) {
    const fs::path folder = CtcModels::download(std::nullopt, ctcVariant, false);
    CtcModels models = CtcModels::load(folder, ctcVariant);
    const CustomVocabularyContext vocabulary = loadVocabularyFile(fs::path(path));
    return {withCtcTokens(vocabulary, CtcModels::defaultCacheDirectory(ctcVariant)), std::move(models)};
}

}  // namespace ostrel
