#include "speech/Diarizer/Offline/Segmentation/OfflineSegmentationProcessor.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/Error.hpp"
#include "platform/ml/Model.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Diarizer/Offline/Utils/ProfilingLog.hpp"
#include "speech/Diarizer/Offline/Utils/VDSPOperations.hpp"
#include "speech/Shared/ZeroCopyDiarizerFeatureProvider.hpp"

namespace ostrel {

namespace ml = platform::ml;

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::Cancelled();
}

ml::DictionaryFeatureProvider predict(const LoadedModel& model, const std::shared_ptr<ml::MultiArray>& audio) {
    ZeroCopyDiarizerFeatureProvider input({{"audio", audio}});
    return model->prediction(input);
}

std::string bracketed(const std::vector<std::int64_t>& values) {
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + std::to_string(values[i]);
    return s + "]";
}

struct Statistics {
    std::array<std::int64_t, 8> classCounts{};
    std::array<double, 8> probabilitySums{};
    std::int64_t speechFrames = 0, maskFrames = 0;
    double winningSum = 0, winningMin = 1.0, winningMax = 0.0, emptyOnSpeech = 0;
    std::array<double, 9> thresholds{0.5, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.999};
    std::array<std::int64_t, 9> atLeast{};
};

}  // namespace

OfflineSegmentationProcessor::OfflineSegmentationProcessor()
    : memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()),
      powerset_{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}} {}

SegmentationOutput OfflineSegmentationProcessor::process(const AudioSampleSource& source, const LoadedModel& model,
                                                         const OfflineDiarizerConfig& config,
                                                         const ChunkHandler& handler, std::stop_token stop) const {
    const long total = source.sampleCount();
    if (total <= 0) throw OfflineDiarizationError::noSpeechDetected();
    const std::int64_t chunkSize = config.samplesPerWindow();
    const std::int64_t step = config.samplesPerStep();
    const double window = config.segmentation.windowDurationSeconds;
    const double rate = static_cast<double>(config.segmentation.sampleRate);
    const float onset = config.segmentation.speechOnsetThreshold;
    logger_.debug("Offline segmentation: chunkSize=" + std::to_string(chunkSize) + ", stepSize=" +
                  std::to_string(step) + ", totalSamples=" + std::to_string(total));

    try {
        auto warm = memoryOptimizer_->getPooledBuffer("offline_segmentation_warmup_" + std::to_string(chunkSize),
                                                      {1, 1, chunkSize}, ml::MultiArrayDataType::float32);
        warm->fill(0);
        predict(model, warm);
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        logger_.debug(std::string("Segmentation warmup skipped due to error: ") + e.what());
    }
    checkStop(stop);

    SegmentationOutput out;
    out.numSpeakers = localSpeakers;
    std::vector<float> buffer(static_cast<std::size_t>(chunkSize), 0.0f);
    std::int64_t cursor = 0, chunkIndex = 0, windowsSent = 0, frames = 0;
    std::int64_t previousStart = -1;
    bool deliver = static_cast<bool>(handler);
    double prepareMs = 0, predictMs = 0, frameDuration = 0;
    Statistics stats;
    bool firstBatch = true;

    while (true) {
        std::vector<std::int64_t> starts;
        while (cursor < total && static_cast<int>(starts.size()) < maxBatch) {
            starts.push_back(cursor);
            cursor += step;
        }
        if (starts.empty()) {
            if (firstBatch) throw OfflineDiarizationError::processingFailed("Segmentation produced no analysis windows");
            break;
        }
        firstBatch = false;
        const auto n = static_cast<std::int64_t>(starts.size());
        const auto prepStart = clock();
        auto batch = memoryOptimizer_->getPooledBuffer(
            "offline_segmentation_audio_" + std::to_string(n) + "_" + std::to_string(chunkSize), {n, 1, chunkSize},
            ml::MultiArrayDataType::float32);
        float* batchData = batch->dataAs<float>();
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t s = starts[static_cast<std::size_t>(i)];
            if (step < chunkSize && previousStart >= 0 && previousStart + step == s) {
                const std::int64_t keep = chunkSize - step;
                std::memmove(buffer.data(), buffer.data() + step, static_cast<std::size_t>(keep) * sizeof(float));
                const std::int64_t from = s + keep;
                const std::int64_t count = std::max<std::int64_t>(0, std::min<std::int64_t>(step, total - from));
                std::fill(buffer.begin() + keep, buffer.end(), 0.0f);
                if (count > 0) source.copySamples(buffer.data() + keep, static_cast<long>(from), static_cast<long>(count));
            } else {
                std::fill(buffer.begin(), buffer.end(), 0.0f);
                const std::int64_t count = std::max<std::int64_t>(0, std::min<std::int64_t>(total - s, chunkSize));
                if (count > 0) source.copySamples(buffer.data(), static_cast<long>(s), static_cast<long>(count));
            }
            previousStart = s;
            std::memcpy(batchData + i * chunkSize, buffer.data(), static_cast<std::size_t>(chunkSize) * sizeof(float));
        }
        prepareMs += millis(clock() - prepStart);

        checkStop(stop);
        const auto predStart = clock();
        const auto result = predict(model, batch);
        predictMs += millis(clock() - predStart);
        windowsSent += n;

        std::shared_ptr<ml::MultiArray> output = result.multiArray("segments");
        if (!output) output = result.multiArray("log_probs");
        if (!output)
            for (const auto& name : result.featureNames())
                if ((output = result.multiArray(name))) break;
        if (!output) {
            std::string names = "[";
            bool first = true;
            for (const auto& name : result.featureNames()) names += (first ? "\"" : ", \"") + name + "\"", first = false;
            throw OfflineDiarizationError::processingFailed(
                "Segmentation model missing expected multiarray output. Available: " + names + "]");
        }
        const auto& shape = output->shape();
        if (shape.size() != 2 && shape.size() != 3)
            throw OfflineDiarizationError::processingFailed("Unexpected segmentation output shape " + bracketed(shape));
        const std::int64_t B = shape.size() == 3 ? shape[0] : 1;
        const std::int64_t F = shape[shape.size() - 2];
        const std::int64_t C = shape.back();
        if (C < 1 || F < 1)
            throw OfflineDiarizationError::processingFailed("Unexpected segmentation output shape " + bracketed(shape));
        if (C > 8)
            logger_.error("Segmentation model returned " + std::to_string(C) + " classes but only 8 powerset entries available");
        frames = F;
        frameDuration = window / static_cast<double>(F);
        const std::vector<float> data = output->toFloats();
        const std::int64_t decoded = shape.size() == 2 ? 1 : std::min(B, n);
        std::vector<float> lp(static_cast<std::size_t>(C));
        for (std::int64_t b = 0; b < decoded; ++b) {
            const double offset = static_cast<double>(starts[static_cast<std::size_t>(b)]) / rate;
            out.chunkOffsets.push_back(offset);
            std::vector<std::vector<float>> chunkLogProbs, chunkWeights;
            chunkLogProbs.reserve(static_cast<std::size_t>(F));
            chunkWeights.reserve(static_cast<std::size_t>(F));
            for (std::int64_t f = 0; f < F; ++f) {
                const float* x = data.data() + (b * F + f) * C;
                std::int64_t w = 0;
                float best = -std::numeric_limits<float>::max();
                for (std::int64_t c = 0; c < C; ++c)
                    if (x[c] > best) best = x[c], w = c;
                const float lse = VDSPOperations::logSumExp(std::span<const float>(x, static_cast<std::size_t>(C)));
                for (std::int64_t c = 0; c < C; ++c) lp[static_cast<std::size_t>(c)] = x[c] - lse;
                const auto& speakers = powerset_[static_cast<std::size_t>(std::min<std::int64_t>(w, 7))];
                std::vector<float> weights(localSpeakers, 0.0f);
                for (int s : speakers)
                    if (s >= 0 && s < localSpeakers) weights.at(static_cast<std::size_t>(s)) = 1.0f;
                // Statistics for the summary lines.
                if (w < 8) ++stats.classCounts[static_cast<std::size_t>(w)];
                for (std::int64_t c = 0; c < std::min<std::int64_t>(8, C); ++c)
                    stats.probabilitySums[static_cast<std::size_t>(c)] += std::exp(lp[static_cast<std::size_t>(c)]);
                const double empty = std::exp(lp[0]);
                if (!speakers.empty()) {
                    const double p = std::exp(lp[static_cast<std::size_t>(std::min<std::int64_t>(w, 7))]);
                    ++stats.speechFrames;
                    stats.winningSum += p;
                    stats.winningMin = std::min(stats.winningMin, p);
                    stats.winningMax = std::max(stats.winningMax, p);
                    stats.emptyOnSpeech += empty;
                    for (std::size_t t = 0; t < stats.thresholds.size(); ++t)
                        if (p >= stats.thresholds[t]) ++stats.atLeast[t];
                }
                if (std::clamp(1.0 - empty, 0.0, 1.0) >= onset) ++stats.maskFrames;
                chunkLogProbs.push_back(lp);
                chunkWeights.push_back(std::move(weights));
            }
            if (deliver) {
                SegmentationChunk chunk{chunkIndex, offset, frameDuration, chunkLogProbs, chunkWeights};
                if (handler(chunk) == SegmentationChunkContinuation::stop) deliver = false;
            }
            if (chunkIndex == 0) {
                std::vector<std::int64_t> counts(localSpeakers, 0);
                for (const auto& row : chunkWeights)
                    for (int s = 0; s < localSpeakers; ++s)
                        if (row[static_cast<std::size_t>(s)] >= onset) ++counts[static_cast<std::size_t>(s)];
                logger_.debug("Chunk 0 speaker frame counts: " + bracketed(counts));
            }
            out.logProbs.push_back(std::move(chunkLogProbs));
            out.speakerWeights.push_back(std::move(chunkWeights));
            ++chunkIndex;
        }
        checkStop(stop);
    }

    std::int64_t T = 0;
    for (auto c : stats.classCounts) T += c;
    if (T > 0)
        logger_.debug("Segmentation histogram: speechFrames=" + std::to_string(T - stats.classCounts[0]) +
                      " totalFrames=" + std::to_string(T) + " speechRatio=" +
                      formatted("%.3f", static_cast<double>(T - stats.classCounts[0]) / static_cast<double>(T)) +
                      " avgNonSpeechProb=" + formatted("%.3f", stats.probabilitySums[0] / static_cast<double>(T)));
    const std::int64_t allFrames = chunkIndex * frames;
    if (allFrames >= 1)
        logger_.debug("Segmentation mask speech frames = " + std::to_string(stats.maskFrames) + " / " +
                      std::to_string(allFrames) + " (ratio=" +
                      formatted("%.3f", static_cast<double>(stats.maskFrames) / static_cast<double>(allFrames)) +
                      ", speechSeconds\u2248" + formatted("%.1f", frameDuration * static_cast<double>(stats.maskFrames)) +
                      "s)");
    if (stats.speechFrames > 0) {
        const double n = static_cast<double>(stats.speechFrames);
        logger_.debug("Winning speaker probability stats: count=" + std::to_string(stats.speechFrames) + ", avg=" +
                      formatted("%.3f", stats.winningSum / n) + ", min=" + formatted("%.3f", stats.winningMin) +
                      ", max=" + formatted("%.3f", stats.winningMax));
        std::string dist = "Winning probability distribution ";
        for (std::size_t t = 0; t < stats.thresholds.size(); ++t)
            dist += (t ? ", " : "") + std::string("\u2265") + formatted("%.3f", stats.thresholds[t]) + ":" +
                    std::to_string(stats.atLeast[t]);
        logger_.debug(dist);
        logger_.debug("Empty-class probability on speech frames: avg=" + formatted("%.3f", stats.emptyOnSpeech / n));
    }
    if (windowsSent > 0) {
        const double w = static_cast<double>(windowsSent);
        const std::string line = "Segmentation timings: windows=" + std::to_string(windowsSent) + " prepareTotal=" +
                                 formatted("%.2f", prepareMs) + "ms (perWindow=" + formatted("%.4f", prepareMs / w) +
                                 "ms) predictionTotal=" + formatted("%.2f", predictMs) + "ms (perWindow=" +
                                 formatted("%.4f", predictMs / w) + "ms)";
        logger_.debug(line);
        emitProfileLog(line, "OfflineSegmentation");
    }
    out.numChunks = chunkIndex;
    out.numFrames = frames;
    out.frameDuration = frameDuration;
    return out;
}

}  // namespace ostrel
