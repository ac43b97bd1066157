#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "speech/TTS/PocketTTS/PocketTtsStateModels.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceData.hpp"

namespace platform::ml {
class State;
class MultiArray;
}  // namespace platform::ml

namespace ostrel {

// Drives the multifunction state model whose key/value caches live in the model's state.
class PocketTtsStateEngine {
public:
    struct Fp16Snapshot {
        std::vector<std::vector<std::uint16_t>> kBuffers;
        std::vector<std::vector<std::uint16_t>> vBuffers;
        float position = 0;
    };

    enum class StateErrorCase { stateBufferMismatch, unsupportedStateLayout, missingOutput };
    class StateError : public platform::CaseError<StateErrorCase> {
    public:
        StateError(StateErrorCase c, std::string name, std::int64_t expected = 0, std::int64_t actual = 0);
        const std::string& name() const noexcept { return name_; }
        std::int64_t expected() const noexcept { return expected_; }
        std::int64_t actual() const noexcept { return actual_; }

    private:
        std::string name_;
        std::int64_t expected_, actual_;
    };

    struct Frame {
        std::vector<float> latent;
        float eosLogit = 0;
    };

    static constexpr std::int64_t bufferValues = 512 * 1024;

    PocketTtsStateEngine(PocketTtsStateModels models, int layers);

    float position() const;
    int layers() const noexcept { return layers_; }
    void resetToZero();
    void reset(const Fp16Snapshot& snapshot);
    Fp16Snapshot captureSnapshot();
    void prefill(const std::vector<float>& flatConditioning, int tokenCount);
    Frame generateFrame(const std::vector<float>& sequence, const std::vector<float>& noise);

    static Fp16Snapshot fp16Snapshot(const PocketTtsVoiceCacheSnapshot& snapshot, int layers);
    static bool isContiguous(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides);

private:
    void writeStateBuffer(const std::vector<std::uint16_t>& values, const std::string& name);
    std::vector<std::uint16_t> readStateBuffer(const std::string& name);

    // The runtime ties a state to the function object that made it, so each function has its
    // own; the buffers move to the function about to run when the other one ran last.
    platform::ml::State& stateFor(bool prefill);

    PocketTtsStateModels models_;
    std::shared_ptr<platform::ml::State> state_;         // the generate function's
    std::shared_ptr<platform::ml::State> prefillState_;  // the prefill function's
    bool prefillIsCurrent_ = false;
    int layers_;
    mutable std::mutex mutex_;
    float position_ = 0;
};

}  // namespace ostrel
