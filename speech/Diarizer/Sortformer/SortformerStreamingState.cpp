#include "speech/Diarizer/Sortformer/SortformerStreamingState.hpp"

#include <algorithm>

#include "speech/Diarizer/Sortformer/SortformerMelFrontEnd.hpp"

namespace ostrel {

SortformerStreamingState::SortformerStreamingState(const SortformerConfig& config) {
    spkcache.reserve(static_cast<std::size_t>((config.spkcacheLen + config.spkcacheUpdatePeriod) * config.preEncoderDims));
    fifo.reserve(static_cast<std::size_t>((config.fifoLen + config.chunkLen) * config.preEncoderDims));
    meanSilenceEmbedding.assign(static_cast<std::size_t>(config.preEncoderDims), 0.0f);
}

void SortformerStreamingState::cleanup() {
    spkcache.clear();
    fifo.clear();
    meanSilenceEmbedding.clear();
    spkcacheLength = 0;
    fifoLength = 0;
    silenceFrameCount = 0;
    spkcachePreds.reset();
    fifoPreds.reset();
}

SortformerFeatureLoader::SortformerFeatureLoader(const SortformerConfig& config, const std::vector<float>& audio) {
    auto mel = makeSortformerMelSpectrogram();
    auto r = mel->computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
    featSeq_ = std::move(r.mel);
    featLength_ = r.melLength;
    featSeqLength_ = r.numFrames;
    lc_ = config.chunkLeftContext * config.subsamplingFactor;
    rc_ = config.chunkRightContext * config.subsamplingFactor;
    chunkLen_ = config.chunkLen * config.subsamplingFactor;
    melFeatures_ = config.melFeatures;
    numChunks_ = std::max<std::int64_t>(0, (featLength_ - rc_) / chunkLen_);
}

std::optional<SortformerFeatureLoader::Chunk> SortformerFeatureLoader::next() {
    endFeat_ = std::min(featLength_, startFeat_ + chunkLen_);
    if (startFeat_ >= endFeat_ || endFeat_ + rc_ > featLength_) return std::nullopt;
    const std::int64_t leftOffset = std::min(startFeat_, lc_);
    const std::int64_t from = startFeat_ - leftOffset, to = endFeat_ + rc_;
    Chunk c;
    c.chunkFeatures.assign(featSeq_.begin() + from * melFeatures_, featSeq_.begin() + to * melFeatures_);
    c.chunkLength = std::max<std::int64_t>(0, std::min(to - from, featSeqLength_ - startFeat_ + leftOffset));
    c.leftOffset = leftOffset;
    c.rightOffset = rc_;
    startFeat_ = endFeat_;
    return c;
}

}  // namespace ostrel
