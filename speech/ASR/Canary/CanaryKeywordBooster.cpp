#include "speech/ASR/Canary/CanaryKeywordBooster.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        if (end > start) out.push_back(text.substr(start, end - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& w, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count && i < w.size(); ++i) {
        if (i > from) out += ' ';
        out += w[i];
    }
    return out;
}

// Canonically composed, so that sorting by bytes sorts by Unicode scalar values.
std::string composed(const std::string& text) {
    std::string out;
    for (const auto& c : StringUtils::characters(text)) out += c;
    return out;
}

struct Entry {
    CustomVocabularyTerm term;
    float score;
    double startTime;
};

}  // namespace

CanaryKeywordBooster CanaryKeywordBooster::load(float minScore, float minSimilarity, bool insertOnMiss,
                                                float insertScoreFloor) {
    const auto folder = CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, false);
    CtcModels models = CtcModels::load(folder, CtcModelVariant::ctc110m);
    auto tokenizer = CtcTokenizer::load();
    CanaryKeywordBooster booster;
    booster.spotter = std::make_shared<const CtcKeywordSpotter>(std::move(models), 1024);
    booster.tokenizer = std::move(tokenizer);
    booster.minScore = minScore;
    booster.minSimilarity = minSimilarity;
    booster.maxSimilarity = 0.97f;
    booster.insertOnMiss = insertOnMiss;
    booster.insertScoreFloor = insertScoreFloor;
    return booster;
}

std::string CanaryKeywordBooster::normalize(const std::string& text) {
    const icu::UnicodeString lower = icu::UnicodeString::fromUTF8(StringUtils::lowercased(text));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < lower.length();) {
        const UChar32 c = lower.char32At(i);
        if (!u_ispunct(c)) kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

CustomVocabularyContext CanaryKeywordBooster::tokenized(const CustomVocabularyContext& vocabulary) const {
    CustomVocabularyContext out = vocabulary;
    for (auto& term : out.terms) {
        if (term.ctcTokenIds && !term.ctcTokenIds->empty()) continue;
        CustomVocabularyTerm replaced(term.text, term.weight, term.aliases, term.tokenIds, tokenizer->encode(term.text));
        term = std::move(replaced);
    }
    return out;
}

CanaryKeywordBooster::Result CanaryKeywordBooster::boost(const std::string& transcript,
                                                         const std::vector<float>& audioSamples,
                                                         const CustomVocabularyContext& vocabulary) const {
    const CustomVocabularyContext prepared = tokenized(vocabulary);
    const auto spotted = spotter->spotKeywordsWithLogProbs(audioSamples, prepared, minScore);

    // The best detection of each term, first come first kept on equal scores.
    std::vector<std::string> order;
    std::map<std::string, Entry> best;
    for (const auto& d : spotted.detections) {
        if (std::isnan(d.score) || d.score < minScore) continue;
        const std::string& key = d.term.textLowercased;
        const auto it = best.find(key);
        if (it == best.end()) {
            order.push_back(key);
            best.emplace(key, Entry{d.term, d.score, d.startTime});
        } else if (d.score > it->second.score) {
            it->second = Entry{d.term, d.score, d.startTime};
        }
    }
    Result result;
    if (best.empty()) {
        result.text = transcript;
        return result;
    }
    for (const auto& key : order) result.detected.push_back(best.at(key).term.text);
    std::sort(result.detected.begin(), result.detected.end(),
              [](const std::string& a, const std::string& b) { return composed(a) < composed(b); });

    std::vector<Entry> entries;
    for (const auto& key : order) entries.push_back(best.at(key));
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const std::size_t wa = words(a.term.text).size(), wb = words(b.term.text).size();
        if (wa != wb) return wa > wb;
        return a.score > b.score;
    });

    std::vector<std::string> current = words(transcript);
    const double duration = std::max(static_cast<double>(audioSamples.size()) / 16000.0, 0.001);
    for (const auto& entry : entries) {
        const std::string& lower = entry.term.textLowercased;
        if (StringUtils::lowercased(joined(current, 0, current.size())).find(lower) != std::string::npos) continue;
        const std::vector<std::string> termWords = words(entry.term.text);
        const std::size_t n = std::max<std::size_t>(termWords.size(), 1);

        std::optional<std::size_t> bestStart;
        float bestSimilarity = 0;
        if (current.size() >= n) {
            for (std::size_t j = 0; j + n <= current.size(); ++j) {
                const float similarity = VocabularyRescorer::stringSimilarity(normalize(joined(current, j, n)), lower);
                if (similarity > 0 && (!bestStart || similarity > bestSimilarity)) {
                    bestStart = j;
                    bestSimilarity = similarity;
                }
            }
        }
        if (bestStart && bestSimilarity >= minSimilarity) {
            if (bestSimilarity >= maxSimilarity) continue;  // those words already say the term
            current.erase(current.begin() + static_cast<std::ptrdiff_t>(*bestStart),
                          current.begin() + static_cast<std::ptrdiff_t>(*bestStart + n));
            current.insert(current.begin() + static_cast<std::ptrdiff_t>(*bestStart), termWords.begin(), termWords.end());
            result.applied.push_back(entry.term.text);
            continue;
        }
        if (!insertOnMiss || entry.score < insertScoreFloor || current.empty()) continue;
        double ratio = entry.startTime / duration;
        if (std::isnan(ratio)) ratio = 0;
        ratio = std::clamp(ratio, 0.0, 1.0);
        const auto position = std::min<std::size_t>(static_cast<std::size_t>(std::round(ratio * static_cast<double>(current.size()))),
                                                    current.size());
        current.insert(current.begin() + static_cast<std::ptrdiff_t>(position), termWords.begin(), termWords.end());
        result.applied.push_back(entry.term.text);
    }
    result.text = joined(current, 0, current.size());
    return result;
}

}  // namespace ostrel
