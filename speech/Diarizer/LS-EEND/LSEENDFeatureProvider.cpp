#include "speech/Diarizer/LS-EEND/LSEENDFeatureProvider.hpp"

#include <algorithm>

#include "speech/Diarizer/LS-EEND/LSEENDError.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

namespace ostrel {

LSEENDFeatureProvider::LSEENDFeatureProvider(const LSEENDMetadata& m, const std::optional<Snapshot>& snapshot)
    : metadata_(m),
      melSpectrogram_(std::make_unique<AudioMelSpectrogram>(
          static_cast<int>(m.sampleRate), static_cast<int>(m.nMels), static_cast<int>(m.nFFT()),
          static_cast<int>(m.hopLength), static_cast<int>(m.winLength), 0.0f, 1, 1e-10f,
          AudioMelSpectrogram::LogFloorMode::clamped, true)),
      converter_(std::make_unique<AudioConverter>(static_cast<double>(m.sampleRate))),
      chunkFrames_(m.chunkSize),
      nMels_(m.nMels) {
    const std::int64_t T = m.chunkSize * m.subsampling, S = T * m.hopLength, N = m.nFFT();
    decoderMask_.assign(static_cast<std::size_t>(m.convDelay), 0.0f);
    decoderMask_.insert(decoderMask_.end(), static_cast<std::size_t>(m.chunkSize), 1.0f);
    flushSampleCount_ = m.hopLength * (m.contextSize + m.convDelay * m.subsampling) + N / 2;
    if (snapshot) {
        melQueue_ = snapshot->melQueue;
        audioQueue_ = snapshot->audioQueue;
        cmnMean_ = snapshot->cmnMean;
        cmnCount_ = snapshot->cmnCount;
        decoderMaskEnd_ = snapshot->decoderMaskEnd;
        input_ = std::make_unique<LSEENDInput>(m, snapshot->state.copy());
    } else {
        audioQueue_ = StreamingChunkQueue(S, N / 2, N / 2 - m.hopLength, 1);
        melQueue_ = StreamingChunkQueue(T, m.contextSize, m.contextSize - m.subsampling + 1, m.nMels);
        cmnMean_.assign(static_cast<std::size_t>(m.nMels), 0.0f);
        input_ = std::make_unique<LSEENDInput>(m);
    }
}

LSEENDFeatureProvider::~LSEENDFeatureProvider() = default;

std::int64_t LSEENDFeatureProvider::readyChunks() const {
    std::lock_guard lock(lock_);
    return melQueue_.readyChunks();
}

void LSEENDFeatureProvider::enqueueAudio(std::span<const float> samples, std::optional<double> sampleRate,
                                         bool eagerPreprocessing) {
    const auto finite = finiteCopy(samples);  // NaN and infinite samples heard as silence
    if (finite) samples = *finite;
    std::lock_guard lock(lock_);
    if (!sampleRate) {
        audioQueue_.append(samples);
    } else if (!samples.empty()) {
        if (*sampleRate != static_cast<double>(metadata_.sampleRate)) {
            const auto converted = converter_->resample(samples, *sampleRate);
            audioQueue_.append(converted);
        } else {
            audioQueue_.append(samples);
        }
    }
    if (eagerPreprocessing) convertAudioQueueLocked();
}

std::int64_t LSEENDFeatureProvider::enqueueAudioFile(const std::filesystem::path& file) {
    const auto samples = converter_->resampleAudioFile(file);
    std::lock_guard lock(lock_);
    audioQueue_.append(samples);
    convertAudioQueueLocked();
    return static_cast<std::int64_t>(samples.size());
}

void LSEENDFeatureProvider::convertAudioQueueLocked() {
    auto batch = audioQueue_.popAllChunks();
    if (!batch) return;
    auto r = melSpectrogram_->computeFlatTransposed(*batch, 0.0f, AudioMelSpectrogram::PaddingMode::prePadded,
                                                    std::nullopt);
    const std::int64_t frames = r.melLength;
    auto& mel = r.mel;
    for (std::int64_t i = 0; i < frames * nMels_; ++i) mel[static_cast<std::size_t>(i)] *= log10Scale_;
    for (std::int64_t t = 0; t < frames; ++t) {
        cmnCount_ += 1;
        const float weight = 1.0f / static_cast<float>(cmnCount_);
        float* frame = mel.data() + t * nMels_;
        for (std::int64_t m = 0; m < nMels_; ++m) {
            float& mean = cmnMean_[static_cast<std::size_t>(m)];
            mean += (frame[m] - mean) * weight;
            frame[m] -= mean;
        }
    }
    melQueue_.append(std::span<const float>(mel.data(), static_cast<std::size_t>(frames * nMels_)));
}

LSEENDInput* LSEENDFeatureProvider::emitNextChunk() {
    std::lock_guard lock(lock_);
    convertAudioQueueLocked();
    auto chunk = melQueue_.popNextChunk();
    if (!chunk) return nullptr;
    const auto end = std::min(static_cast<std::int64_t>(decoderMask_.size()), decoderMaskEnd_ + chunkFrames_);
    decoderMaskEnd_ = end;
    const std::int64_t start = std::max<std::int64_t>(0, end - chunkFrames_);
    const std::span<const float> window(decoderMask_.data() + start, static_cast<std::size_t>(end - start));
    input_->loadInputs(*chunk, window,
                       std::min(chunkFrames_, static_cast<std::int64_t>(decoderMask_.size()) - end));
    return input_.get();
}

void LSEENDFeatureProvider::drainRightContextWithSilence(bool flush) {
    std::lock_guard lock(lock_);
    audioQueue_.append(std::vector<float>(static_cast<std::size_t>(flushSampleCount_), 0.0f));
    const std::int64_t chunk = audioQueue_.chunkFloats();
    if (chunk > 0) {
        const std::int64_t f = std::max<std::int64_t>(audioQueue_.unreadFloats() - audioQueue_.contextFloats(), 0) % chunk;
        const std::int64_t pad = (chunk - f) % chunk;
        audioQueue_.append(std::vector<float>(static_cast<std::size_t>(pad), 0.0f));
    }
    if (flush) convertAudioQueueLocked();
}

LSEENDFeatureProvider::Snapshot LSEENDFeatureProvider::takeSnapshot() const {
    std::lock_guard lock(lock_);
    return Snapshot{input_->state().copy(), melQueue_, audioQueue_, cmnMean_, cmnCount_, decoderMaskEnd_};
}

void LSEENDFeatureProvider::rollback(const Snapshot& snapshot, bool keepingState) {
    std::lock_guard lock(lock_);
    // A copy, so the snapshot stays valid for another rollback.
    if (!keepingState) input_->setState(snapshot.state.copy());
    melQueue_ = snapshot.melQueue;
    audioQueue_ = snapshot.audioQueue;
    cmnMean_ = snapshot.cmnMean;
    cmnCount_ = snapshot.cmnCount;
    decoderMaskEnd_ = snapshot.decoderMaskEnd;
}

void LSEENDFeatureProvider::reset() {
    std::lock_guard lock(lock_);
    std::fill(cmnMean_.begin(), cmnMean_.end(), 0.0f);
    cmnCount_ = 0;
    decoderMaskEnd_ = 0;
    melQueue_.reset();
    audioQueue_.reset();
    input_->resetState();
}

}  // namespace ostrel
