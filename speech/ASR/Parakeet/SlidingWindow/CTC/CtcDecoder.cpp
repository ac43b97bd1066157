#include "speech/ASR/Parakeet/SlidingWindow/CTC/CtcDecoder.hpp"
#include "speech/ASR/Shared/TranscriptText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CTC/ARPALanguageModel.hpp"
#include "speech/ASR/Shared/ASRConstants.hpp"

namespace ostrel {

// Frames, shapes and trimmed points are read through `at()`: every index is in range as written,
// and a bound that went wrong fails with an error instead of reading beside a vector.
namespace {

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
const std::string wordMark(ASRConstants::sentencePieceWordBoundary);

bool isTrimmedSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Trims spaces, other space separators and tabs (not line breaks) at both ends of UTF-8 text.
std::string trimSpaces(const std::string& text) {
    auto decodeAt = [&](std::size_t i, std::size_t& len) -> char32_t {
        const auto b = static_cast<unsigned char>(text[i]);
        len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + len > text.size()) return 0xFFFD;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        return c;
    };
    std::vector<std::pair<std::size_t, std::size_t>> points;  // offset, length
    for (std::size_t i = 0, len = 0; i < text.size(); i += len) {
        const char32_t c = decodeAt(i, len);
        points.emplace_back(i, isTrimmedSpace(c) ? 0 : len);
    }
    std::size_t first = 0, last = points.size();
    while (first < last && points.at(first).second == 0) ++first;
    while (last > first && points.at(last - 1).second == 0) --last;
    if (first == last) return "";
    const std::size_t begin = points.at(first).first;
    const std::size_t end = points.at(last - 1).first + points.at(last - 1).second;
    return text.substr(begin, end - begin);
}

std::vector<std::int64_t> shapeOf(const platform::ml::MultiArray& array) {
    if (array.shape().size() < 3)
        throw CtcDecodingError("CTC output must have at least three dimensions, not " +
                                    platform::ml::shapeString(array.shape()));
    return array.shape();
}

struct WordState {
    float change = 0;
    std::vector<std::string> pieces;
    std::optional<std::string> prev;
};

WordState extend(const CtcBeam& beam, const std::string& piece, const ARPALanguageModel* lm, float lmWeight,
                 float wordBonus) {
    if (!lm) return {0, beam.wordPieces, beam.prevWord};
    if (piece.rfind(wordMark, 0) == 0) {
        WordState state{0, {}, beam.prevWord};
        const std::string word = std::accumulate(beam.wordPieces.begin(), beam.wordPieces.end(), std::string());
        if (!word.empty()) {
            state.change = wordBonus + lmWeight * lm->score(word, beam.prevWord);
            state.prev = word;
        }
        const std::string rest = piece.substr(wordMark.size());
        if (!rest.empty()) state.pieces.push_back(rest);
        return state;
    }
    WordState state{0, beam.wordPieces, beam.prevWord};
    state.pieces.push_back(piece);
    return state;
}

// Beams in the order they were first made, found by prefix.
class BeamTable {
public:
    CtcBeam* find(const std::vector<std::int64_t>& prefix) {
        const auto it = index_.find(prefix);
        return it == index_.end() ? nullptr : &beams_[it->second];
    }
    CtcBeam& add(CtcBeam beam) {
        index_.emplace(beam.prefix, beams_.size());
        beams_.push_back(std::move(beam));
        return beams_.back();
    }
    std::vector<CtcBeam>& beams() { return beams_; }

private:
    std::vector<CtcBeam> beams_;
    std::map<std::vector<std::int64_t>, std::size_t> index_;
};

}  // namespace

float logAddExp(float a, float b) {
    if (a == minusInfinity) return b;
    if (b == minusInfinity) return a;
    const float m = a <= b ? b : a;
    return m + std::log(std::exp(a - m) + std::exp(b - m));
}

float CtcBeam::totalAcoustic() const { return logAddExp(pBlank, pNonBlank); }

std::optional<std::int64_t> CtcBeam::lastToken() const {
    if (prefix.empty()) return std::nullopt;
    return prefix.back();
}

std::string decodeCtcTokenIds(const std::vector<std::int64_t>& ids, const CtcVocabulary& vocabulary) {
    std::string joined;
    for (const auto id : ids)
        if (const auto it = vocabulary.find(id); it != vocabulary.end() && !TranscriptText::isControlPiece(it->second))
            joined += it->second;
    std::string spaced;
    for (std::size_t i = 0; i < joined.size();) {
        if (joined.compare(i, wordMark.size(), wordMark) == 0) {
            spaced += ' ';
            i += wordMark.size();
        } else {
            spaced += joined[i++];
        }
    }
    return trimSpaces(spaced);
}

std::string ctcGreedyDecode(const std::vector<std::vector<float>>& logProbs, const CtcVocabulary& vocabulary,
                            std::int64_t blankId) {
    std::vector<std::int64_t> ids;
    std::int64_t previous = -1;
    for (const auto& frame : logProbs) {
        if (frame.empty()) continue;
        std::int64_t best = 0;
        for (std::size_t v = 1; v < frame.size(); ++v)
            if (frame.at(v) > frame[static_cast<std::size_t>(best)]) best = static_cast<std::int64_t>(v);
        if (best != blankId && best != previous) ids.push_back(best);
        previous = best;
    }
    return decodeCtcTokenIds(ids, vocabulary);
}

std::vector<std::vector<float>> ctcFrames(const platform::ml::MultiArray& logProbs) {
    const auto shape = shapeOf(logProbs);
    const std::int64_t T = shape.at(1), V = shape.at(2);
    std::int64_t inner = 1;
    for (std::size_t d = 3; d < shape.size(); ++d) inner *= shape.at(d);
    std::vector<std::vector<float>> frames(static_cast<std::size_t>(std::max<std::int64_t>(T, 0)));
    if (shape[0] < 1 || inner < 1) return frames;
    for (std::int64_t t = 0; t < T; ++t) {
        auto& frame = frames.at(static_cast<std::size_t>(t));
        frame.resize(static_cast<std::size_t>(std::max<std::int64_t>(V, 0)));
        for (std::int64_t v = 0; v < V; ++v)
            frame.at(static_cast<std::size_t>(v)) = static_cast<float>(logProbs[(t * V + v) * inner]);
    }
    return frames;
}

std::string ctcGreedyDecode(const platform::ml::MultiArray& logProbs, const CtcVocabulary& vocabulary,
                            std::int64_t blankId) {
    std::vector<std::int64_t> ids;
    std::int64_t previous = -1;
    for (const auto& frame : ctcFrames(logProbs)) {
        std::int64_t best = 0;
        float bestValue = minusInfinity;
        for (std::size_t v = 0; v < frame.size(); ++v)
            if (const float value = frame.at(v); value > bestValue) bestValue = value, best = static_cast<std::int64_t>(v);
        if (best != blankId && best != previous) ids.push_back(best);
        previous = best;
    }
    return decodeCtcTokenIds(ids, vocabulary);
}

std::string ctcBeamSearch(const std::vector<std::vector<float>>& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus,
                          std::int64_t blankId, int tokenCandidates) {
    if (beamWidth < 0 || tokenCandidates < 0)
        throw CtcDecodingError("CTC beam search needs a beam width and token candidates of 0 or more");
    if (logProbs.empty() || logProbs.at(0).empty()) return "";
    const std::size_t V = logProbs.front().size();
    for (std::size_t t = 1; t < logProbs.size(); ++t)
        if (logProbs.at(t).size() < V)
            throw CtcDecodingError("CTC beam search: frame " + std::to_string(t) + " has " +
                                        std::to_string(logProbs[t].size()) + " values, fewer than the first frame's " +
                                        std::to_string(V));

    BeamTable table;
    table.add(CtcBeam{{}, 0.0f, minusInfinity, 0.0f, {}, std::nullopt});
    for (const auto& frame : logProbs) {
        const float blankScore = blankId >= 0 && static_cast<std::size_t>(blankId) < V
                                     ? frame.at(static_cast<std::size_t>(blankId))
                                     : minusInfinity;
        std::vector<std::int64_t> candidates;
        candidates.reserve(V);
        for (std::size_t v = 0; v < V; ++v)
            if (static_cast<std::int64_t>(v) != blankId) candidates.push_back(static_cast<std::int64_t>(v));
        // Highest value first, equal values in ascending id order: only the first few are needed.
        const std::size_t keep = std::min(candidates.size(), static_cast<std::size_t>(tokenCandidates));
        std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                          [&](std::int64_t a, std::int64_t b) {
                              const float va = frame.at(static_cast<std::size_t>(a)), vb = frame.at(static_cast<std::size_t>(b));
                              return va > vb || (!(vb > va) && a < b);
                          });
        candidates.resize(keep);

        BeamTable next;
        // Adds x to a probability of the beam with `prefix`, making it from `made` when new.
        auto addTo = [&next](const std::vector<std::int64_t>& prefix, float x, bool nonBlank, const auto& made) {
            if (CtcBeam* existing = next.find(prefix)) {
                float& field = nonBlank ? existing->pNonBlank : existing->pBlank;
                field = logAddExp(field, x);
                return;
            }
            CtcBeam beam = made();
            beam.prefix = prefix;
            beam.pBlank = nonBlank ? minusInfinity : x;
            beam.pNonBlank = nonBlank ? x : minusInfinity;
            next.add(std::move(beam));
        };
        for (const CtcBeam& beam : table.beams()) {
            const float A = beam.totalAcoustic();
            auto same = [&beam] { return CtcBeam{{}, 0, 0, beam.lmScore, beam.wordPieces, beam.prevWord}; };
            addTo(beam.prefix, A + blankScore, false, same);
            for (const std::int64_t c : candidates) {
                const float p = frame.at(static_cast<std::size_t>(c));
                const auto piece = vocabulary.find(c);
                const WordState state =
                    extend(beam, piece == vocabulary.end() ? std::string() : piece->second, lm, lmWeight, wordBonus);
                auto extendedPrefix = beam.prefix;
                extendedPrefix.push_back(c);
                auto extended = [&] { return CtcBeam{{}, 0, 0, beam.lmScore + state.change, state.pieces, state.prev}; };
                if (!beam.prefix.empty() && c == beam.prefix.back()) {
                    addTo(beam.prefix, beam.pNonBlank + p, true, same);
                    addTo(extendedPrefix, beam.pBlank + p, true, extended);
                } else {
                    addTo(extendedPrefix, A + p, true, extended);
                }
            }
        }
        std::vector<CtcBeam> beams = std::move(next.beams());
        std::stable_sort(beams.begin(), beams.end(), [](const CtcBeam& a, const CtcBeam& b) { return a.total() > b.total(); });
        if (beams.size() > static_cast<std::size_t>(beamWidth)) beams.resize(static_cast<std::size_t>(beamWidth));
        table = BeamTable();
        for (auto& beam : beams) table.add(std::move(beam));
    }

    auto& beams = table.beams();
    if (lm) {
        for (auto& beam : beams) {
            const std::string word = std::accumulate(beam.wordPieces.begin(), beam.wordPieces.end(), std::string());
            if (!word.empty()) beam.lmScore += wordBonus + lmWeight * lm->score(word, beam.prevWord);
        }
    }
    if (beams.empty()) return "";
    const CtcBeam* best = &beams.front();
    for (const auto& beam : beams)
        if (beam.total() > best->total()) best = &beam;
    return decodeCtcTokenIds(best->prefix, vocabulary);
}

std::string ctcBeamSearch(const platform::ml::MultiArray& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus,
                          std::int64_t blankId, int tokenCandidates) {
    return ctcBeamSearch(ctcFrames(logProbs), vocabulary, lm, beamWidth, lmWeight, wordBonus, blankId, tokenCandidates);
}

}  // namespace ostrel
