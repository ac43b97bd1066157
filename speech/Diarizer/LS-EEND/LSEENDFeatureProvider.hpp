#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "speech/Diarizer/LS-EEND/LSEENDMetadata.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDModel.hpp"
#include "speech/Diarizer/LS-EEND/StreamingChunkQueue.hpp"

namespace ostrel {

class AudioMelSpectrogram;
class AudioConverter;

// The LS-EEND front end: audio of any rate in pieces, log10-mel frames with a running mean
// normalisation, cut into overlapping model inputs of exactly melFrames frames, each with its
// decoder mask and warm-up count. Owns the one LSEENDInput (and so the recurrent state) the
// model step reads and writes. One lock guards everything.
class LSEENDFeatureProvider {
public:
    struct Snapshot {
        LSEENDState state;  // copied storage
        StreamingChunkQueue melQueue, audioQueue;
        std::vector<float> cmnMean;
        std::int64_t cmnCount = 0;
        std::int64_t decoderMaskEnd = 0;
    };

    explicit LSEENDFeatureProvider(const LSEENDMetadata& metadata, const std::optional<Snapshot>& restoringFrom = std::nullopt);
    ~LSEENDFeatureProvider();

    std::int64_t readyChunks() const;
    std::int64_t flushSampleCount() const { return flushSampleCount_; }
    const LSEENDMetadata& metadata() const { return metadata_; }

    void enqueueAudio(std::span<const float> samples, std::optional<double> sampleRate, bool eagerPreprocessing);
    std::int64_t enqueueAudioFile(const std::filesystem::path& file);
    void drainRightContextWithSilence(bool flush);
    // The input filled for the next step (always the same object), or null when no chunk is ready.
    LSEENDInput* emitNextChunk();

    Snapshot takeSnapshot() const;
    void rollback(const Snapshot& snapshot, bool keepingState);
    void reset();

private:
    void convertAudioQueueLocked();

    LSEENDMetadata metadata_;
    std::unique_ptr<AudioMelSpectrogram> melSpectrogram_;
    std::unique_ptr<AudioConverter> converter_;
    std::unique_ptr<LSEENDInput> input_;
    StreamingChunkQueue melQueue_, audioQueue_;
    std::vector<float> cmnMean_;
    std::int64_t cmnCount_ = 0;
    std::int64_t decoderMaskEnd_ = 0;
    mutable std::mutex lock_;
    const float log10Scale_ = 0.43429446f;
    std::vector<float> decoderMask_;
    std::int64_t flushSampleCount_ = 0;
    std::int64_t chunkFrames_ = 0;
    std::int64_t nMels_ = 0;
};

}  // namespace ostrel
