#include "ASR/Parakeet/support/RecordingChunkDecode.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel::testing {

ChunkProcessor::ChunkInference RecordingChunkDecode::decode() {
    return [this](const ChunkProcessor::ChunkInferenceRequest& r, std::stop_token) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
        }
        constexpr int frame = static_cast<int>(ChunkProcessor::samplesPerFrame);
        ChunkProcessor::ChunkInferenceOutput out;
        out.encoderSequenceLength = (r.originalLength + frame - 1) / frame;
        const int frames = std::min(r.actualAudioFrames, out.encoderSequenceLength);
        for (int t = r.initialTimeIndexOverride.value_or(r.contextFrameAdjustment); t < frames; ++t) {
            const auto at = static_cast<std::size_t>(t) * frame;
            if (at + 2 >= r.samples.size()) break;
            const int token = static_cast<int>(std::lround(r.samples[at]));
            const int global = t + r.globalFrameOffset;
            if (token == blank_ || token <= 0) continue;
            if (r.emitTokensAfterGlobalFrame && global < *r.emitTokensAfterGlobalFrame) continue;
            out.ySequence.push_back(token);
            out.timestamps.push_back(global);
            out.tokenConfidences.push_back(r.samples[at + 2]);
            out.tokenDurations.push_back(static_cast<int>(std::lround(r.samples[at + 1])));
        }
        return out;
    };
}

std::vector<ChunkProcessor::ChunkInferenceRequest> RecordingChunkDecode::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<ChunkProcessor::ChunkInferenceRequest> RecordingChunkDecode::requestsByOffset() const {
    auto sorted = requests();
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.globalFrameOffset < b.globalFrameOffset;
    });
    return sorted;
}

}  // namespace ostrel::testing
