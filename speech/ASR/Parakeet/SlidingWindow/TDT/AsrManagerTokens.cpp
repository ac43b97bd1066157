#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Shared/TranscriptText.hpp"
#include "speech/ASR/Parakeet/TokenDeduplication/SequenceMatcher.hpp"
#include "speech/ASR/Shared/ASRConstants.hpp"

namespace ostrel {

int tdtEmissionDelayFrames() {
    const std::optional<std::string> raw = platform::Environment::process().value("TDT_EMISSION_DELAY_FRAMES");
    if (!raw || raw->empty()) return 1;
    const std::string s = *raw;
    std::size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') negative = s[i++] == '-';
    if (i == s.size()) return 1;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 1;
        if (v > (std::numeric_limits<long long>::max() - (s[i] - '0')) / 10) return 1;
        v = v * 10 + (s[i] - '0');
    }
    v = negative ? -v : v;
    // Delays beyond a window's reach are meaningless; keep the arithmetic in range.
    return static_cast<int>(std::clamp<long long>(v, -1000000, 1000000));
}

float AsrManager::calculateConfidence(int tokenCount, bool isEmpty, const std::vector<float>& confidences) const {
    if (isEmpty) return 0.1f;
    if (confidences.empty() || static_cast<int>(confidences.size()) != tokenCount) {
        logger_.warning("Expected token confidences but got none - this should not happen");
        return 0.5f;
    }
    float sum = 0;
    for (float c : confidences) sum += c;
    float mean = sum / static_cast<float>(tokenCount);
    if (std::isnan(mean)) mean = 1.0f;
    mean = std::min(mean, 1.0f);
    return std::max(mean, 0.1f);
}

std::vector<TokenTiming> AsrManager::createTokenTimings(const std::vector<int>& ids, const std::vector<int>& timestamps,
                                                        const std::vector<float>& confidences,
                                                        const std::vector<int>& durations) const {
    if (ids.empty() || timestamps.size() != ids.size() || confidences.size() != ids.size()) return {};
    struct Entry {
        int id, frame;
        float confidence;
        int duration;
    };
    const bool hasDurations = !durations.empty();
    const std::size_t count = hasDurations ? std::min(ids.size(), durations.size()) : ids.size();
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({ids[i], timestamps[i], confidences[i], hasDurations ? durations[i] : 0});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.frame < b.frame; });
    const int delay = tdtEmissionDelayFrames();
    const Vocabulary vocab = vocabulary();
    constexpr double frameSeconds = 0.08;
    std::vector<TokenTiming> out;
    out.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const double start = std::max(e.frame - delay, 0) * frameSeconds;
        double end;
        if (hasDurations && e.duration >= 1) end = start + std::max(e.duration * frameSeconds, frameSeconds);
        else if (i + 1 < entries.size())
            end = std::max(std::max(entries[i + 1].frame - delay, 0) * frameSeconds, start + frameSeconds);
        else end = start + frameSeconds;
        end = std::max(end, start + 0.001);
        const auto it = vocab.find(e.id);
        std::string text = it != vocab.end() ? it->second : "token_" + std::to_string(e.id);
        if (TranscriptText::isControlPiece(text)) continue;  // "<unk>" and the like are no text
        static const std::string mark = "\u2581";
        for (std::size_t p = text.find(mark); p != std::string::npos; p = text.find(mark, p + 1)) text.replace(p, mark.size(), " ");
        out.push_back({std::move(text), e.id, start, end, e.confidence});
    }
    return out;
}

std::pair<std::vector<int>, int> AsrManager::removeDuplicateTokenSequence(
    const std::vector<int>& previous, const std::vector<int>& currentIn, int maxOverlap,
    const std::optional<std::vector<int>>& previousTimestamps, const std::optional<std::vector<int>>& currentTimestampsIn,
    int frameTolerance, int* previousDecodedAgain) const {
    if (previousDecodedAgain) *previousDecodedAgain = 0;
    std::vector<int> current = currentIn;
    std::optional<std::vector<int>> currentTimestamps = currentTimestampsIn;
    int removed = 0;
    const auto& punctuation = ASRConstants::punctuationTokens();
    if (!previous.empty() && !current.empty() && previous.back() == current.front() &&
        std::find(punctuation.begin(), punctuation.end(), current.front()) != punctuation.end()) {
        current.erase(current.begin());
        if (currentTimestamps && !currentTimestamps->empty()) currentTimestamps->erase(currentTimestamps->begin());
        removed = 1;
    }
    struct TimedToken {
        int id;
        int timestamp;
    };
    auto timed = [](const std::vector<int>& tokens, const std::optional<std::vector<int>>& frames) {
        std::vector<TimedToken> out;
        const bool paired = frames && frames->size() == tokens.size();
        for (std::size_t i = 0; i < tokens.size(); ++i) out.push_back({tokens[i], paired ? (*frames)[i] : -1});
        return out;
    };
    const auto prev = timed(previous, previousTimestamps);
    const auto curr = timed(current, currentTimestamps);
    const auto match = [frameTolerance](const TimedToken& a, const TimedToken& b) {
        if (a.id != b.id) return false;
        if (a.timestamp >= 0 && b.timestamp >= 0) return std::abs(a.timestamp - b.timestamp) <= frameTolerance;
        return true;
    };
    if (const auto exact = SequenceMatcher::findSuffixPrefixMatch(prev, curr, maxOverlap, match)) {
        logger_.debug("Found exact suffix-prefix overlap of length " + std::to_string(exact->length));
        return {std::vector<int>(current.begin() + exact->length, current.end()), removed + exact->length};
    }
    const int boundary = config_.tdtConfig.boundarySearchFrames;
    const int searchLength = std::min(15, static_cast<int>(previous.size()));
    if (const auto near = SequenceMatcher::findBoundedSubstringMatch(prev, curr, searchLength, boundary, match)) {
        logger_.debug("Found duplicate sequence length=" + std::to_string(near->length) +
                      " at currStart=" + std::to_string(near->rightStartIndex) +
                      " (boundarySearch=" + std::to_string(boundary) + ")");
        const int drop = near->rightStartIndex + near->length;
        if (previousDecodedAgain) *previousDecodedAgain = static_cast<int>(previous.size()) - near->leftStartIndex - near->length;
        return {std::vector<int>(current.begin() + drop, current.end()), removed + drop};
    }
    return {current, removed};
}

}  // namespace ostrel
