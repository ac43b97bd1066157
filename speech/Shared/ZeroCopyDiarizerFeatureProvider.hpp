#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ml/FeatureProvider.hpp"

namespace ostrel {

// Named model values passed from one model to the next without copying them.
class ZeroCopyDiarizerFeatureProvider : public platform::ml::FeatureProvider {
public:
    ZeroCopyDiarizerFeatureProvider() = delete;
    explicit ZeroCopyDiarizerFeatureProvider(std::map<std::string, platform::ml::FeatureValue> features);

    std::set<std::string> featureNames() const override;
    std::optional<platform::ml::FeatureValue> featureValue(const std::string& name) const override;

    // The source's value named outputName under inputName, over the additional features
    // (replacing one of the same name); null when the source lacks that value.
    static std::shared_ptr<ZeroCopyDiarizerFeatureProvider> chain(
        const platform::ml::FeatureProvider& source, const std::string& outputName, const std::string& inputName,
        std::map<std::string, platform::ml::FeatureValue> additionalFeatures = {});

    // One provider per (waveform, mask) pair, up to the shorter list, with the features "waveform" and "mask".
    static std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> batchProvider(
        const std::vector<std::shared_ptr<platform::ml::MultiArray>>& waveforms,
        const std::vector<std::shared_ptr<platform::ml::MultiArray>>& masks);

private:
    const std::map<std::string, platform::ml::FeatureValue> features_;
};

}  // namespace ostrel
