#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/ml/FeatureValue.hpp"

namespace platform::ml {

// A source of named feature values: a model's inputs, or the outputs of a prediction.
class FeatureProvider {
public:
    virtual ~FeatureProvider() = default;
    virtual std::set<std::string> featureNames() const = 0;
    virtual std::optional<FeatureValue> featureValue(const std::string& name) const = 0;
};

// A provider over a fixed dictionary of values.
class DictionaryFeatureProvider : public FeatureProvider {
public:
    DictionaryFeatureProvider() = default;
    explicit DictionaryFeatureProvider(std::map<std::string, FeatureValue> features) : features_(std::move(features)) {}

    std::set<std::string> featureNames() const override;
    std::optional<FeatureValue> featureValue(const std::string& name) const override;

    const std::map<std::string, FeatureValue>& dictionary() const noexcept { return features_; }
    // The multi-array under the name, or null.
    std::shared_ptr<MultiArray> multiArray(const std::string& name) const;

private:
    std::map<std::string, FeatureValue> features_;
};

}  // namespace platform::ml
