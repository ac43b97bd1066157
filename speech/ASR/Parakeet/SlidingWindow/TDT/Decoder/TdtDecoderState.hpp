#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ml/FeatureProvider.hpp"
#include "platform/ml/MultiArray.hpp"

namespace ostrel {

// The prediction network's recurrent state with the last token, the cached projection and the
// time jump. Owned by the caller; copies share the two state arrays.
struct TdtDecoderState {
    static constexpr int hiddenWidth = 640;

    std::shared_ptr<platform::ml::MultiArray> hiddenState;  // [layers, 1, 640] float
    std::shared_ptr<platform::ml::MultiArray> cellState;    // [layers, 1, 640] float
    std::optional<int> lastToken;
    std::shared_ptr<platform::ml::MultiArray> predictorOutput;  // null when none
    std::optional<int> timeJump;

    // Zeroed 64-byte aligned arrays; throws the allocator's error.
    explicit TdtDecoderState(int decoderLayers);
    // As the constructor, but stops the process when the arrays cannot be allocated.
    static TdtDecoderState make(int decoderLayers);

    // Back to fresh without reallocating.
    void reset();
    // Takes "h_out" / "c_out" from a prediction-network result when present.
    void update(const platform::ml::FeatureProvider& result);
};

namespace TdtDurationMapping {
// durationBins[index]; throws ASRError.processingFailed outside the bins.
int mapDurationBin(int index, const std::vector<int>& durationBins);
}  // namespace TdtDurationMapping

}  // namespace ostrel
