#include "speech/Diarizer/Offline/Core/OfflineDiarizerManager.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Diarizer/Offline/Extraction/OfflineEmbeddingExtractor.hpp"
#include "speech/Diarizer/Offline/Extraction/SegmentationChunkStream.hpp"
#include "speech/Diarizer/Offline/Segmentation/OfflineSegmentationProcessor.hpp"
#include "speech/Diarizer/Offline/Utils/ProfilingLog.hpp"
#include "speech/Shared/Audio/AudioSourceFactory.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"
#include "speech/Shared/ZeroCopyDiarizerFeatureProvider.hpp"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string describe(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config) : config_(std::move(config)) {}

void OfflineDiarizerManager::initialize(OfflineDiarizerModels models) {
    models_ = std::move(models);
    logger_.info("Offline diarizer models initialized");
}

void OfflineDiarizerManager::replaceDiarizerRepo(const fs::path& directory) const {
    ModelHub::replaceFromHub(Repo::diarizer, directory, std::string("offline"));
}

void OfflineDiarizerManager::prepareModels(const std::optional<fs::path>& directory,
                                           const std::optional<ModelConfiguration>& configuration,
                                           bool forceRedownload) {
    if (!forceRedownload && models_) {
        logger_.debug("Offline diarizer models already prepared; skipping load");
        return;
    }
    const fs::path dir = (directory ? *directory : OfflineDiarizerModels::defaultModelsDirectory()).lexically_normal();
    if (forceRedownload && ModelHub::offlineMode()) {
        logger_.warning("Offline mode: forced reload keeps the cached diarizer models at " + dir.string());
    } else if (forceRedownload) {
        try {
            replaceDiarizerRepo(dir);
        } catch (const std::exception& e) {
            logger_.warning(std::string("Failed to replace diarizer cache during forced reload: ") + e.what());
        }
    }
    std::exception_ptr first;
    try {
        auto models = OfflineDiarizerModels::load(dir, configuration);
        initialize(models);
        prewarmModelsIfNeeded(models);
        logger_.info("Offline diarizer models loaded from " + dir.string());
        return;
    } catch (...) {
        first = std::current_exception();
    }
    logger_.error("Initial offline diarizer model load failed: " + describe(first));
    // Without the network, or when the work was cancelled, there is nothing a fresh copy could mend.
    if (ModelHub::offlineMode() || RetryPolicy::isCancellation(first)) std::rethrow_exception(first);
    logger_.info("Attempting fallback download and compilation");
    try {
        replaceDiarizerRepo(dir);
    } catch (const std::exception& e) {
        logger_.warning(std::string("Failed to fetch a fresh diarizer repo for the fallback: ") + e.what());
        std::rethrow_exception(first);
    }
    try {
        auto models = OfflineDiarizerModels::load(dir, configuration);
        initialize(models);
        prewarmModelsIfNeeded(models);
        logger_.info("Fallback download + compile completed in " + formatted("%.2f", models.compilationDuration) +
                     "s at " + dir.string());
    } catch (const std::exception& e) {
        logger_.error(std::string("Fallback offline diarizer model load failed: ") + e.what());
        throw;
    }
}

void OfflineDiarizerManager::prepareModelsFromFolder(const fs::path& folder,
                                                     const std::optional<ModelConfiguration>& configuration) {
    auto models = OfflineDiarizerModels::loadFolder(folder, configuration);
    initialize(models);
    prewarmModelsIfNeeded(models);
    logger_.info("Offline diarizer models loaded from " + folder.string());
}

void OfflineDiarizerManager::prewarmModelsIfNeeded(const OfflineDiarizerModels& models) const {
    const std::int64_t w = config_.samplesPerWindow();
    auto start = Clock::now();
    try {
        auto audio = platform::ml::MultiArray::makeAligned({1, 1, w}, platform::ml::MultiArrayDataType::float32);
        ZeroCopyDiarizerFeatureProvider input({{"audio", audio}});
        models.segmentationModel->prediction(input);
        logger_.debug("Segmentation model prewarmed in " + formatted("%.3f", secondsSince(start)) + "s");
    } catch (const std::exception& e) {
        logger_.debug(std::string("Segmentation prewarm skipped: ") + e.what());
    }
    start = Clock::now();
    try {
        PLDATransform plda(models.pldaRhoModel, models.pldaPsi);
        OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel, plda, config_);
        SegmentationOutput synthetic;
        synthetic.logProbs = {{{0.0f}}};
        synthetic.speakerWeights = {{{1.0f}}};
        synthetic.numChunks = synthetic.numFrames = synthetic.numSpeakers = 1;
        synthetic.chunkOffsets = {0.0};
        synthetic.frameDuration = std::max(config_.segmentation.windowDurationSeconds, 0.001);
        extractor.extractEmbeddings(std::vector<float>(static_cast<std::size_t>(w), 0.0f), synthetic);
        logger_.debug("Embedding stack prewarmed in " + formatted("%.3f", secondsSince(start)) + "s");
    } catch (const std::exception& e) {
        logger_.debug(std::string("Embedding prewarm skipped: ") + e.what());
    }
}

PreparedDiarization OfflineDiarizerManager::prepare(const std::vector<float>& audio, const ProgressCallback& progress,
                                                    std::stop_token stop) {
    return prepare(std::make_shared<ArrayAudioSampleSource>(audio), 0, progress, stop);
}

PreparedDiarization OfflineDiarizerManager::prepare(std::shared_ptr<const AudioSampleSource> source,
                                                    double audioLoadingSeconds, const ProgressCallback& progress,
                                                    std::stop_token stop) {
    config_.validate();
    if (!models_) prepareModels(std::nullopt, std::nullopt, false);
    if (!models_) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    const auto start = Clock::now();
    const std::int64_t n = source->sampleCount();
    const std::int64_t s = config_.samplesPerStep();
    const std::int64_t expected = std::max<std::int64_t>(1, (n + s - 1) / s);

    const OfflineDiarizerConfig config = config_;
    const OfflineDiarizerModels models = *models_;
    SegmentationChunkStream stream;
    std::stop_source group;
    std::stop_callback forward(stop, [&group] { group.request_stop(); });
    std::mutex mutex;
    std::exception_ptr firstError;
    std::optional<std::pair<SegmentationOutput, double>> segmentation;
    std::optional<std::pair<std::vector<TimedEmbedding>, double>> embeddings;
    auto fail = [&](std::exception_ptr e) {
        {
            std::lock_guard lock(mutex);
            if (!firstError) firstError = e;
        }
        group.request_stop();
        stream.finish(e);
    };

    std::jthread segmentationWorker([&, source] {
        try {
            const auto began = Clock::now();
            OfflineSegmentationProcessor processor;
            const std::stop_token token = group.get_token();
            auto handler = [&](const SegmentationChunk& chunk) {
                if (token.stop_requested()) return SegmentationChunkContinuation::stop;
                if (progress) progress(chunk.chunkIndex + 1, expected);
                return stream.yield(chunk) == SegmentationChunkStream::Offer::enqueued
                           ? SegmentationChunkContinuation::proceed
                           : SegmentationChunkContinuation::stop;
            };
            auto output = processor.process(*source, models.segmentationModel, config, handler, token);
            stream.finish();
            std::lock_guard lock(mutex);
            segmentation.emplace(std::move(output), secondsSince(began));
        } catch (...) {
            fail(std::current_exception());
        }
    });
    std::jthread embeddingWorker([&, source] {
        try {
            PLDATransform plda(models.pldaRhoModel, models.pldaPsi);
            OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel, plda, config);
            const auto began = Clock::now();
            auto result = extractor.extractEmbeddings(*source, stream, group.get_token());
            std::lock_guard lock(mutex);
            embeddings.emplace(std::move(result), secondsSince(began));
        } catch (...) {
            fail(std::current_exception());
        }
    });
    segmentationWorker.join();
    embeddingWorker.join();
    if (firstError) std::rethrow_exception(firstError);
    if (!segmentation || !embeddings)
        throw OfflineDiarizationError::processingFailed("Offline preparation workers ended without complete results");

    logger_.debug("Segmentation completed in " + std::to_string(segmentation->second) + "s (async)");
    logger_.debug("Embedding extraction produced " + std::to_string(embeddings->first.size()) + " vectors in " +
                  std::to_string(embeddings->second) + "s (async)");
    PreparedDiarization prepared;
    prepared.audioSource = std::move(source);
    prepared.segmentation = std::move(segmentation->first);
    prepared.timedEmbeddings = std::move(embeddings->first);
    prepared.audioLoadingSeconds = audioLoadingSeconds;
    prepared.segmentationSeconds = segmentation->second;
    prepared.embeddingExtractionSeconds = embeddings->second;
    prepared.prepareWallSeconds = secondsSince(start);
    return prepared;
}

DiarizationResult OfflineDiarizerManager::process(const std::vector<float>& audio, const ProgressCallback& progress,
                                                  std::stop_token stop) {
    return cluster(prepare(audio, progress, stop));
}

DiarizationResult OfflineDiarizerManager::process(std::shared_ptr<const AudioSampleSource> source,
                                                  double audioLoadingSeconds, const ProgressCallback& progress,
                                                  std::stop_token stop) {
    return cluster(prepare(std::move(source), audioLoadingSeconds, progress, stop));
}

DiarizationResult OfflineDiarizerManager::process(const fs::path& file, const ProgressCallback& progress,
                                                  std::stop_token stop) {
    auto made = AudioSourceFactory().makeDiskBackedSource(file, static_cast<int>(config_.segmentation.sampleRate));
    auto source = std::make_shared<DiskBackedAudioSampleSource>(made.source);
    struct Cleanup {
        std::shared_ptr<DiskBackedAudioSampleSource> source;
        ~Cleanup() { source->cleanup(); }
    } cleanup{source};
    return cluster(prepare(source, made.loadDuration, progress, stop));
}

}  // namespace ostrel
