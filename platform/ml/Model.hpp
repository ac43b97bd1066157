#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ml/FeatureProvider.hpp"
#include "platform/ml/ModelConfiguration.hpp"
#include "platform/ml/ModelDescription.hpp"
#include "platform/ml/ModelError.hpp"
#include "platform/ml/State.hpp"

namespace platform::ml {

// A loaded model. The folder (for example "Encoder.mlmodelc") holds "model.onnx", or one
// "<function>.onnx" per function of a multifunction model, and for a stateful model a
// "state.json" naming its state tensors:
//   {"states": [{"name": "hidden", "input": "h_in", "output": "h_out"}]}
// Predictions may run concurrently from several threads on one Model.
class Model {
public:
    // Throws ModelError: modelNotFound, invalidModel or functionNotFound.
    static std::shared_ptr<Model> load(const std::filesystem::path& folder, const ModelConfiguration& configuration = {});
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // The folder's name, used in every error.
    const std::string& name() const noexcept;
    const std::filesystem::path& folder() const noexcept;
    const ModelDescription& description() const noexcept;
    const ModelConfiguration& configuration() const noexcept;
    // The function this instance runs (empty for a single-function model).
    const std::string& functionName() const noexcept;
    // Threads of the row kernels this model's products run on, 0 when they run on the engine's
    // own operators (not loaded for single rows, or nothing in the model the kernels take).
    int rowKernelThreads() const noexcept;

    // Inputs are read from `input` by name; outputs named in options.outputBackings are written
    // into those arrays (in their own strides) and returned as the same arrays.
    DictionaryFeatureProvider prediction(const FeatureProvider& input, const PredictionOptions& options = {}) const;
    // Stateful prediction: state tensors are read from and written back into `state`.
    DictionaryFeatureProvider prediction(const FeatureProvider& input, State& state,
                                         const PredictionOptions& options = {}) const;
    std::shared_ptr<State> makeState() const;

    struct Impl;

private:
    explicit Model(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ml
