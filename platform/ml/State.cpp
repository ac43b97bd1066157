#include "platform/ml/State.hpp"

#include "platform/ml/ModelError.hpp"

namespace platform::ml {

State::State(std::string modelName, const void* owner, const std::vector<StateDescription>& descriptions)
    : modelName_(std::move(modelName)), owner_(owner), descriptions_(descriptions) {
    for (const auto& d : descriptions_) arrays_[d.name] = MultiArray::makeAligned(d.shape, d.dataType);
}

MultiArray& State::arrayLocked(const std::string& stateName) {
    auto it = arrays_.find(stateName);
    if (it == arrays_.end()) {
        throw ModelError(ModelErrorCode::stateMissing, "Model '" + modelName_ + "' has no state '" + stateName + "'");
    }
    return *it->second;
}

void State::withMultiArray(const std::string& stateName, const std::function<void(MultiArray&)>& body) {
    std::lock_guard lock(mutex_);
    body(arrayLocked(stateName));
}

void State::reset() {
    std::lock_guard lock(mutex_);
    for (auto& [name, array] : arrays_) array->fill(0);
}

}  // namespace platform::ml
