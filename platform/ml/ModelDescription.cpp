#include "platform/ml/ModelDescription.hpp"

namespace platform::ml {

namespace {
template <class T>
const T* findByName(const std::vector<T>& items, const std::string& name) {
    for (const auto& item : items) {
        if (item.name == name) return &item;
    }
    return nullptr;
}
template <class T>
std::vector<std::string> namesOf(const std::vector<T>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.name);
    return names;
}
}  // namespace

const FeatureDescription* ModelDescription::input(const std::string& name) const { return findByName(inputs, name); }
const FeatureDescription* ModelDescription::output(const std::string& name) const { return findByName(outputs, name); }
const StateDescription* ModelDescription::state(const std::string& name) const { return findByName(states, name); }
std::vector<std::string> ModelDescription::inputNames() const { return namesOf(inputs); }
std::vector<std::string> ModelDescription::outputNames() const { return namesOf(outputs); }

}  // namespace platform::ml
