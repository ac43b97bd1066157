#pragma once
// The checks every cache-aware model's "metadata.json" passes before its geometry is used: the
// chunk pipeline sizes and splices its arrays by these numbers, so a negative cache or a cache
// longer than the encoder's input would write outside them.

#include <filesystem>

#include "speech/ASR/Parakeet/Streaming/ModelJsonFile.hpp"

namespace ostrel {

template <class Config>
void checkNemotronGeometry(const std::filesystem::path& file, const Config& c) {
    using modelJsonFile::requireRange;
    constexpr std::int64_t maxFrames = 200000;  // over half an hour of 10 ms frames
    requireRange(file, "sample_rate", c.sampleRate, 1, 192000);
    requireRange(file, "mel_features", c.melFeatures, 1, 1024);
    requireRange(file, "chunk_mel_frames", c.chunkMelFrames, 1, maxFrames);
    requireRange(file, "chunk_ms", c.chunkMs, 1, maxFrames * 10);
    requireRange(file, "total_mel_frames", c.totalMelFrames, 1, maxFrames);
    requireRange(file, "pre_encode_cache", c.preEncodeCache, 0, c.totalMelFrames);
    requireRange(file, "vocab_size", c.vocabSize, 1, 1 << 20);
    requireRange(file, "blank_idx", c.blankIdx, 0, c.vocabSize);
    requireRange(file, "encoder_dim", c.encoderDim, 1, 1 << 16);
    requireRange(file, "decoder_hidden", c.decoderHidden, 1, 1 << 16);
    requireRange(file, "decoder_layers", c.decoderLayers, 1, 64);
    modelJsonFile::requireShape(file, "cache_channel_shape", c.cacheChannelShape, std::int64_t{1} << 28);
    modelJsonFile::requireShape(file, "cache_time_shape", c.cacheTimeShape, std::int64_t{1} << 28);
}

}  // namespace ostrel
