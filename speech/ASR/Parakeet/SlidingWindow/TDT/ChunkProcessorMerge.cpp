#include <algorithm>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"
#include "speech/ASR/Parakeet/TokenDeduplication/SequenceMatcher.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

namespace {

constexpr double frameSeconds = 0.08;
const std::string wordMark = "\u2581";

bool startsWord(const std::string& piece) {
    return piece.rfind(wordMark, 0) == 0 || (!piece.empty() && piece[0] == ' ');
}

bool isPunctuationOrSymbol(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0; }

const std::string* pieceOf(const Vocabulary& vocabulary, std::int64_t id) {
    const auto it = vocabulary.find(static_cast<int>(id));
    return it == vocabulary.end() ? nullptr : &it->second;
}

bool contains(const ChunkProcessor::SpliceSafeIds& ids, std::int64_t id) { return ids && ids->count(id) > 0; }

}  // namespace

bool ChunkProcessor::isPunctuationOnlyPiece(const std::string& piece) {
    if (piece.empty()) return false;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(piece);
    if (u.isEmpty()) return false;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (!isPunctuationOrSymbol(c)) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

bool ChunkProcessor::isSpliceSafePiece(const std::string& piece) {
    if (piece.empty()) return false;
    return startsWord(piece) || isPunctuationOnlyPiece(piece);
}

ChunkProcessor::SpliceSafeIds ChunkProcessor::spliceSafeTokenIds(const Vocabulary& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    std::set<std::int64_t> ids;
    for (const auto& [id, piece] : vocabulary)
        if (isSpliceSafePiece(piece)) ids.insert(id);
    return ids;
}

ChunkProcessor::CaseVariantIds ChunkProcessor::caseVariantCanonicalIds(const Vocabulary& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    std::map<std::string, std::vector<int>> groups;  // ids in ascending order within a group
    for (const auto& [id, piece] : vocabulary) groups[StringUtils::lowercased(piece)].push_back(id);
    std::map<std::int64_t, std::int64_t> map;
    for (const auto& [key, ids] : groups) {
        if (ids.size() < 2) continue;
        // The id whose piece is already lower case; of several, the smallest; else the smallest id.
        int canonical = ids.front();
        for (int id : ids) {
            if (vocabulary.at(id) == key) {
                canonical = id;
                break;
            }
        }
        for (int id : ids) map[id] = canonical;
    }
    if (map.empty()) return std::nullopt;
    return map;
}

bool ChunkProcessor::sameToken(const ChunkToken& a, const ChunkToken& b, const CaseVariantIds& variants) const {
    if (a.token == b.token) return true;
    if (!variants || variants->empty()) return false;
    const auto ia = variants->find(a.token), ib = variants->find(b.token);
    return ia != variants->end() && ib != variants->end() && ia->second == ib->second;
}

std::vector<ChunkToken> ChunkProcessor::mergeChunks(const std::vector<ChunkToken>& L, const std::vector<ChunkToken>& R,
                                                    const SpliceSafeIds& safe, const CaseVariantIds& variants) const {
    if (L.empty()) return R;
    if (R.empty()) return L;
    const double leftEnd = static_cast<double>(L.back().timestamp) * frameSeconds + frameSeconds;
    const double rightStart = static_cast<double>(R.front().timestamp) * frameSeconds;
    if (leftEnd <= rightStart) {
        std::vector<ChunkToken> out(L);
        out.insert(out.end(), R.begin(), R.end());
        return out;
    }

    std::vector<IndexedToken> overlapLeft, overlapRight;
    for (std::size_t i = 0; i < L.size(); ++i) {
        const double start = static_cast<double>(L[i].timestamp) * frameSeconds;
        if (start + frameSeconds > rightStart - overlapSeconds)
            overlapLeft.push_back({static_cast<std::int64_t>(i), L[i], start, start + frameSeconds});
    }
    for (std::size_t j = 0; j < R.size(); ++j) {
        const double start = static_cast<double>(R[j].timestamp) * frameSeconds;
        if (start < leftEnd + overlapSeconds)
            overlapRight.push_back({static_cast<std::int64_t>(j), R[j], start, start + frameSeconds});
    }
    if (overlapLeft.size() < 2 || overlapRight.size() < 2)
        return mergeByMidpoint(L, R, leftEnd, rightStart, frameSeconds, safe);

    const double tolerance = overlapSeconds * 0.5;
    auto matches = [&](const IndexedToken& a, const IndexedToken& b) {
        return sameToken(a.token, b.token, variants) && std::abs(a.start - b.start) < tolerance;
    };

    std::vector<std::pair<std::size_t, std::size_t>> bestRun;
    for (std::size_t i = 0; i < overlapLeft.size(); ++i) {
        for (std::size_t j = 0; j < overlapRight.size(); ++j) {
            if (!matches(overlapLeft[i], overlapRight[j])) continue;
            std::vector<std::pair<std::size_t, std::size_t>> run;
            for (std::size_t k = 0; i + k < overlapLeft.size() && j + k < overlapRight.size() &&
                                    matches(overlapLeft[i + k], overlapRight[j + k]);
                 ++k)
                run.emplace_back(i + k, j + k);
            if (run.size() > bestRun.size()) bestRun = std::move(run);
        }
    }
    const std::size_t threshold = std::max<std::size_t>(1, overlapLeft.size() / 2);
    if (!bestRun.empty() && bestRun.size() >= threshold)
        return mergeUsingMatches(bestRun, overlapLeft, overlapRight, L, R, safe);

    const auto lcs = SequenceMatcher::findLongestCommonSubsequence(overlapLeft, overlapRight, matches);
    if (lcs.empty()) return mergeByMidpoint(L, R, leftEnd, rightStart, frameSeconds, safe);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const auto& m : lcs)
        pairs.emplace_back(static_cast<std::size_t>(m.leftStartIndex), static_cast<std::size_t>(m.rightStartIndex));
    return mergeUsingMatches(pairs, overlapLeft, overlapRight, L, R, safe);
}

std::vector<ChunkToken> ChunkProcessor::mergeUsingMatches(const std::vector<std::pair<std::size_t, std::size_t>>& matches,
                                                          const std::vector<IndexedToken>& overlapLeft,
                                                          const std::vector<IndexedToken>& overlapRight,
                                                          const std::vector<ChunkToken>& L,
                                                          const std::vector<ChunkToken>& R,
                                                          const SpliceSafeIds& safe) const {
    std::vector<std::size_t> li, ri;
    for (const auto& [p, q] : matches) {
        li.push_back(static_cast<std::size_t>(overlapLeft[p].index));
        ri.push_back(static_cast<std::size_t>(overlapRight[q].index));
    }
    std::vector<ChunkToken> out(L.begin(), L.begin() + static_cast<std::ptrdiff_t>(li.front()));
    for (std::size_t m = 0; m < li.size(); ++m) {
        out.push_back(L[li[m]]);
        if (m + 1 < li.size()) {
            const std::size_t leftCount = li[m + 1] - li[m] - 1, rightCount = ri[m + 1] - ri[m] - 1;
            if (rightCount > leftCount)
                out.insert(out.end(), R.begin() + static_cast<std::ptrdiff_t>(ri[m] + 1),
                           R.begin() + static_cast<std::ptrdiff_t>(ri[m + 1]));
            else
                out.insert(out.end(), L.begin() + static_cast<std::ptrdiff_t>(li[m] + 1),
                           L.begin() + static_cast<std::ptrdiff_t>(li[m + 1]));
        }
    }
    const std::size_t lastLeft = li.back(), lastRight = ri.back();
    const std::size_t t = lastRight + 1;
    if (t >= R.size()) return out;
    auto appendRightFrom = [&](std::size_t from) {
        out.insert(out.end(), R.begin() + static_cast<std::ptrdiff_t>(from), R.end());
    };
    if (!safe || contains(safe, R[t].token)) {
        appendRightFrom(t);
        return out;
    }
    // R[t] continues a word: take the straddling word whole from the right chunk when possible.
    if (const auto w = wordInitialIndex(R, lastRight, *safe)) {
        if (popSeamWord(out, *safe)) {
            appendRightFrom(*w);
            return out;
        }
    }
    for (std::size_t k = lastLeft + 1; k < L.size() && !contains(safe, L[k].token); ++k) out.push_back(L[k]);
    std::size_t from = t;
    while (from < R.size() && !contains(safe, R[from].token)) ++from;
    appendRightFrom(from < R.size() ? from : t);
    return out;
}

std::vector<ChunkToken> ChunkProcessor::mergeByMidpoint(const std::vector<ChunkToken>& L,
                                                        const std::vector<ChunkToken>& R, double leftEndTime,
                                                        double rightStartTime, double frameDuration,
                                                        const SpliceSafeIds& safe) {
    const double mid = (leftEndTime + rightStartTime) / 2;
    auto firstAtOrAfter = [&](const std::vector<ChunkToken>& list) {
        std::size_t i = 0;
        while (i < list.size() && static_cast<double>(list[i].timestamp) * frameDuration < mid) ++i;
        return i;
    };
    std::size_t i = firstAtOrAfter(L), j = firstAtOrAfter(R);
    if (safe) {
        if (i > 0 && i < L.size()) {
            while (i < L.size() && !contains(safe, L[i].token)) ++i;
        }
        if (j < R.size()) {
            std::size_t k = j;
            while (k < R.size() && !contains(safe, R[k].token)) ++k;
            if (k < R.size()) j = k;
        }
    }
    std::vector<ChunkToken> out(L.begin(), L.begin() + static_cast<std::ptrdiff_t>(i));
    out.insert(out.end(), R.begin() + static_cast<std::ptrdiff_t>(j), R.end());
    return out;
}

std::optional<std::size_t> ChunkProcessor::wordInitialIndex(const std::vector<ChunkToken>& tokens,
                                                            std::size_t endingAt, const std::set<std::int64_t>& safeIds) {
    if (tokens.empty()) return std::nullopt;
    for (std::size_t k = std::min(endingAt, tokens.size() - 1) + 1; k-- > 0;)
        if (safeIds.count(tokens[k].token)) return k;
    return std::nullopt;
}

bool ChunkProcessor::popSeamWord(std::vector<ChunkToken>& tokens, const std::set<std::int64_t>& safeIds) {
    for (std::size_t k = tokens.size(); k-- > 0;) {
        if (safeIds.count(tokens[k].token)) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(k), tokens.end());
            return true;
        }
    }
    return false;
}

std::vector<ChunkToken> ChunkProcessor::enforceMonotonicTimestamps(std::vector<ChunkToken> tokens) {
    for (std::size_t i = 1; i < tokens.size(); ++i)
        tokens[i].timestamp = std::max(tokens[i].timestamp, tokens[i - 1].timestamp);
    return tokens;
}

namespace {

struct Word {
    std::vector<ChunkToken> tokens;
    icu::UnicodeString core;
    std::int64_t startTimestamp = 0;
    bool endsSentence = false;
    bool kept = true;
};

bool trimmable(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_ZS_MASK)) != 0 || c == '\t'; }

icu::UnicodeString trimmedCore(const icu::UnicodeString& text) {
    int32_t b = 0, e = text.length();
    while (b < e && trimmable(text.char32At(b))) b += U16_LENGTH(text.char32At(b));
    while (e > b) {
        const int32_t last = text.moveIndex32(e, -1);
        if (!trimmable(text.char32At(last))) break;
        e = last;
    }
    return icu::UnicodeString(text, b, e - b);
}

}  // namespace

std::vector<ChunkToken> ChunkProcessor::collapseSeamWordDuplicates(const std::vector<ChunkToken>& tokens,
                                                                   const Vocabulary& vocabulary) const {
    if (vocabulary.empty() || tokens.size() <= 1) return tokens;
    const auto maxDistance = static_cast<std::int64_t>(std::llround(overlapSeconds / frameSeconds));

    std::vector<Word> words;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string* piece = pieceOf(vocabulary, tokens[i].token);
        const bool newWord = i == 0 || (piece && startsWord(*piece));
        if (newWord) {
            words.push_back({});
            words.back().startTimestamp = tokens[i].timestamp;
            texts.emplace_back();
        }
        words.back().tokens.push_back(tokens[i]);
        if (piece) {
            if (piece->rfind(wordMark, 0) == 0) texts.back() += piece->substr(wordMark.size());
            else if (!piece->empty() && (*piece)[0] == ' ') texts.back() += piece->substr(1);
            else texts.back() += *piece;
        }
    }
    for (std::size_t w = 0; w < words.size(); ++w) {
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(texts[w]);
        words[w].core = trimmedCore(text);
        if (!text.isEmpty()) {
            const UChar32 last = text.char32At(text.moveIndex32(text.length(), -1));
            words[w].endsSentence = last == '.' || last == '?' || last == '!' || last == ':';
        }
    }

    auto lower = [](const icu::UnicodeString& s) {
        icu::UnicodeString l(s);
        l.toLower(icu::Locale::getRoot());
        return l;
    };
    std::size_t reference = 0;
    for (std::size_t w = 1; w < words.size(); ++w) {
        Word& ref = words[reference];
        Word& cur = words[w];
        const bool differentOrEmpty = ref.core.isEmpty() || cur.core.isEmpty() || ref.core == cur.core ||
                                      lower(ref.core) != lower(cur.core) || !u_isalpha(cur.core.char32At(0)) ||
                                      ref.endsSentence || cur.startTimestamp - ref.startTimestamp > maxDistance;
        if (differentOrEmpty) {
            reference = w;
            continue;
        }
        if (lower(cur.core) != cur.core) {
            cur.kept = false;
        } else {
            ref.kept = false;
            reference = w;
        }
    }
    std::vector<ChunkToken> out;
    for (const auto& word : words)
        if (word.kept) out.insert(out.end(), word.tokens.begin(), word.tokens.end());
    return out;
}

}  // namespace ostrel
