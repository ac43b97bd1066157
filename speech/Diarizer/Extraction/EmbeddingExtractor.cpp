#include "speech/Diarizer/Extraction/EmbeddingExtractor.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/DiarizerError.hpp"
#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/ANEMemoryUtils.hpp"
#include "speech/Shared/ZeroCopyDiarizerFeatureProvider.hpp"

namespace ostrel {

namespace {

// Fills positions [filled, length) of `data` by repeating its first `filled` values.
void repeatToFill(float* data, std::size_t filled, std::size_t length) {
    if (filled == 0) return;
    while (filled < length) {
        const std::size_t copy = std::min(filled, length - filled);
        std::copy(data, data + copy, data + filled);
        filled += copy;
    }
}

}  // namespace

EmbeddingExtractor::EmbeddingExtractor(LoadedModel model)
    : wespeakerModel_(std::move(model)), logger_(AppLogger::defaultSubsystem(), "EmbeddingExtractor"),
      memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {
    logger_.info("EmbeddingExtractor ready with ANE memory optimizer");
}

std::vector<std::vector<float>> EmbeddingExtractor::getEmbeddings(std::span<const float> audio,
                                                                  const std::vector<std::vector<float>>& masks,
                                                                  float minActivityThreshold) const {
    using platform::ml::MultiArrayDataType;
    if (masks.empty()) return {};
    const std::size_t F = masks.front().size();
    for (const auto& m : masks)
        if (m.size() != F) throw DiarizerError::processingFailed("Speaker masks of one chunk differ in length");

    auto waveform = memoryOptimizer_->createAlignedArray({3, waveformLength}, MultiArrayDataType::float32);
    auto maskArray = memoryOptimizer_->createAlignedArray({3, static_cast<std::int64_t>(F)}, MultiArrayDataType::float32);
    float* wave = waveform->dataAs<float>();
    const std::size_t total = static_cast<std::size_t>(waveform->count());
    const std::size_t n = audio.size();
    std::copy(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(std::min(n, total)), wave);
    if (n >= 1 && n < static_cast<std::size_t>(waveformLength)) repeatToFill(wave, n, waveformLength);

    const auto V = std::min<std::size_t>(
        F, static_cast<std::size_t>((static_cast<std::uint64_t>(F) * n + 80000) / static_cast<std::uint64_t>(waveformLength)));

    const std::vector<float> zero(embeddingSize, 0.0f);
    std::vector<std::vector<float>> out;
    out.reserve(masks.size());
    for (const auto& mask : masks) {
        float sum = 0;
        for (float v : mask) sum += v;
        if (sum < minActivityThreshold) {
            out.push_back(zero);
            continue;
        }
        float* row = maskArray->dataAs<float>();
        std::fill(row, row + maskArray->count(), 0.0f);
        std::copy(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(V), row);
        if (V >= 1 && V < F) repeatToFill(row, V, F);

        ZeroCopyDiarizerFeatureProvider input(
            {{"waveform", platform::ml::FeatureValue(waveform)}, {"mask", platform::ml::FeatureValue(maskArray)}});
        prefetchToNeuralEngine(*waveform);
        prefetchToNeuralEngine(*maskArray);
        const auto result = wespeakerModel_->prediction(input);
        const auto embedding = result.multiArray("embedding");
        if (!embedding) {
            out.push_back(zero);
            continue;
        }
        if (embedding->count() < embeddingSize)
            throw DiarizerError::processingFailed("Embedding output holds fewer than 256 values");
        std::vector<float> values;
        if (embedding->dataType() == MultiArrayDataType::float32 && embedding->isContiguous()) {
            const float* data = embedding->dataAs<float>();
            values.assign(data, data + embeddingSize);
        } else {
            for (std::int64_t i = 0; i < embeddingSize; ++i) values.push_back(static_cast<float>((*embedding)[i]));
        }
        out.push_back(std::move(values));
    }
    return out;
}

}  // namespace ostrel
