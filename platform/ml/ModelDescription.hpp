#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ml/FeatureValue.hpp"
#include "platform/ml/MultiArray.hpp"

namespace platform::ml {

// One input or output of a model. A dimension of -1 takes any size; an empty shape is a scalar.
struct FeatureDescription {
    std::string name;
    FeatureType type = FeatureType::multiArray;
    MultiArrayDataType dataType = MultiArrayDataType::float32;
    std::vector<std::int64_t> shape;
};

// A tensor carried between predictions by a State: read from `inputName`, replaced by `outputName`.
struct StateDescription {
    std::string name;
    std::string inputName;
    std::string outputName;
    MultiArrayDataType dataType = MultiArrayDataType::float32;
    std::vector<std::int64_t> shape;
};

struct ModelDescription {
    std::vector<FeatureDescription> inputs;   // state tensors excluded
    std::vector<FeatureDescription> outputs;  // state tensors excluded
    std::vector<StateDescription> states;
    std::vector<std::string> functionNames;   // empty for a single-function model
    std::string defaultFunctionName;
    std::map<std::string, std::string> metadata;  // the model file's metadata, plus "producer" when known

    const FeatureDescription* input(const std::string& name) const;
    const FeatureDescription* output(const std::string& name) const;
    const StateDescription* state(const std::string& name) const;
    std::vector<std::string> inputNames() const;
    std::vector<std::string> outputNames() const;
};

}  // namespace platform::ml
