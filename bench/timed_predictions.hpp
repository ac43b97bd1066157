#pragma once
// The wrapped prediction for benchmarks whose link wraps platform::ml::Model::prediction (see
// CMakeLists.txt): it calls the real one, adds the time it took and counts the call under its
// model's name. Include this in the one source file of such a benchmark. One thread predicts at a
// time, and the counts are read between runs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "platform/ml/Model.hpp"

namespace timed_predictions {

inline std::atomic<std::int64_t> nanos{0};
inline std::map<std::string, std::int64_t> callsByModel;
inline std::map<std::string, std::int64_t> nanosByModel;

inline void reset() {
    nanos = 0;
    callsByModel.clear();
    nanosByModel.clear();
}

inline double seconds() { return static_cast<double>(nanos.load()) * 1e-9; }

inline std::int64_t calls(const std::string& modelName) {
    const auto found = callsByModel.find(modelName);
    return found == callsByModel.end() ? 0 : found->second;
}

// Seconds spent in the predictions of one model.
inline double seconds(const std::string& modelName) {
    const auto found = nanosByModel.find(modelName);
    return found == nanosByModel.end() ? 0 : static_cast<double>(found->second) * 1e-9;
}

}  // namespace timed_predictions

extern "C" platform::ml::DictionaryFeatureProvider
__real__ZNK8platform2ml5Model10predictionERKNS0_15FeatureProviderERKNS0_17PredictionOptionsE(
    const platform::ml::Model* model, const platform::ml::FeatureProvider& input,
    const platform::ml::PredictionOptions& options);

extern "C" platform::ml::DictionaryFeatureProvider
__wrap__ZNK8platform2ml5Model10predictionERKNS0_15FeatureProviderERKNS0_17PredictionOptionsE(
    const platform::ml::Model* model, const platform::ml::FeatureProvider& input,
    const platform::ml::PredictionOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    auto result = __real__ZNK8platform2ml5Model10predictionERKNS0_15FeatureProviderERKNS0_17PredictionOptionsE(
        model, input, options);
    const auto took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    timed_predictions::nanos += took;
    timed_predictions::nanosByModel[model->name()] += took;
    ++timed_predictions::callsByModel[model->name()];
    return result;
}
