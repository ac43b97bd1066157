#include "platform/ml/FeatureProvider.hpp"

namespace platform::ml {

std::set<std::string> DictionaryFeatureProvider::featureNames() const {
    std::set<std::string> names;
    for (const auto& [name, value] : features_) names.insert(name);
    return names;
}

std::optional<FeatureValue> DictionaryFeatureProvider::featureValue(const std::string& name) const {
    auto it = features_.find(name);
    if (it == features_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<MultiArray> DictionaryFeatureProvider::multiArray(const std::string& name) const {
    auto it = features_.find(name);
    if (it == features_.end()) return nullptr;
    return it->second.multiArrayValue();
}

}  // namespace platform::ml
