#include "speech/Speaker/CampPlusEmbedder.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

namespace ostrel {

CampPlusEmbedder::CampPlusEmbedder(CampPlusModels models) : models_(std::move(models)) {}

CampPlusEmbedder CampPlusEmbedder::load(DownloadProgressHandler progressHandler) {
    return CampPlusEmbedder(CampPlusModels::load(CampPlusModels::download(false, std::move(progressHandler))));
}

std::vector<float> CampPlusEmbedder::embed(std::span<const float> audio) {
    using platform::ml::MultiArray;
    using platform::ml::MultiArrayDataType;
    auto waveform = MultiArray::make({1, static_cast<std::int64_t>(audio.size())}, MultiArrayDataType::float32);
    float* data = waveform->dataAs<float>();
    for (std::size_t i = 0; i < audio.size(); ++i) data[i] = finiteSample(audio[i]) * 32768.0f;

    const auto pre = models_.preprocessor->prediction(
        platform::ml::DictionaryFeatureProvider({{"waveform", platform::ml::FeatureValue(waveform)}}));
    const auto features = pre.multiArray("features");
    if (!features) throw ASRError::processingFailed("CAM++ preprocessor produced no `features`");
    const auto out = models_.model->prediction(
        platform::ml::DictionaryFeatureProvider({{"feats", platform::ml::FeatureValue(features)}}));
    const auto embedding = out.multiArray("embedding");
    if (!embedding) throw ASRError::processingFailed("CAM++ produced no `embedding`");

    std::vector<float> values;
    if (embedding->dataType() == MultiArrayDataType::float32 && embedding->isContiguous()) {
        const float* e = embedding->dataAs<float>();
        values.assign(e, e + embedding->count());
    } else {
        values.reserve(static_cast<std::size_t>(embedding->count()));
        for (std::int64_t i = 0; i < embedding->count(); ++i) values.push_back(static_cast<float>((*embedding)[i]));
    }
    float sum = 0;
    for (float v : values) sum += v * v;
    const float norm = std::max(std::sqrt(sum), 1e-9f);
    for (float& v : values) v /= norm;
    return values;
}

std::vector<float> CampPlusEmbedder::embed(const std::filesystem::path& audioURL) {
    const AudioConverter converter(std::nullopt, false);
    const auto samples = converter.resampleAudioFile(audioURL);
    return embed(samples);
}

float CampPlusEmbedder::cosine(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = std::min(a.size(), b.size());
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace ostrel
