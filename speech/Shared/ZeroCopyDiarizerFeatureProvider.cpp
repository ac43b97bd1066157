#include "speech/Shared/ZeroCopyDiarizerFeatureProvider.hpp"

#include <algorithm>

namespace ostrel {

using platform::ml::FeatureValue;

ZeroCopyDiarizerFeatureProvider::ZeroCopyDiarizerFeatureProvider(std::map<std::string, FeatureValue> features)
    : features_(std::move(features)) {}

std::set<std::string> ZeroCopyDiarizerFeatureProvider::featureNames() const {
    std::set<std::string> names;
    for (const auto& [name, value] : features_) names.insert(name);
    return names;
}

std::optional<FeatureValue> ZeroCopyDiarizerFeatureProvider::featureValue(const std::string& name) const {
    auto it = features_.find(name);
    if (it == features_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::chain(
    const platform::ml::FeatureProvider& source, const std::string& outputName, const std::string& inputName,
    std::map<std::string, FeatureValue> additionalFeatures) {
    auto value = source.featureValue(outputName);
    if (!value) return nullptr;
    additionalFeatures[inputName] = *value;
    return std::make_shared<ZeroCopyDiarizerFeatureProvider>(std::move(additionalFeatures));
}

std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> ZeroCopyDiarizerFeatureProvider::batchProvider(
    const std::vector<std::shared_ptr<platform::ml::MultiArray>>& waveforms,
    const std::vector<std::shared_ptr<platform::ml::MultiArray>>& masks) {
    std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> out;
    const std::size_t n = std::min(waveforms.size(), masks.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(std::make_shared<ZeroCopyDiarizerFeatureProvider>(
            std::map<std::string, FeatureValue>{{"waveform", FeatureValue(waveforms[i])}, {"mask", FeatureValue(masks[i])}}));
    }
    return out;
}

}  // namespace ostrel
