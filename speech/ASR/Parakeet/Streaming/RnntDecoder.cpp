#include "speech/ASR/Parakeet/Streaming/RnntDecoder.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingArrays.hpp"

#include "platform/ml/Model.hpp"

namespace ostrel {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;

namespace {

MultiArrayPtr zeroState() {
    return MultiArray::make({RnntDecoder::layers, 1, RnntDecoder::hiddenSize}, MultiArrayDataType::float32);
}

MultiArrayPtr required(const DictionaryFeatureProvider& out, const std::string& name) {
    auto a = out.multiArray(name);
    if (!a) throw RnntDecoderError::missingOutput(name);
    return a;
}

// Frame t of a [1, D, T] array as a dense float32 [1, D, 1] array, read through its strides and
// element type.
MultiArrayPtr frameOf(const MultiArray& encoded, std::int64_t t) {
    const std::int64_t d = encoded.shape()[1];
    auto out = MultiArray::make({1, d, 1}, MultiArrayDataType::float32);
    float* dst = out->dataAs<float>();
    for (std::int64_t i = 0; i < d; ++i) dst[i] = static_cast<float>(encoded.value({0, i, t}));
    return out;
}

// The last time step of a [1, H, U] decoder output as a dense float32 [1, H, 1] array; a float32
// output of one step is handed on as it is.
MultiArrayPtr lastDecoderStep(const MultiArrayPtr& decoder) {
    const auto& shape = decoder->shape();
    if (shape.size() != 3 || shape[2] < 1 || (shape[2] < 2 && decoder->dataType() == MultiArrayDataType::float32))
        return decoder;
    auto out = MultiArray::make({1, shape[1], 1}, MultiArrayDataType::float32);
    for (std::int64_t h = 0; h < shape[1]; ++h)
        out->dataAs<float>()[h] = static_cast<float>(decoder->value({0, h, shape[2] - 1}));
    return out;
}

std::int32_t firstElementAsInt(const MultiArray& a) { return static_cast<std::int32_t>(a[0]); }

}  // namespace

RnntDecoder::RnntDecoder(std::shared_ptr<platform::ml::Model> decoderModel, std::shared_ptr<platform::ml::Model> jointModel,
                         std::shared_ptr<platform::ml::Model> fusedModel)
    : decoderModel_(std::move(decoderModel)), jointModel_(std::move(jointModel)), fusedModel_(std::move(fusedModel)) {
    resetState();
}

void RnntDecoder::resetState() { state_ = State{zeroState(), zeroState(), blankId}; }

RnntDecoder::StepResult RnntDecoder::referenceStep(const MultiArrayPtr& frame) const {
    DictionaryFeatureProvider in({{"targets", FeatureValue(streamingArrays::int32Array({1, 1}, state_.lastToken))},
                                  {"target_length", FeatureValue(streamingArrays::int32Array({1}, 1))},
                                  {"h_in", FeatureValue(state_.hState)},
                                  {"c_in", FeatureValue(state_.cState)}});
    const auto dec = decoderModel_->prediction(in);
    const auto decoderStep = lastDecoderStep(required(dec, "decoder"));
    DictionaryFeatureProvider jin({{"encoder_step", FeatureValue(frame)}, {"decoder_step", FeatureValue(decoderStep)}});
    const auto joint = jointModel_->prediction(jin);
    const auto token = firstElementAsInt(*required(joint, "token_id"));
    return {token, required(dec, "h_out"), required(dec, "c_out")};
}

RnntDecoder::StepResult RnntDecoder::fusedStep(const MultiArrayPtr& frame) const {
    DictionaryFeatureProvider in({{"targets", FeatureValue(streamingArrays::int32Array({1, 1}, state_.lastToken))},
                                  {"h_in", FeatureValue(state_.hState)},
                                  {"c_in", FeatureValue(state_.cState)},
                                  {"encoder_step", FeatureValue(frame)}});
    const auto out = fusedModel_->prediction(in);
    const auto token = firstElementAsInt(*required(out, "token_id"));
    return {token, required(out, "h_out"), required(out, "c_out")};
}

RnntDecoder::DecodeResult RnntDecoder::decodeWithEOU(const MultiArray& encoderOutput, std::int64_t /*timeOffset*/,
                                                     std::int64_t skipFrames, std::optional<std::int64_t> validOutLen) {
    DecodeResult result;
    const auto& shape = encoderOutput.shape();
    if (shape.size() != 3) throw RnntDecoderError::missingOutput("encoded_output");
    const std::int64_t frames = shape[2];
    const std::int64_t end = validOutLen ? std::min(frames, *validOutLen) : frames;
    if (end <= skipFrames) return result;
    for (std::int64_t t = std::max<std::int64_t>(skipFrames, 0); t < end; ++t) {
        const auto frame = frameOf(encoderOutput, t);
        for (int symbol = 0; symbol < maxSymbolsPerStep; ++symbol) {
            const StepResult step = fusedModel_ ? fusedStep(frame) : referenceStep(frame);
            if (step.token == eouId) {
                result.eouDetected = true;
                return result;
            }
            if (step.token == blankId) break;
            result.tokenIds.push_back(step.token);
            result.tokenFrames.push_back(t);
            state_ = State{step.h, step.c, step.token};
        }
    }
    return result;
}

}  // namespace ostrel
