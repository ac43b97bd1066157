#include "speech/Diarizer/Core/DiarizerManager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/DiarizerError.hpp"
#include "speech/Diarizer/Extraction/AudioValidation.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

namespace ostrel {

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// round(seconds) * sampleRate in samples, or nothing when it is not a sane count.
std::optional<std::int64_t> samplesFor(float seconds, std::int64_t sampleRate) {
    const double whole = std::round(static_cast<double>(seconds));
    if (!std::isfinite(whole)) return std::nullopt;
    const double product = whole * static_cast<double>(sampleRate);
    if (!(std::fabs(product) < 1.0e15)) return std::nullopt;
    return static_cast<std::int64_t>(whole) * sampleRate;
}

}  // namespace

DiarizerManager::DiarizerManager(DiarizerConfig config)
    : speakerManager(config.clusteringThreshold * 1.2f, config.clusteringThreshold * 0.8f, config.minSpeechDuration,
                     config.minEmbeddingUpdateDuration),
      logger_(AppLogger::defaultSubsystem(), "Diarizer"), config_(config) {}

void DiarizerManager::initialize(const DiarizerModels& models) {
    logger_.info("Initializing diarization system");
    embeddingExtractor = std::make_shared<EmbeddingExtractor>(models.embeddingModel);
    logger_.info("EmbeddingExtractor initialized with embedding model");
    models_ = models;
}

void DiarizerManager::cleanup() {
    models_.reset();
    logger_.info("Diarization resources cleaned up");
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<Speaker>& speakers) {
    speakerManager.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

AudioValidationResult DiarizerManager::validateAudio(std::span<const float> samples) const {
    return AudioValidation::validateAudio(samples);
}

bool DiarizerManager::validateEmbedding(const std::vector<float>& embedding) const {
    return AudioValidation::validateEmbedding(embedding);
}

std::vector<float> DiarizerManager::extractSpeakerEmbedding(std::span<const float> samples) {
    if (!embeddingExtractor || !models_) throw DiarizerError(DiarizerErrorCase::notInitialized);
    const auto* output = models_->segmentationModel->description().output("segments");
    if (!output || output->type != platform::ml::FeatureType::multiArray || output->shape.size() < 2 ||
        output->shape[1] < 0)
        throw DiarizerError::processingFailed("Cannot determine segmentation frame count from model output shape");
    const std::vector<std::vector<float>> masks = {std::vector<float>(static_cast<std::size_t>(output->shape[1]), 1.0f)};
    const auto finite = finiteCopy(samples);  // NaN and infinite samples heard as silence
    if (finite) samples = *finite;
    const auto embeddings = embeddingExtractor->getEmbeddings(samples, masks, 10.0f);
    if (embeddings.empty()) throw DiarizerError(DiarizerErrorCase::embeddingExtractionFailed);
    return embeddings.front();
}

DiarizationResult DiarizerManager::performCompleteDiarization(std::span<const float> samples, std::int64_t sampleRate,
                                                              double atTime,
                                                              const std::function<void(double)>& progress) {
    if (!models_) throw DiarizerError(DiarizerErrorCase::notInitialized);
    if (sampleRate <= 0) throw DiarizerError::processingFailed("Sample rate must be positive");
    const auto chunkSamples = samplesFor(config_.chunkDuration, sampleRate);
    const auto overlapSamples = samplesFor(config_.chunkOverlap, sampleRate);
    if (!chunkSamples || !overlapSamples || *overlapSamples < 0 || *chunkSamples - *overlapSamples <= 0)
        throw DiarizerError::processingFailed("Chunk duration and overlap must give a positive step between chunks");
    const std::int64_t C = *chunkSamples, O = *overlapSamples, S = C - O;
    // Frames at the start of every chunk after the first that the previous chunk already covered.
    const auto overlapFrames = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(O) / static_cast<double>(sampleRate) / frameStepSeconds - 1e-9));

    std::vector<float> chunkBuffer(static_cast<std::size_t>(std::max<std::int64_t>(C, 1)), 0.0f);
    std::vector<TimedSpeakerSegment> segments;
    ChunkTimings sums;
    const auto N = static_cast<std::int64_t>(samples.size());
    for (std::int64_t s = 0; s < N; s += S) {
        const std::int64_t length = std::min(C, N - s);
        const double offset = atTime + static_cast<double>(s) / static_cast<double>(sampleRate);
        auto outcome = processChunkWithSpeakerTracking(samples.subspan(static_cast<std::size_t>(s), static_cast<std::size_t>(length)),
                                                       offset, s == 0 ? 0 : overlapFrames, C, chunkBuffer);
        for (auto& seg : outcome.segments) segments.push_back(std::move(seg));
        if (progress) progress(static_cast<double>(std::min(N, s + S)) / static_cast<double>(N));
        sums.segmentation += outcome.timings.segmentation;
        sums.embedding += outcome.timings.embedding;
        sums.clustering += outcome.timings.clustering;
    }
    if (progress) progress(1.0);
    const auto postStart = clock();
    const double postProcessing = secondsBetween(postStart, clock());

    DiarizationResult result;
    result.segments = std::move(segments);
    if (config_.debugMode) {
        std::map<std::string, std::vector<float>> database;
        for (const auto& [id, speaker] : speakerManager.getAllSpeakers()) database[id] = speaker.currentEmbedding;
        result.speakerDatabase = std::move(database);
        result.timings = PipelineTimings(models_->compilationDuration, 0, sums.segmentation, sums.embedding,
                                         sums.clustering, postProcessing);
    }
    return result;
}

DiarizerManager::ChunkOutcome DiarizerManager::processChunkWithSpeakerTracking(std::span<const float> chunk,
                                                                               double chunkOffset,
                                                                               std::int64_t overlapFrames,
                                                                               std::int64_t C,
                                                                               std::vector<float>& buffer) {
    ChunkOutcome outcome;
    auto stageStart = clock();
    if (static_cast<std::int64_t>(buffer.size()) != C) buffer.assign(static_cast<std::size_t>(C), 0.0f);
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    // NaN and infinite samples heard as silence.
    std::transform(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(chunk.size(), buffer.size())),
                   buffer.begin(), finiteSample);

    auto seg = segmentationProcessor_.getSegments(buffer, *models_->segmentationModel, 160000);
    auto tracks = std::move(seg.segments.front());
    // Frames the previous chunk already covered take no part in this chunk: no turn, no
    // activity and no embedding comes from them twice.
    for (std::int64_t f = 0; f < overlapFrames && f < static_cast<std::int64_t>(tracks.size()); ++f) {
        auto& frame = tracks.at(static_cast<std::size_t>(f));
        std::fill(frame.begin(), frame.end(), 0.0f);
    }
    outcome.timings.segmentation = secondsBetween(stageStart, clock());
    stageStart = clock();

    if (!embeddingExtractor) throw DiarizerError(DiarizerErrorCase::notInitialized);
    const std::size_t F = tracks.size();
    std::vector<std::vector<float>> masks(3, std::vector<float>(F, 0.0f));
    for (std::size_t f = 0; f < F; ++f) {
        const auto& t = tracks[f];
        const float weight = (t[0] + t[1] + t[2]) < 2.0f ? 1.0f : 0.0f;
        for (std::size_t k = 0; k < 3; ++k) masks.at(k)[f] = weight * t[k];
    }
    const auto embeddings = embeddingExtractor->getEmbeddings(buffer, masks, config_.minActiveFramesCount);
    outcome.timings.embedding = secondsBetween(stageStart, clock());
    stageStart = clock();

    std::vector<float> activities(3, 0.0f);
    for (const auto& t : tracks)
        for (std::size_t k = 0; k < 3; ++k) activities.at(k) += t[k];
    std::vector<std::string> ids(3);
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(activities[k] > config_.minActiveFramesCount)) continue;
        if (k >= embeddings.size() || !AudioValidation::validateEmbedding(embeddings[k])) continue;
        const auto speaker = speakerManager.assignSpeaker(
            embeddings[k], static_cast<float>(activities[k] * frameStepSeconds), 1.0f, std::nullopt, std::nullopt);
        if (speaker) ids.at(k) = speaker->id();
    }
    outcome.timings.clustering = secondsBetween(stageStart, clock());
    outcome.segments = createTimedSegments(tracks, chunkOffset, embeddings, ids, activities);
    return outcome;
}

std::vector<TimedSpeakerSegment> DiarizerManager::createTimedSegments(const std::vector<std::vector<float>>& tracks,
                                                                      double chunkOffset,
                                                                      const std::vector<std::vector<float>>& embeddings,
                                                                      const std::vector<std::string>& ids,
                                                                      const std::vector<float>& activities) const {
    std::vector<TimedSpeakerSegment> out;
    const std::size_t F = tracks.size();
    for (std::size_t k = 0; k < 3; ++k) {
        if (activities[k] < config_.minActiveFramesCount) continue;
        const auto emit = [&](std::size_t a, std::size_t b) {
            if (ids[k].empty() || k >= embeddings.size()) return;
            const double start = chunkOffset + static_cast<double>(a) * frameStepSeconds;
            const double end = chunkOffset + static_cast<double>(b) * frameStepSeconds;
            if (static_cast<float>(end - start) < config_.minSpeechDuration) return;
            const auto& e = embeddings[k];
            float norm = 0;
            for (float x : e) norm += x * x;
            norm = std::sqrt(norm);
            const float quality = (activities[k] / static_cast<float>(b - a)) * std::min(norm / 10.0f, 1.0f);
            out.emplace_back(ids[k], e, static_cast<float>(start), static_cast<float>(end), quality);
        };
        bool open = false;
        std::size_t startFrame = 0;
        for (std::size_t f = 0; f < F; ++f) {
            bool otherLoud = false;
            for (std::size_t j = 0; j < 3; ++j)
                if (j != k && tracks[f].at(j) > 0.3f) otherLoud = true;
            const float threshold = otherLoud ? 0.15f : 0.3f;
            const float v = tracks[f][k];
            if (v > threshold) {
                if (!open) open = true, startFrame = f;
            } else if (v <= threshold) {
                if (open) {
                    open = false;
                    emit(startFrame, f);
                }
            }
        }
        if (open) emit(startFrame, F);
    }
    std::stable_sort(out.begin(), out.end(), [](const TimedSpeakerSegment& a, const TimedSpeakerSegment& b) {
        return a.startTimeSeconds < b.startTimeSeconds;
    });
    return out;
}

}  // namespace ostrel
