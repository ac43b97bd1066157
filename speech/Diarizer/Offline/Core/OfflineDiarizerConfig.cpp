#include "speech/Diarizer/Offline/Core/OfflineDiarizerConfig.hpp"

#include <cmath>
#include <limits>

#include "speech/Diarizer/Core/FloatText.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"

namespace ostrel {

namespace {

// Shortest text that reads back as the same float, with a fraction like a double's.
std::string floatDecimal(float v) {
    std::string t = floatText(v);
    if (t.find_first_of(".eni") == std::string::npos) t += ".0";
    return t;
}

void require(bool ok, const std::string& detail) {
    if (!ok) throw OfflineDiarizationError::invalidConfiguration(detail);
}

// A product that must be finite and fit the signed 64-bit range.
std::int64_t truncated(double product, const char* what) {
    if (!std::isfinite(product) || product >= 9.2233720368547758e18 || product <= -9.2233720368547758e18)
        throw OfflineDiarizationError::invalidConfiguration(std::string(what) + " is out of range");
    return static_cast<std::int64_t>(product);
}

}  // namespace

void OfflineDiarizerConfig::validate() const {
    const auto& c = clustering;
    require(c.threshold > 0 && c.threshold <= 2,
            "clustering.threshold must be within (0, 2], got " + shortestDecimal(c.threshold));
    require(c.warmStartFa > 0 && c.warmStartFb > 0, "clustering warm-start Fa/Fb must be positive (Fa=" +
                                                        shortestDecimal(c.warmStartFa) + ", Fb=" +
                                                        shortestDecimal(c.warmStartFb) + ")");
    require(segmentation.windowDurationSeconds > 0, "segmentation.windowDurationSeconds must be positive, got " +
                                                        shortestDecimal(segmentation.windowDurationSeconds));
    require(segmentation.sampleRate >= 1, "sampleRate must be positive");
    require(segmentation.stepRatio > 0 && segmentation.stepRatio <= 1,
            "segmentation.stepRatio must be within (0, 1], got " + shortestDecimal(segmentation.stepRatio));
    if (embedding.batchSize < 1) throw OfflineDiarizationError::invalidBatchSize("embeddingBatchSize must be > 0");
    if (embedding.batchSize > 32)
        throw OfflineDiarizationError::invalidBatchSize("embeddingBatchSize must be <= 32 to fit PLDA batch limits");
    require(vbx.maxIterations >= 1, "maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
    require(vbx.convergenceTolerance > 0, "convergenceTolerance must be positive");
    require(embedding.minSegmentDurationSeconds >= 0, "embedding.minSegmentDuration must be >= 0");
    require(postProcessing.minGapDurationSeconds >= 0, "minGapDuration must be >= 0");
    require(zeroVoteReembed.minDurationSeconds >= 0, "zeroVoteReembed.minDurationSeconds must be >= 0, got " +
                                                         shortestDecimal(zeroVoteReembed.minDurationSeconds));
    require(segmentation.minDurationOn >= 0, "segmentation.minDurationOn must be >= 0");
    require(segmentation.minDurationOff >= 0, "segmentation.minDurationOff must be >= 0");
    const float onset = segmentation.speechOnsetThreshold, offset = segmentation.speechOffsetThreshold;
    require(onset >= 0 && onset <= 1, "speechOnsetThreshold must be within [0, 1], got " + floatDecimal(onset));
    require(offset >= 0 && offset <= onset,
            "speechOffsetThreshold must be within [0, speechOnsetThreshold], got " + floatDecimal(offset));
    // The window must be a usable sample count (an infinite duration is rejected here).
    truncated(segmentation.windowDurationSeconds * static_cast<double>(segmentation.sampleRate),
              "segmentation window in samples");
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::optional<std::int64_t> min,
                                                          std::optional<std::int64_t> max) const {
    OfflineDiarizerConfig c = *this;
    c.clustering.minSpeakers = min;
    c.clustering.maxSpeakers = max;
    c.clustering.numSpeakers.reset();
    return c;
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::int64_t exactly) const {
    OfflineDiarizerConfig c = *this;
    c.clustering.numSpeakers = exactly;
    c.clustering.minSpeakers.reset();
    c.clustering.maxSpeakers.reset();
    return c;
}

OfflineDiarizerConfig OfflineDiarizerConfig::flat(const FlatFields& f) {
    OfflineDiarizerConfig c;
    c.segmentation = {f.windowDuration,          f.sampleRate,           f.segmentationMinDurationOn,
                      f.segmentationMinDurationOff, f.segmentationStepRatio, f.speechOnsetThreshold,
                      f.speechOffsetThreshold};
    c.embedding = {f.embeddingBatchSize, f.embeddingExcludeOverlap, f.minSegmentDuration, f.embeddingSkipStrategy};
    c.clustering = {f.clusteringThreshold, f.Fa, f.Fb, std::nullopt, std::nullopt, std::nullopt, true};
    c.vbx = {f.maxVBxIterations, f.convergenceTolerance};
    c.postProcessing = {f.minGapDuration, f.exclusiveSegments};
    c.zeroVoteReembed = ZeroVoteReembed::disabled();
    c.exportSettings = {f.embeddingExportPath};
    c.exposeChunkEmbeddings = false;
    return c;
}

std::int64_t OfflineDiarizerConfig::samplesPerWindow() const {
    return truncated(segmentation.windowDurationSeconds * static_cast<double>(segmentation.sampleRate),
                     "segmentation window in samples");
}

std::int64_t OfflineDiarizerConfig::samplesPerStep() const {
    const double step = segmentation.stepRatio * static_cast<double>(samplesPerWindow());
    const std::int64_t s = std::isfinite(step) ? static_cast<std::int64_t>(step) : 1;
    return s < 1 ? 1 : s;
}

}  // namespace ostrel
