#include "speech/TTS/NeuTts/NeuTtsSynthesizer.hpp"

#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "speech/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "speech/TTS/Shared/SynthesizedAudio.hpp"
#include "speech/TTS/NeuTts/Tokenizer/NeuTtsBpeTokenizer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace ostrel {

namespace {

// The platform's raw value of a multi-array element type, as error texts show it.
int rawDataType(MultiArrayDataType type) {
    switch (type) {
        case MultiArrayDataType::float16: return 65552;
        case MultiArrayDataType::float32: return 65568;
        case MultiArrayDataType::float64: return 65600;
        case MultiArrayDataType::int32: return 131104;
    }
    return 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fs::filesystem_error("could not read file", path, std::make_error_code(std::errc::no_such_file_or_directory));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::shared_ptr<MultiArray> outputArray(const platform::ml::DictionaryFeatureProvider& out, const std::string& name) {
    const auto value = out.featureValue(name);
    if (!value || value->type() != platform::ml::FeatureType::multiArray) return nullptr;
    return value->multiArrayValue();
}

}  // namespace

std::vector<float> NeuTtsSynthesizer::floatBuffer(const MultiArray& array) {
    const auto count = static_cast<std::size_t>(array.count());
    std::vector<float> out(count);
    if (array.dataType() == MultiArrayDataType::float16) {
        const auto* h = array.dataAs<std::uint16_t>();
        for (std::size_t i = 0; i < count; ++i) out[i] = platform::ml::halfToFloat(h[i]);
    } else if (array.dataType() == MultiArrayDataType::float32) {
        std::copy_n(array.dataAs<float>(), count, out.begin());
    } else {
        throw SynthesisError::missingOutput("unexpected dataType " + std::to_string(rawDataType(array.dataType())));
    }
    return out;
}

void NeuTtsSynthesizer::seedState(platform::ml::State& state, const MultiArray& kvK, const MultiArray& kvV) {
    std::int64_t layerCacheElements = NeuTtsConstants::layerCacheElements;
    state.withMultiArray("kv_k_0", [&](MultiArray& first) {
        layerCacheElements = std::min(layerCacheElements, first.count());
    });
    const std::int64_t needed = std::int64_t{NeuTtsConstants::layerCount} * layerCacheElements;
    for (const auto* source : {&kvK, &kvV}) {
        const std::string name = source == &kvK ? "kv_k" : "kv_v";
        if (source->dataType() != MultiArrayDataType::float32 || source->count() < needed)
            throw SynthesisError::missingOutput(name);
    }
    for (int layer = 0; layer < NeuTtsConstants::layerCount; ++layer) {
        for (const auto* source : {&kvK, &kvV}) {
            const std::string name = (source == &kvK ? "kv_k_" : "kv_v_") + std::to_string(layer);
            state.withMultiArray(name, [&](MultiArray& target) {
                if (target.data() == nullptr) return;
                if (target.dataType() != MultiArrayDataType::float16 || target.count() < layerCacheElements)
                    throw SynthesisError::missingOutput(name);
                const float* from = source->dataAs<float>() + layer * layerCacheElements;
                auto* to = target.dataAs<std::uint16_t>();
                for (std::int64_t i = 0; i < layerCacheElements; ++i) to[i] = platform::ml::floatToHalf(from[i]);
            });
        }
    }
}

int NeuTtsSynthesizer::sampleTopK(const std::vector<float>& logits, int k, float temperature,
                                  std::optional<int> excluding, SplitMix64& rng) {
    const auto n = static_cast<std::int64_t>(logits.size());
    const bool excludes = excluding && *excluding >= 0 && *excluding < n;
    const std::int64_t candidates = n - (excludes ? 1 : 0);
    if (k < 1 || candidates < 1) return -1;
    const int slots = static_cast<int>(std::min<std::int64_t>(k, candidates));
    std::vector<int> index(static_cast<std::size_t>(slots), -1);
    std::vector<float> value(static_cast<std::size_t>(slots), -std::numeric_limits<float>::infinity());
    int weakest = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        if (excluding && i == *excluding) continue;
        const float v = logits[static_cast<std::size_t>(i)];
        if (!(v > value[static_cast<std::size_t>(weakest)])) continue;
        index[static_cast<std::size_t>(weakest)] = static_cast<int>(i);
        value[static_cast<std::size_t>(weakest)] = v;
        if (slots > 1) {
            weakest = 0;
            for (int j = 1; j < slots; ++j)
                if (value[static_cast<std::size_t>(j)] < value[static_cast<std::size_t>(weakest)]) weakest = j;
        }
    }
    float top = value[0];
    for (const float v : value) top = std::max(top, v);
    const float t = temperature > 0.000001f ? temperature : 0.000001f;
    const float inverse = 1.0f / t;
    std::vector<float> weight(static_cast<std::size_t>(slots), 0.0f);
    float sum = 0.0f;
    for (int j = 0; j < slots; ++j) {
        const auto s = static_cast<std::size_t>(j);
        if (index[s] >= 0 && value[s] != -std::numeric_limits<float>::infinity()) {
            const float d = value[s] - top;
            const float scaled = inverse * d;
            weight[s] = std::exp(scaled);
        }
        sum += weight[s];
    }
    if (!(sum > 0.0f)) return index[0];
    for (auto& w : weight) w /= sum;
    const std::uint64_t z = rng.next();
    float u = static_cast<float>(static_cast<double>(z >> 11) * 0x1.0p-53);
    for (int j = 0; j < slots; ++j) {
        u -= weight[static_cast<std::size_t>(j)];
        if (u <= 0.0f) return index[static_cast<std::size_t>(j)];
    }
    // A rounding remainder: the last slot that holds a candidate.
    for (int j = slots - 1; j >= 0; --j)
        if (index[static_cast<std::size_t>(j)] >= 0) return index[static_cast<std::size_t>(j)];
    return -1;
}

std::vector<float> NeuTtsSynthesizer::decodeCodes(const std::vector<int>& codes) const {
    const std::size_t n = std::min<std::size_t>(codes.size(), NeuTtsConstants::maxCodecCodes);
    auto input = MultiArray::make({1, static_cast<std::int64_t>(n)}, MultiArrayDataType::int32);
    std::copy_n(codes.begin(), n, input->dataAs<std::int32_t>());
    platform::ml::DictionaryFeatureProvider features({{"codes", platform::ml::FeatureValue(input)}});
    const auto out = models_.codec->prediction(features);
    const auto audio = outputArray(out, "audio");
    if (!audio) throw SynthesisError::missingOutput("audio");
    auto samples = floatBuffer(*audio);
    SynthesizedAudio::checkSamples("NeuTTS codec", samples);
    return samples;
}

NeuTtsSynthesizer::Result NeuTtsSynthesizer::synthesize(const std::string& text, const std::string& speaker,
                                                        const std::string& emotion, float temperature, int topK,
                                                        std::uint64_t seed) const {
    if (std::find(NeuTtsConstants::speakers.begin(), NeuTtsConstants::speakers.end(), speaker) ==
        NeuTtsConstants::speakers.end())
        throw NeuTtsPrompt::PromptError::unknownSpeaker(speaker);
    if (topK < 1) throw SynthesisError::invalidTopK(topK);
    const fs::path referenceFile = models_.repoDir / "samples" / (speaker + ".json");
    const std::string referenceText = readFile(referenceFile);
    NeuTtsPrompt::SpeakerReference reference;
    try {
        reference = NeuTtsPrompt::SpeakerReference::fromJson(referenceText);
    } catch (const std::exception& e) {
        throw NeuTtsPrompt::PromptError::unreadableSpeakerReference(referenceFile.string(), e.what());
    }
    const auto& tokenizer = *models_.tokenizer;
    const std::vector<int> ids = NeuTtsPrompt::buildIds(tokenizer, text, reference, emotion);
    const int endId = NeuTtsPrompt::special(tokenizer, "<|SPEECH_GENERATION_END|>");

    Result result;
    const auto prefillStart = std::chrono::steady_clock::now();
    auto inputIds = MultiArray::make({1, NeuTtsConstants::prefillLength}, MultiArrayDataType::int32);
    std::copy(ids.begin(), ids.end(), inputIds->dataAs<std::int32_t>());
    auto inputLen = MultiArray::make({1}, MultiArrayDataType::int32);
    inputLen->dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(ids.size());
    const auto prefillOut = models_.prefill->prediction(platform::ml::DictionaryFeatureProvider(
        {{"input_ids", platform::ml::FeatureValue(inputIds)}, {"input_len", platform::ml::FeatureValue(inputLen)}}));
    const auto logitsLast = outputArray(prefillOut, "logits_last");
    const auto kvK = outputArray(prefillOut, "kv_k");
    const auto kvV = outputArray(prefillOut, "kv_v");
    if (!logitsLast || !kvK || !kvV) throw SynthesisError::missingOutput("logits_last/kv_k/kv_v");
    result.prefillSeconds = secondsSince(prefillStart);

    const auto state = models_.decode->makeState();
    seedState(*state, *kvK, *kvV);

    const auto decodeStart = std::chrono::steady_clock::now();
    SplitMix64 rng{seed};
    std::vector<float> logits = floatBuffer(*logitsLast);
    auto stepIds = MultiArray::make({1, 1}, MultiArrayDataType::int32);
    auto curLen = MultiArray::make({1}, MultiArrayDataType::int32);
    std::int64_t position = static_cast<std::int64_t>(ids.size());
    std::vector<int> generated;
    while (position < NeuTtsConstants::maxContext - 1) {
        const bool early = generated.size() < static_cast<std::size_t>(NeuTtsConstants::minNewTokens);
        const int token = sampleTopK(logits, topK, temperature, early ? std::optional<int>(endId) : std::nullopt, rng);
        if (token < 0) throw SynthesisError::noCandidate();
        generated.push_back(token);
        if (token == endId) break;
        stepIds->dataAs<std::int32_t>()[0] = token;
        curLen->dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(position);
        const auto out = models_.decode->prediction(
            platform::ml::DictionaryFeatureProvider(
                {{"input_ids", platform::ml::FeatureValue(stepIds)}, {"cur_len", platform::ml::FeatureValue(curLen)}}),
            *state);
        const auto next = outputArray(out, "logits");
        if (!next) throw SynthesisError::missingOutput("logits");
        logits = floatBuffer(*next);
        ++position;
    }
    result.decodeSeconds = secondsSince(decodeStart);
    result.generatedTokenCount = static_cast<int>(generated.size());

    const auto codes = NeuTtsPrompt::extractCodes(tokenizer, generated);
    if (codes.empty()) throw SynthesisError::noSpeechGenerated();
    result.codeCount = static_cast<int>(codes.size());
    const auto codecStart = std::chrono::steady_clock::now();
    result.samples = decodeCodes(codes);
    result.codecSeconds = secondsSince(codecStart);
    return result;
}

}  // namespace ostrel
