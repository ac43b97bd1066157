#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Shared/ASRConstants.hpp"

namespace ostrel {

namespace {

const std::string wordMark = "\u2581";

bool startsWord(const std::string& piece) { return piece.rfind(wordMark, 0) == 0 || (!piece.empty() && piece[0] == ' '); }

// Where the words among the first `count` pieces that reach `frame` start: the whole words at the
// end whose last piece lies at `frame` - 1 or later (`count` when none does).
int startOfWordsReaching(const std::vector<std::string>& pieces, const std::vector<int>& frames, int count, int frame) {
    int cut = count;
    while (cut > 0 && frames[static_cast<std::size_t>(cut - 1)] >= frame - 1) {
        int start = cut - 1;
        while (start > 0 && !startsWord(pieces[static_cast<std::size_t>(start)])) --start;
        cut = start;
    }
    return cut;
}

// One leading word mark removed, spaces and tabs trimmed.
icu::UnicodeString core(const std::string& piece) {
    std::string s = piece.rfind(wordMark, 0) == 0 ? piece.substr(wordMark.size()) : piece;
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    s = s.substr(b, s.find_last_not_of(" \t") - b + 1);
    return icu::UnicodeString::fromUTF8(s);
}

bool onlyPunctuation(const icu::UnicodeString& u) {
    if (u.isEmpty()) return false;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (!u_ispunct(c)) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

}  // namespace

std::pair<std::vector<float>, int> AsrManager::frameAlignedAudio(const std::vector<float>& samples, bool allowAlignment) {
    const std::size_t n = samples.size();
    if (allowAlignment && n % samplesPerFrame != 0) {
        const std::size_t next = (n / samplesPerFrame + 1) * samplesPerFrame;
        if (next <= static_cast<std::size_t>(modelWindowSamples)) {
            std::vector<float> out(samples);
            out.resize(next, 0.0f);
            return {std::move(out), static_cast<int>(next)};
        }
    }
    return {samples, static_cast<int>(n)};
}

std::optional<int> AsrManager::trailingWordStartIndex(const std::vector<std::string>& pieces) {
    for (int i = static_cast<int>(pieces.size()) - 1; i >= 0; --i) {
        if (startsWord(pieces[static_cast<std::size_t>(i)])) {
            if (i == 0) return std::nullopt;
            return i;
        }
    }
    return std::nullopt;
}

bool AsrManager::isPunctuationPiece(const std::string& piece) { return onlyPunctuation(core(piece)); }

std::vector<std::string> AsrManager::firstWordPieces(const std::vector<std::string>& pieces) {
    std::size_t start = pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!startsWord(pieces[i])) continue;
        const auto c = core(pieces[i]);
        if (c.isEmpty() || !onlyPunctuation(c)) {
            start = i;
            break;
        }
    }
    std::vector<std::string> out;
    if (start == pieces.size()) return out;
    out.push_back(pieces[start]);
    for (std::size_t i = start + 1; i < pieces.size(); ++i) {
        if (startsWord(pieces[i])) break;
        if (onlyPunctuation(core(pieces[i]))) break;
        out.push_back(pieces[i]);
    }
    return out;
}

std::string AsrManager::wordCore(const std::vector<std::string>& pieces) {
    std::string joined;
    for (const auto& p : pieces) joined += p;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(joined);
    u.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        const auto category = U_GET_GC_MASK(c);
        if (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

AsrManager::ChunkResult AsrManager::transcribeChunk(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                                    const std::vector<int>& previousTokens,
                                                    const std::optional<std::vector<int>>& previousTimestamps,
                                                    int globalFrameOffset, bool isLastChunk,
                                                    std::optional<Language> language, std::stop_token stop) {
    auto [window, originalLength] = frameAlignedAudio(samples, previousTokens.empty());
    if (window.size() < static_cast<std::size_t>(modelWindowSamples)) window.resize(modelWindowSamples, 0.0f);

    const Vocabulary vocab = vocabulary();
    auto piece = [&](int id) {
        const auto it = vocab.find(id);
        return it == vocab.end() ? std::string() : it->second;
    };
    auto pieces = [&](const std::vector<int>& ids) {
        std::vector<std::string> out;
        out.reserve(ids.size());
        for (int id : ids) out.push_back(piece(id));
        return out;
    };

    std::optional<int> emitAfter, initialTime, wordSeamIndex;
    int seamFrame = 0;
    // A window whose carried state has already taken tokens decodes from a fresh state, as the last
    // one does, not only the last one. That state has taken the tokens of the seconds this window
    // hears again; decoding them with it feeds them to the prediction network a second time, and
    // the window goes on with a piece glued to the word before ("bankm brother" for "bank my
    // brother"). From a fresh state the window's left context warms the network up, and the word
    // seam below settles the previous output's last word with the audio after it.
    if ((isLastChunk || decoderState.lastToken) && previousTimestamps && !previousTokens.empty()) {
        const auto& ts = *previousTimestamps;
        const int largest = ts.empty() ? 0 : *std::max_element(ts.begin(), ts.end());
        seamFrame = largest;
        if (ts.size() == previousTokens.size()) {
            if (const auto i = trailingWordStartIndex(pieces(previousTokens))) {
                wordSeamIndex = i;
                seamFrame = ts[static_cast<std::size_t>(*i)];
            }
        }
        decoderState = TdtDecoderState::make(decoderLayerCount());
        emitAfter = std::max(0, seamFrame - globalFrameOffset - 5);
        initialTime = 0;
    }

    const InferenceResult inference = executeMLInferenceWithTimings(
        window, originalLength, std::nullopt, decoderState, 0, isLastChunk, 0, language, emitAfter, initialTime, stop);
    ChunkResult r;
    r.tokens = inference.hypothesis.ySequence;
    r.timestamps = inference.hypothesis.timestamps;
    r.confidences = inference.hypothesis.tokenConfidences;
    r.encoderSequenceLength = inference.encoderSequenceLength;

    std::vector<int> previousList = previousTokens;
    std::optional<std::vector<int>> previousTimes = previousTimestamps;
    auto dropFront = [&r](std::size_t d) {
        r.tokens.erase(r.tokens.begin(), r.tokens.begin() + static_cast<std::ptrdiff_t>(std::min(d, r.tokens.size())));
        r.timestamps.erase(r.timestamps.begin(),
                           r.timestamps.begin() + static_cast<std::ptrdiff_t>(std::min(d, r.timestamps.size())));
        r.confidences.erase(r.confidences.begin(),
                            r.confidences.begin() + static_cast<std::ptrdiff_t>(std::min(d, r.confidences.size())));
    };

    if (wordSeamIndex) {
        const int i = *wordSeamIndex;
        const auto& prevTs = *previousTimestamps;
        const int prevCount = static_cast<int>(previousTokens.size());
        std::vector<int> G;
        for (int t : r.timestamps) G.push_back(t + globalFrameOffset);
        const std::vector<std::string> C = pieces(r.tokens), P = pieces(previousTokens);
        std::size_t d = 0;
        if (i >= 1 && i < prevCount && G.size() == r.tokens.size()) {
            const int last = prevTs.back();
            const bool reaches = !r.tokens.empty() && *std::max_element(G.begin(), G.end()) > last + 5;
            const std::string trailingCore = wordCore(std::vector<std::string>(P.begin() + i, P.end()));
            const std::string firstCore = wordCore(firstWordPieces(C));
            int k = prevCount;
            if (reaches && (trailingCore.empty() || trailingCore != firstCore)) {
                k = i;
                r.droppedPreviousTokens = prevCount - i;
            }
            const int lastKeptFrame = k > 0 ? prevTs[static_cast<std::size_t>(k - 1)] : -1;
            const auto& punctuation = ASRConstants::punctuationTokens();
            // A repeat is heard in order: each one repeats a kept token after the one repeated
            // before it, so a word said twice is not taken for the earlier saying of it.
            int nextKept = 0;
            for (std::size_t j = 0; j < r.tokens.size(); ++j) {
                const int id = r.tokens[j];
                const int g = G[j];
                const bool punct =
                    std::find(punctuation.begin(), punctuation.end(), id) != punctuation.end() || isPunctuationPiece(C[j]);
                if (punct && g <= seamFrame) {
                    ++d;
                    continue;
                }
                if (k == 0 || g > lastKeptFrame + 5) break;
                int repeated = -1;
                for (int q = nextKept; q < k && repeated < 0; ++q)
                    if (previousTokens[static_cast<std::size_t>(q)] == id &&
                        std::abs(prevTs[static_cast<std::size_t>(q)] - g) <= 25)
                        repeated = q;
                if (repeated >= 0) {
                    nextKept = repeated + 1;
                } else if (nextKept > 0 || startsWord(C[j]) || g > lastKeptFrame) {
                    break;
                }
                // Otherwise the piece goes on with a word this window began before it emits
                // anything; it lies over the kept output, which reads that audio from a word start.
                ++d;
            }
            // A first word that starts inside the kept output is this window hearing the kept words
            // around it again (it decodes from a little before the trailing word): "after new" heard
            // as "afternoon". This window heard them up to the end of the audio; its reading replaces
            // the kept pieces from the one that reaches its first token on, so the audio comes out
            // once and nothing heard before that token is lost; the kept tokens it repeated stay.
            // A first piece that goes on with the word of the kept token it repeated last replaces
            // the kept tokens after that one ("▁he llo" heard over "▁he ▁again").
            if (d < r.tokens.size()) {
                int cut = k;
                if (nextKept > 0 && !startsWord(C[d]))
                    cut = nextKept;
                else if (G[d] <= lastKeptFrame)
                    while (cut > nextKept && prevTs[static_cast<std::size_t>(cut - 1)] >= G[d] - 1) --cut;
                r.droppedPreviousTokens = prevCount - cut;
            }
            dropFront(d);
        }
        if (r.droppedPreviousTokens > 0 || d > 0)
            logger_.debug("Final-window seam: dropped " + std::to_string(r.droppedPreviousTokens) +
                          " trailing previous token(s), " + std::to_string(d) + " leading current token(s)");
        // The overlap is looked for in the output before the trailing word, and never in words
        // the caller discards: a run this window shares with those is its own reading of them.
        const int kept = std::min(i, static_cast<int>(previousTokens.size()) - r.droppedPreviousTokens);
        previousList.assign(previousTokens.begin(), previousTokens.begin() + kept);
        previousTimes = std::vector<int>(prevTs.begin(), prevTs.begin() + kept);
    }

    if (!previousList.empty() && !r.tokens.empty()) {
        std::optional<std::vector<int>> currentGlobal;
        if (previousTimes) {
            currentGlobal.emplace();
            for (int t : r.timestamps) currentGlobal->push_back(t + globalFrameOffset);
        }
        int decodedAgain = 0;
        std::size_t leadingPieces = 0;
        auto [deduped, removed] =
            removeDuplicateTokenSequence(previousList, r.tokens, 12, previousTimes, currentGlobal, 25, &decodedAgain);
        // Whether this window goes on past the previous output, both timed token for token.
        const bool reachesBeyond = currentGlobal && previousTimes && previousTimes->size() == previousList.size() &&
                                   currentGlobal->back() > previousTimes->back() + 5;
        // The run both windows heard lies before the end of the previous output: the words after it
        // are in this window as well, heard with the audio that follows them. Keep this window's.
        if (!wordSeamIndex && decodedAgain > 0 && reachesBeyond &&
            static_cast<std::size_t>(removed) < currentGlobal->size()) {
            r.droppedPreviousTokens = decodedAgain;
            logger_.debug("Overlap: dropped " + std::to_string(decodedAgain) + " trailing previous token(s) decoded again");
        } else if (!isLastChunk && removed == 0 && reachesBeyond) {
            // Nothing here repeats the end of the previous output, yet this window's first word starts
            // inside it: both decoded that audio and heard it otherwise. This window heard it with
            // more of the audio after it; its words replace the previous words there, so the audio
            // comes out once. Pieces before that word only go on with a previous word cut there.
            std::size_t first = 0;
            while (first < r.tokens.size() && !startsWord(piece(r.tokens[first]))) ++first;
            if (first < r.tokens.size() && (*currentGlobal)[first] <= previousTimes->back()) {
                const int count = static_cast<int>(previousList.size());
                r.droppedPreviousTokens =
                    count - startOfWordsReaching(pieces(previousList), *previousTimes, count, (*currentGlobal)[first]);
                leadingPieces = first;
                logger_.debug("Overlap: dropped " + std::to_string(r.droppedPreviousTokens) +
                              " trailing previous token(s) heard otherwise");
            }
        }
        r.tokens = std::move(deduped);
        if (removed > 0) {
            const auto n = static_cast<std::size_t>(removed);
            r.timestamps.erase(r.timestamps.begin(),
                               r.timestamps.begin() + static_cast<std::ptrdiff_t>(std::min(n, r.timestamps.size())));
            r.confidences.erase(r.confidences.begin(),
                                r.confidences.begin() + static_cast<std::ptrdiff_t>(std::min(n, r.confidences.size())));
        }
        dropFront(leadingPieces);
        // One token that both windows heard at the same frame is the same audio decoded twice
        // (a run that short is not looked for above): it comes out once. A word said again lies
        // two frames or more after it.
        if (r.droppedPreviousTokens == 0 && previousTimes && previousTimes->size() == previousList.size() &&
            !r.tokens.empty() && r.tokens.front() == previousList.back() &&
            std::abs(r.timestamps.at(0) + globalFrameOffset - previousTimes->back()) <= 1)
            dropFront(1);
    }
    return r;
}

}  // namespace ostrel
