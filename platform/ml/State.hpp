#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ml/ModelDescription.hpp"
#include "platform/ml/MultiArray.hpp"

namespace platform::ml {

// The state tensors of a stateful model, carried from one prediction to the next. Made by
// Model::makeState() (zero-filled); one State serves one stream of predictions at a time:
// predictions on the same State are serialised, different States run concurrently.
class State {
public:
    State(std::string modelName, const void* owner, const std::vector<StateDescription>& descriptions);

    const std::vector<StateDescription>& descriptions() const noexcept { return descriptions_; }
    // Runs `body` with the named state array while no prediction uses this State.
    // Throws ModelError(stateMissing) for an unknown name.
    void withMultiArray(const std::string& stateName, const std::function<void(MultiArray&)>& body);
    // Zero-fills every state tensor.
    void reset();

private:
    friend class Model;
    MultiArray& arrayLocked(const std::string& stateName);

    std::string modelName_;
    const void* owner_;
    std::vector<StateDescription> descriptions_;
    std::map<std::string, std::shared_ptr<MultiArray>> arrays_;
    std::mutex mutex_;
};

}  // namespace platform::ml
