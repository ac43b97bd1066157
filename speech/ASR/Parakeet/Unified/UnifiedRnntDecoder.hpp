#pragma once
// Greedy RNN-T decoding with the unified prediction network and its single-step joint
// decision. The LSTM state and the last token carry from one call to the next; the stored
// state is the one from before the last token was consumed, so every call starts by running
// the prediction network on (last token, state) again.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedConfig.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

class UnifiedRnntDecoder {
public:
    struct Emission {
        std::int64_t token = 0;
        std::int64_t frame = 0;  // global encoder frame
        float prob = 0;
        bool operator==(const Emission&) const = default;
    };

    // Throws when a state array cannot be made.
    UnifiedRnntDecoder(std::shared_ptr<platform::ml::Model> decoderModel,
                       std::shared_ptr<platform::ml::Model> jointDecisionModel, const UnifiedConfig& config);

    // Fresh zero state, last token the blank.
    void reset();
    // Decodes local frames [from, to) of `encoded` ([1, D, T] float32); frame stamps are
    // globalFrameOffset + t. A failed call leaves the stored state as it was.
    std::vector<Emission> decode(const platform::ml::MultiArray& encoded, std::int64_t from, std::int64_t to,
                                 std::int64_t globalFrameOffset);

    std::int32_t lastToken() const noexcept { return lastToken_; }
    const platform::ml::MultiArrayPtr& hState() const noexcept { return hState_; }
    const platform::ml::MultiArrayPtr& cState() const noexcept { return cState_; }
    const UnifiedConfig& config() const noexcept { return config_; }

    // One frame of the encoder output as [1, D, 1] float32.
    static platform::ml::MultiArrayPtr extractEncoderStep(const platform::ml::MultiArray& encoded, std::int64_t timeIndex);

private:
    struct DecoderStep {
        platform::ml::MultiArrayPtr output, h, c;
    };
    DecoderStep runDecoder(std::int32_t token, const platform::ml::MultiArrayPtr& h,
                           const platform::ml::MultiArrayPtr& c) const;
    static platform::ml::MultiArrayPtr zeroState(const UnifiedConfig& config);

    std::shared_ptr<platform::ml::Model> decoderModel_, jointDecisionModel_;
    UnifiedConfig config_;
    platform::ml::MultiArrayPtr hState_, cState_;
    std::int32_t lastToken_;
};

}  // namespace ostrel
