#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinG2pwModel.hpp"

#include <limits>

#include "platform/ml/Model.hpp"
#include "platform/ml/MultiArray.hpp"

namespace ostrel {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

std::shared_ptr<MultiArray> int32Array(const std::vector<std::int64_t>& shape, const std::vector<std::int32_t>& values) {
    std::int64_t product = 1;
    for (auto d : shape) product *= d;
    if (product != static_cast<std::int64_t>(values.size())) {
        std::string dims;
        for (std::size_t i = 0; i < shape.size(); ++i) dims += (i ? ", " : "") + std::to_string(shape[i]);
        throw MandarinG2pwModel::InferenceError(MandarinG2pwModel::InferenceErrorCase::shapeMismatch,
                                                "g2pW shape mismatch: expected " + std::to_string(product) +
                                                    " elements for shape [" + dims + "], got " +
                                                    std::to_string(values.size()));
    }
    auto array = MultiArray::make(shape, MultiArrayDataType::int32);
    std::copy(values.begin(), values.end(), array->dataAs<std::int32_t>());
    return array;
}

}  // namespace

MandarinG2pwModel::MandarinG2pwModel(std::shared_ptr<platform::ml::Model> model, MandarinBertTokenizer tokenizer,
                                     MandarinPolyphoneCatalog catalog, int maxLength)
    : model_(std::move(model)), tokenizer_(std::move(tokenizer)), catalog_(std::move(catalog)), maxLength_(maxLength) {}

std::vector<float> MandarinG2pwModel::runOne(const std::vector<std::int32_t>& inputIds,
                                             const std::vector<std::int32_t>& attentionMask,
                                             const std::vector<std::int32_t>& tokenTypeIds,
                                             std::int32_t targetPosition) const {
    const std::int64_t length = static_cast<std::int64_t>(inputIds.size());
    std::map<std::string, platform::ml::FeatureValue> features;
    features["input_ids"] = int32Array({1, length}, inputIds);
    features["attention_mask"] = int32Array({1, length}, attentionMask);
    features["token_type_ids"] = int32Array({1, length}, tokenTypeIds);
    features["target_position"] = int32Array({1}, {targetPosition});
    const auto output = model_->prediction(platform::ml::DictionaryFeatureProvider(std::move(features)));
    const auto logits = output.featureValue("logits");
    if (!logits || !logits->multiArrayValue())
        throw InferenceError(InferenceErrorCase::missingOutput, "g2pW model output 'logits' is missing");
    return logits->multiArrayValue()->toFloats();
}

std::map<int, std::string> MandarinG2pwModel::disambiguate(const std::vector<std::string>& chars,
                                                           const std::vector<int>& targets) const {
    std::map<int, std::string> result;
    if (targets.empty()) return result;
    const auto encoded = tokenizer_.encode(chars, maxLength_);
    for (const int t : targets) {
        if (t < 0 || static_cast<std::size_t>(t) >= chars.size() ||
            static_cast<std::size_t>(t) >= encoded.tokenPositionForChar.size())
            continue;
        const auto* candidates = catalog_.candidates(chars[static_cast<std::size_t>(t)]);
        if (candidates == nullptr || candidates->empty()) continue;
        const auto logits = runOne(encoded.inputIds, encoded.attentionMask, encoded.tokenTypeIds,
                                   encoded.tokenPositionForChar[static_cast<std::size_t>(t)]);
        int chosen = candidates->front();
        float best = -std::numeric_limits<float>::infinity();
        for (const int k : *candidates) {
            if (k >= 0 && static_cast<std::size_t>(k) < logits.size() && logits[static_cast<std::size_t>(k)] > best) {
                best = logits[static_cast<std::size_t>(k)];
                chosen = k;
            }
        }
        if (const auto label = catalog_.bopomofo(chosen)) result[t] = *label;
    }
    return result;
}

}  // namespace ostrel
