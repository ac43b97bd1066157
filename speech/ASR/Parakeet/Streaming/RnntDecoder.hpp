#pragma once
// Greedy RNN-T decoder of the end-of-utterance recogniser: at most two tokens per encoder
// frame, state carried from chunk to chunk, a chunk stopped at once by the end-of-utterance token.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "platform/ml/MultiArray.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

enum class RnntDecoderErrorCase { missingOutput };

class RnntDecoderError : public platform::CaseError<RnntDecoderErrorCase> {
public:
    static RnntDecoderError missingOutput(const std::string& name) {
        return RnntDecoderError("RNNT decoder missing expected output: " + name, name);
    }
    const std::string& outputName() const noexcept { return name_; }

private:
    RnntDecoderError(const std::string& description, std::string name)
        : CaseError(RnntDecoderErrorCase::missingOutput, description), name_(std::move(name)) {}
    std::string name_;
};

class RnntDecoder {
public:
    struct DecodeResult {
        std::vector<std::int64_t> tokenIds;
        std::vector<std::int64_t> tokenFrames;  // frame within the given encoder output
        bool eouDetected = false;
    };
    // The prediction network's state between steps.
    struct State {
        platform::ml::MultiArrayPtr hState;
        platform::ml::MultiArrayPtr cState;
        std::int32_t lastToken = 1026;
    };

    static constexpr std::int32_t blankId = 1026;
    static constexpr std::int32_t eouId = 1024;
    static constexpr int maxSymbolsPerStep = 2;
    static constexpr int hiddenSize = 640;
    static constexpr int layers = 1;

    RnntDecoder(std::shared_ptr<platform::ml::Model> decoderModel, std::shared_ptr<platform::ml::Model> jointModel,
                std::shared_ptr<platform::ml::Model> fusedModel = nullptr);

    void resetState();
    // encoderOutput: float32 [1, D, T], any strides. `timeOffset` is not used by the decoding.
    DecodeResult decodeWithEOU(const platform::ml::MultiArray& encoderOutput, std::int64_t timeOffset,
                               std::int64_t skipFrames, std::optional<std::int64_t> validOutLen);

    State state() const { return state_; }
    void restoreState(State s) { state_ = std::move(s); }
    bool usesFusedModel() const noexcept { return fusedModel_ != nullptr; }

private:
    struct StepResult {
        std::int32_t token;
        platform::ml::MultiArrayPtr h;
        platform::ml::MultiArrayPtr c;
    };
    StepResult referenceStep(const platform::ml::MultiArrayPtr& frame) const;
    StepResult fusedStep(const platform::ml::MultiArrayPtr& frame) const;

    std::shared_ptr<platform::ml::Model> decoderModel_;
    std::shared_ptr<platform::ml::Model> jointModel_;
    std::shared_ptr<platform::ml::Model> fusedModel_;
    State state_;
};

}  // namespace ostrel
