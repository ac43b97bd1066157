// The embedding worker of whole-file diarization: segmentation chunks in, one timed
// embedding per window and usable local speaker out.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/Error.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Diarizer/Offline/Extraction/OfflineEmbeddingExtractor.hpp"
#include "speech/Diarizer/Offline/Utils/ProfilingLog.hpp"

namespace ostrel {

namespace {

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct WindowInfo {
    std::int64_t chunkIndex;
    double offset;
    double frameDuration;
    std::vector<std::vector<float>> speakerWeights;
};

struct Pending {
    std::int64_t chunkIndex, speakerIndex, startFrame, endFrame;
    std::vector<float> frameWeights;
    double startTime, endTime;
    std::vector<float> embedding;
};

struct Cached {
    std::vector<float> mask, embedding;
};

double per(double total, std::int64_t count) { return count < 1 ? 0.0 : total / static_cast<double>(count); }

}  // namespace

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const AudioSampleSource& source,
                                                                         SegmentationChunkStream& stream,
                                                                         std::stop_token stop) const {
    std::vector<TimedEmbedding> results;
    results.reserve(static_cast<std::size_t>(std::max<std::int64_t>(1, config_.embedding.batchSize) * 8));
    const std::int64_t Bw = std::min<std::int64_t>(modelBatchLimit_, 32);
    const std::int64_t Bp = std::max<std::int64_t>(1, std::min(modelBatchLimit_, config_.embedding.batchSize));
    const std::int64_t W = windowSamples_;
    const double windowSeconds = config_.segmentation.windowDurationSeconds;
    const double rate = static_cast<double>(config_.segmentation.sampleRate);
    const long sampleCount = source.sampleCount();
    const auto& skip = config_.embedding.skipStrategy;
    const bool reuseOn = skip.kind == OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::maskSimilarity;
    std::vector<float> window(static_cast<std::size_t>(W));
    std::vector<ArrayPtr> fbankInputs;
    std::vector<WindowInfo> infos;
    std::vector<std::vector<float>> pendingEmbeddings;
    std::vector<Pending> pending;
    std::map<std::int64_t, Cached> cache;
    std::int64_t windows = 0, evaluated = 0, valid = 0, emptyMasks = 0, fallbackMasks = 0, skipped = 0,
                 fbankBatches = 0, pldaBatches = 0, projected = 0;
    double activity = 0, fbankMs = 0, maskMs = 0, resampleMs = 0, embeddingMs = 0, pldaMs = 0;

    try {
        performEmbeddingWarmup();
    } catch (const std::exception& e) {
        logger_.debug(std::string("Embedding warmup skipped due to error: ") + e.what());
    }

    auto flushPLDA = [&] {
        const auto t0 = clock();
        auto rho = pldaTransform_.transform(pendingEmbeddings, stop);
        pldaMs += millis(clock() - t0);
        if (rho.size() != pending.size())
            throw OfflineDiarizationError::processingFailed("PldaRho batch size mismatch (expected " +
                                                            std::to_string(pending.size()) + ", got " +
                                                            std::to_string(rho.size()) + ")");
        ++pldaBatches;
        projected += static_cast<std::int64_t>(rho.size());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Pending& p = pending[i];
            results.push_back(TimedEmbedding{p.chunkIndex, p.speakerIndex, p.startFrame, p.endFrame,
                                             std::move(p.frameWeights), p.startTime, p.endTime, std::move(p.embedding),
                                             std::move(rho[i])});
        }
        pending.clear();
        pendingEmbeddings.clear();
    };

    auto processWindow = [&](const WindowInfo& info, const ArrayPtr& features) {
        const auto F = static_cast<std::int64_t>(info.speakerWeights.size());
        if (F == 0) return;
        const auto S = static_cast<std::int64_t>(info.speakerWeights.front().size());
        if (S == 0) return;
        const float minFrames =
            info.frameDuration > 0
                ? static_cast<float>(std::max(1.0, std::ceil(config_.embedding.minSegmentDurationSeconds / info.frameDuration)))
                : 1.0f;
        std::vector<bool> overlap(static_cast<std::size_t>(F), false);
        if (config_.embedding.excludeOverlap)
            for (std::int64_t f = 0; f < F; ++f) {
                int active = 0;
                const auto& row = info.speakerWeights[static_cast<std::size_t>(f)];
                for (std::size_t j = 0; j < std::min<std::size_t>(row.size(), static_cast<std::size_t>(S)); ++j)
                    if (row[j] > 0.001f) ++active;
                overlap[static_cast<std::size_t>(f)] = active >= 2;
            }
        auto rowMajor = memoryOptimizer_->getPooledBuffer(
            "offline_embedding_row_major_" + std::to_string(F) + "_" + std::to_string(S), {F, S},
            platform::ml::MultiArrayDataType::float32);
        auto transposed = memoryOptimizer_->getPooledBuffer(
            "offline_embedding_transposed_" + std::to_string(S) + "_" + std::to_string(F), {S, F},
            platform::ml::MultiArrayDataType::float32);
        float* rm = rowMajor->dataAs<float>();
        float* tr = transposed->dataAs<float>();
        std::fill(rm, rm + F * S, 0.0f);
        // Rows shorter than the first are read as far as they go (the rest stays 0).
        for (std::int64_t f = 0; f < F; ++f) {
            const auto& row = info.speakerWeights[static_cast<std::size_t>(f)];
            std::memcpy(rm + f * S, row.data(), std::min<std::size_t>(row.size(), static_cast<std::size_t>(S)) * sizeof(float));
        }
        for (std::int64_t f = 0; f < F; ++f)
            for (std::int64_t j = 0; j < S; ++j) tr[j * F + f] = rm[f * S + j];

        for (std::int64_t j = 0; j < S; ++j) {
            auto t0 = clock();
            std::vector<float> mask(tr + j * F, tr + (j + 1) * F);
            float total = 0;
            for (float v : mask) total += v;
            if (total <= 0) {
                maskMs += millis(clock() - t0);
                ++emptyMasks;
                continue;
            }
            std::vector<float> clean = mask;
            if (config_.embedding.excludeOverlap)
                for (std::int64_t f = 0; f < F; ++f)
                    if (overlap[static_cast<std::size_t>(f)]) clean[static_cast<std::size_t>(f)] = 0;
            float cleanSum = 0;
            for (float v : clean) cleanSum += v;
            if (cleanSum < 0.2f * static_cast<float>(F)) {
                maskMs += millis(clock() - t0);
                ++emptyMasks;
                continue;
            }
            std::vector<float> chosen;
            double chosenActivity;
            if (cleanSum >= minFrames) {
                chosen = std::move(clean);
                chosenActivity = cleanSum;
            } else {
                chosen = mask;
                chosenActivity = total;
                ++fallbackMasks;
            }
            maskMs += millis(clock() - t0);
            t0 = clock();
            std::vector<float> weights;
            if (!chosen.empty() && weightFrameCount_ > 0) {
                if (static_cast<std::int64_t>(chosen.size()) == weightFrameCount_) weights = chosen;
                else
                    weights = WeightInterpolation::InterpolationCoefficients(F, weightFrameCount_).interpolate(chosen);
            }
            float weightSum = 0;
            for (float v : weights) weightSum += v;
            resampleMs += millis(clock() - t0);
            t0 = clock();
            if (weightSum <= 0) {
                ++emptyMasks;
                continue;
            }
            std::vector<float> embedding;
            bool reused = false;
            if (reuseOn) {
                auto it = cache.find(j);
                if (it != cache.end()) {
                    const float t = skip.threshold;
                    const auto& cached = it->second.mask;
                    if (cached.size() == chosen.size()) {
                        double d = 0, a = 0, b = 0;
                        for (std::size_t i = 0; i < chosen.size(); ++i)
                            d += chosen[i] * cached[i], a += chosen[i] * chosen[i], b += cached[i] * cached[i];
                        const double n = std::sqrt(a) * std::sqrt(b);
                        reused = (n > 0 && d / n >= t) || (n <= 0 && t <= 0);
                    } else {
                        reused = t <= 0;
                    }
                    if (reused) embedding = it->second.embedding;
                }
            }
            if (reused) {
                ++skipped;
            } else {
                embedding = runEmbeddingModel(features, prepareWeightsInput(weights));
                embeddingMs += millis(clock() - t0);
                if (reuseOn) cache[j] = Cached{chosen, embedding};
            }
            std::int64_t startFrame = -1, endFrame = -1;
            for (std::int64_t f = 0; f < F; ++f)
                if (chosen[static_cast<std::size_t>(f)] > 0.001f) {
                    if (startFrame < 0) startFrame = f;
                    endFrame = f;
                }
            if (startFrame < 0) startFrame = 0, endFrame = 0;
            ++valid;
            pendingEmbeddings.push_back(embedding);
            pending.push_back(Pending{info.chunkIndex, j, startFrame, endFrame, chosen,
                                      info.offset + info.frameDuration * static_cast<double>(startFrame),
                                      info.offset + info.frameDuration * static_cast<double>(endFrame + 1),
                                      std::move(embedding)});
            if (static_cast<std::int64_t>(pending.size()) >= Bp) flushPLDA();
            activity += chosenActivity;
        }
        evaluated += S;
    };

    auto processBatch = [&] {
        const auto t0 = clock();
        const auto outputs = runFbankBatch(fbankInputs);
        fbankMs += millis(clock() - t0);
        ++fbankBatches;
        if (outputs.size() != fbankInputs.size())
            throw OfflineDiarizationError::processingFailed("FBANK batch produced mismatched output count (" +
                                                            std::to_string(outputs.size()) + " vs " +
                                                            std::to_string(fbankInputs.size()) + ")");
        for (std::size_t i = 0; i < infos.size(); ++i) processWindow(infos[i], outputs[i]);
        if (reuseOn) cache.clear();
        fbankInputs.clear();
        infos.clear();
    };

    while (true) {
        if (stop.stop_requested()) throw platform::Cancelled();
        auto chunk = stream.next(stop);
        if (!chunk) break;
        const auto F = static_cast<std::int64_t>(chunk->speakerWeights.size());
        if (F == 0) continue;
        const double frameDuration = chunk->frameDuration > 0 ? chunk->frameDuration : windowSeconds / static_cast<double>(F);
        const double offset = std::isfinite(chunk->chunkOffsetSeconds)
                                  ? chunk->chunkOffsetSeconds
                                  : static_cast<double>(chunk->chunkIndex) * windowSeconds;
        const double startValue = std::clamp(std::round(offset * rate), 0.0, static_cast<double>(sampleCount));
        const auto start = static_cast<std::int64_t>(startValue);
        const std::int64_t end = std::min<std::int64_t>(sampleCount, start + W);
        if (end - start <= 0) continue;
        std::fill(window.begin(), window.end(), 0.0f);
        source.copySamples(window.data(), static_cast<long>(start), static_cast<long>(W));
        fbankInputs.push_back(prepareFbankInput(window.data(), end - start));
        ++windows;
        infos.push_back(WindowInfo{chunk->chunkIndex, offset, frameDuration, std::move(chunk->speakerWeights)});
        if (static_cast<std::int64_t>(fbankInputs.size()) >= Bw) processBatch();
    }
    if (!fbankInputs.empty()) processBatch();
    if (!pending.empty()) flushPLDA();

    if (valid == 0) {
        logger_.debug("Embedding extractor produced no valid speaker masks");
    } else {
        logger_.debug("Embedding masks generated: " + std::to_string(results.size()) + " (meanActiveFrames=" +
                      formatted("%.2f", activity / static_cast<double>(valid)) + ", fallbackMasks=" +
                      std::to_string(fallbackMasks) + ", emptyMasks=" + std::to_string(emptyMasks) + ")");
    }
    if (windows > 0) {
        std::string line = "Embedding timings: fbankTotal=" + formatted("%.2f", fbankMs) + "ms (perWindow=" +
                           formatted("%.3f", per(fbankMs, windows)) + "ms), maskPrepTotal=" + formatted("%.2f", maskMs) +
                           "ms (perEval=" + formatted("%.3f", per(maskMs, evaluated)) + "ms), resampleTotal=" +
                           formatted("%.2f", resampleMs) + "ms (perValid=" + formatted("%.3f", per(resampleMs, valid)) +
                           "ms), embeddingTotal=" + formatted("%.2f", embeddingMs) + "ms (perValid=" +
                           formatted("%.3f", per(embeddingMs, valid)) + "ms), pldaTotal=" + formatted("%.2f", pldaMs) +
                           "ms (perValid=" + formatted("%.3f", per(pldaMs, valid)) + "ms), batches(fbank=" +
                           std::to_string(fbankBatches) + ", plda=" + std::to_string(pldaBatches) + ")";
        if (skipped >= 1) line += ", skipped=" + std::to_string(skipped) + "/" + std::to_string(valid);
        logger_.debug(line);
        emitProfileLog(line, "OfflineEmbedding");
    }
    (void)projected;
    return results;
}

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const std::vector<float>& audio,
                                                                         const SegmentationOutput& segmentation,
                                                                         std::stop_token stop) const {
    ArrayAudioSampleSource source(audio);
    SegmentationChunkStream stream;
    for (std::int64_t c = 0; c < segmentation.numChunks; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (i >= segmentation.speakerWeights.size() || segmentation.speakerWeights[i].empty()) continue;
        SegmentationChunk chunk;
        chunk.chunkIndex = c;
        chunk.chunkOffsetSeconds = i < segmentation.chunkOffsets.size()
                                       ? segmentation.chunkOffsets[i]
                                       : static_cast<double>(c) * config_.segmentation.windowDurationSeconds;
        chunk.frameDuration = segmentation.frameDuration;
        if (i < segmentation.logProbs.size()) chunk.logProbs = segmentation.logProbs[i];
        chunk.speakerWeights = segmentation.speakerWeights[i];
        stream.yield(std::move(chunk));
    }
    stream.finish();
    return extractEmbeddings(source, stream, stop);
}

}  // namespace ostrel
