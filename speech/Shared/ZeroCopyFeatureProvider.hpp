#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/ml/FeatureProvider.hpp"

namespace ostrel {

// Named model values (one model's outputs, or prepared arrays) handed to the next model as
// its inputs without copying. Immutable after creation; readable from any thread.
class ZeroCopyFeatureProvider : public platform::ml::FeatureProvider {
public:
    ZeroCopyFeatureProvider() = delete;
    explicit ZeroCopyFeatureProvider(std::map<std::string, platform::ml::FeatureValue> features) : features_(std::move(features)) {}

    std::set<std::string> featureNames() const override;
    std::optional<platform::ml::FeatureValue> featureValue(const std::string& name) const override;

    // A provider holding the source's value named outputName under inputName, or null when
    // the source has no such value. The value (and its array) is shared, not copied.
    static std::shared_ptr<ZeroCopyFeatureProvider> chain(const platform::ml::FeatureProvider& source,
                                                          const std::string& outputName, const std::string& inputName);

private:
    const std::map<std::string, platform::ml::FeatureValue> features_;
};

}  // namespace ostrel
