#include "speech/Diarizer/Segmentation/SegmentationProcessor.hpp"

#include <algorithm>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/DiarizerError.hpp"
#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/ANEMemoryUtils.hpp"
#include "speech/Shared/ZeroCopyDiarizerFeatureProvider.hpp"

namespace ostrel {

namespace {

// Class index -> active local speakers.
constexpr int kPowerset[7][2] = {{-1, -1}, {0, -1}, {1, -1}, {2, -1}, {0, 1}, {0, 2}, {1, 2}};

}  // namespace

SegmentationProcessor::SegmentationProcessor()
    : logger_(AppLogger::defaultSubsystem(), "Segmentation"), memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {}

SpeakerTracks SegmentationProcessor::powersetConversion(const std::vector<std::vector<std::vector<float>>>& scores) {
    SpeakerTracks tracks;
    tracks.reserve(scores.size());
    for (const auto& batch : scores) {
        auto& out = tracks.emplace_back();
        out.reserve(batch.size());
        for (const auto& frame : batch) {
            auto& speakers = out.emplace_back(3, 0.0f);
            if (frame.empty()) continue;
            std::size_t best = 0;
            for (std::size_t c = 1; c < frame.size() && c < 7; ++c)
                if (frame[c] > frame[best]) best = c;
            for (int s : kPowerset[best])
                if (s >= 0) speakers[static_cast<std::size_t>(s)] = 1.0f;
        }
    }
    return tracks;
}

SegmentationProcessor::Result SegmentationProcessor::getSegments(std::span<const float> chunk,
                                                                 const platform::ml::Model& model,
                                                                 std::int64_t chunkSize) const {
    using platform::ml::MultiArrayDataType;
    auto audio = memoryOptimizer_->createAlignedArray({1, 1, chunkSize}, MultiArrayDataType::float32);
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(chunkSize), chunk.size());
    memoryOptimizer_->optimizedCopy(chunk.subspan(0, n), *audio, 0, true);
    ZeroCopyDiarizerFeatureProvider input({{"audio", platform::ml::FeatureValue(audio)}});
    prefetchToNeuralEngine(*audio);
    auto output = model.prediction(input);

    const auto segments = output.multiArray("segments");
    if (!segments) throw DiarizerError::processingFailed("Missing segments output from segmentation model");
    const auto& shape = segments->shape();
    if (shape.size() != 3 || shape[0] < 1 || shape[1] < 1 || shape[2] != classCount ||
        segments->dataType() != MultiArrayDataType::float32)
        throw DiarizerError::processingFailed("Unexpected segments output from segmentation model: " +
                                              platform::ml::shapeString(shape) + " of " +
                                              platform::ml::toString(segments->dataType()));
    const std::int64_t frames = shape[1], classes = shape[2];
    const std::vector<float> values = segments->toFloats();
    std::vector<std::vector<std::vector<float>>> scores(1);
    scores[0].reserve(static_cast<std::size_t>(frames));
    for (std::int64_t f = 0; f < frames; ++f) {
        const auto at = values.begin() + f * classes;
        scores[0].emplace_back(at, at + classes);
    }
    return {powersetConversion(scores), std::move(output)};
}

}  // namespace ostrel
