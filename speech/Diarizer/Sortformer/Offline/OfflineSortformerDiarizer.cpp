#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerDiarizer.hpp"

#include <algorithm>

#include "speech/Diarizer/Sortformer/Offline/SortformerSpeakerStitcher.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Diarizer/Sortformer/SortformerMelFrontEnd.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace ostrel {

OfflineSortformerDiarizer::OfflineSortformerDiarizer(OfflineSortformerConfig config,
                                                     std::optional<DiarizerTimelineConfig> timelineConfig)
    : config_(config),
      timelineConfig_(timelineConfig ? *timelineConfig
                                     : DiarizerTimelineConfig::defaultConfig(config.numSpeakers,
                                                                             config.frameDurationSeconds())),
      melSpectrogram_(makeSortformerMelSpectrogram()) {}

OfflineSortformerDiarizer::~OfflineSortformerDiarizer() = default;

bool OfflineSortformerDiarizer::isAvailable() const {
    std::lock_guard lock(lock_);
    return models_.has_value();
}

void OfflineSortformerDiarizer::initialize(const std::filesystem::path& modelPath, ComputeUnits computeUnits) {
    initialize(OfflineSortformerModels::load(config_, modelPath, computeUnits));
}

void OfflineSortformerDiarizer::initializeFromHuggingFace(ComputeUnits computeUnits,
                                                          DownloadProgressHandler progressHandler) {
    initialize(OfflineSortformerModels::loadFromHuggingFace(config_, std::nullopt, computeUnits,
                                                            std::move(progressHandler)));
}

void OfflineSortformerDiarizer::initialize(const OfflineSortformerModels& models) {
    std::lock_guard lock(lock_);
    models_ = models;
}

std::shared_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(const std::filesystem::path& audioFileURL) {
    const auto samples = AudioConverter(static_cast<double>(config_.sampleRate)).resampleAudioFile(audioFileURL);
    return processComplete(samples, std::nullopt);
}

std::shared_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(std::span<const float> input,
                                                                             std::optional<double> sourceSampleRate) {
    std::lock_guard lock(lock_);
    if (!models_) throw SortformerError::notInitialized();
    std::vector<float> samples;
    if (sourceSampleRate && *sourceSampleRate != static_cast<double>(config_.sampleRate) && !input.empty())
        samples = AudioConverter(static_cast<double>(config_.sampleRate)).resample(input, *sourceSampleRate);
    else
        samples.assign(input.begin(), input.end());
    if (samples.empty()) return std::make_shared<DiarizerTimeline>(timelineConfig_);

    const auto features =
        melSpectrogram_->computeFlatTransposed(samples, 0.0f, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
    const std::int64_t N = features.melLength;
    const std::int64_t S = config_.numSpeakers, sub = config_.subsamplingFactor, outW = config_.windowOutputFrames;
    const std::int64_t melW = outW * sub, M = config_.melFeatures;
    const std::int64_t rawOverlap = std::min(outW - 1, config_.overlapOutputFrames);
    const std::int64_t ov = std::max<std::int64_t>(0, rawOverlap);
    const std::int64_t melStep = (outW - ov) * sub;
    const std::int64_t T = (N + sub - 1) / sub;
    std::vector<float> global(static_cast<std::size_t>(T * S), 0.0f);
    std::vector<bool> filled(static_cast<std::size_t>(T), false);

    std::int64_t windows = 0, E = 0;
    do {
        const std::int64_t remaining = N - E;
        const std::int64_t H = std::min(remaining, melW);
        const std::vector<float> slice(features.mel.begin() + E * M, features.mel.begin() + (E + H) * M);
        const auto preds = models_->runOffline(slice, H);
        const std::int64_t V = std::min((H + sub - 1) / sub, outW);
        if (static_cast<std::int64_t>(preds.size()) < V * S)
            throw SortformerError::inferenceFailed("speaker_preds holds fewer values than the window's frames");
        const std::int64_t L = E / sub;
        std::vector<std::int64_t> perm(static_cast<std::size_t>(S));
        for (std::int64_t k = 0; k < S; ++k) perm[static_cast<std::size_t>(k)] = k;
        if (windows > 0 && rawOverlap >= 1) {
            const std::int64_t K = std::min({T - L, V, ov});
            if (K >= 1) {
                const std::vector<float> g(global.begin() + L * S, global.begin() + (L + K) * S);
                const std::vector<float> w(preds.begin(), preds.begin() + K * S);
                perm = SortformerSpeakerStitcher::alignment(g, w, K, S);
            }
        }
        for (std::int64_t i = 0; i < V && L + i < T; ++i) {
            const std::int64_t f = L + i;
            for (std::int64_t k = 0; k < S; ++k) {
                float& cell = global[static_cast<std::size_t>(f * S + perm[static_cast<std::size_t>(k)])];
                const float v = preds[static_cast<std::size_t>(i * S + k)];
                cell = filled[static_cast<std::size_t>(f)] ? (cell + v) * 0.5f : v;
            }
            filled[static_cast<std::size_t>(f)] = true;
        }
        ++windows;
        if (remaining < melW) break;
        E += melStep;
    } while (E < N);

    logger_.info("Offline diarization: " + std::to_string(windows) + " window(s), " + std::to_string(T) + " frames");
    auto timeline = std::make_shared<DiarizerTimeline>(timelineConfig_);
    timeline->rebuild(global, {}, false, true);
    return timeline;
}

}  // namespace ostrel
