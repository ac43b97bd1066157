#include "speech/TTS/LuxTts/LuxTtsSynthesizer.hpp"

#include "platform/ml/Model.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/LuxTts/LuxTtsError.hpp"
#include "speech/TTS/LuxTts/LuxTtsMelExtractor.hpp"
#include "speech/TTS/LuxTts/LuxTtsModelStore.hpp"
#include "speech/TTS/LuxTts/LuxTtsSolver.hpp"
#include "speech/TTS/Shared/SynthesizedAudio.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace ostrel {

namespace {

namespace C = LuxTtsConstants;

const AppLogger& logger() {
    static const AppLogger log("LuxTtsSynthesizer");
    return log;
}

std::string listText(const std::vector<std::int64_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

std::shared_ptr<MultiArray> makeArray(std::vector<std::int64_t> shape, MultiArrayDataType type) {
    try {
        return MultiArray::make(std::move(shape), type);  // zero-filled
    } catch (const std::exception& e) {
        throw LuxTtsError::inferenceFailed("allocation", e.what());
    }
}

platform::ml::DictionaryFeatureProvider predict(const std::string& stage, const platform::ml::Model& model,
                                                std::map<std::string, platform::ml::FeatureValue> inputs) {
    try {
        return model.prediction(platform::ml::DictionaryFeatureProvider(std::move(inputs)));
    } catch (const std::exception& e) {
        throw LuxTtsError::inferenceFailed(stage, e.what());
    }
}

std::shared_ptr<MultiArray> output(const platform::ml::DictionaryFeatureProvider& out, const std::string& name,
                                   const std::string& stage, const std::string& missing) {
    const auto value = out.featureValue(name);
    // value() rather than ->: an absent output is never read as one.
    if (!value || value.value().type() != platform::ml::FeatureType::multiArray || !value.value().multiArrayValue())
        throw LuxTtsError::inferenceFailed(stage, missing);
    return value.value().multiArrayValue();
}

void copyRows(const MultiArray& from, float* into, std::int64_t rowCount, std::int64_t rowLength,
              const std::string& stage) {
    const auto& shape = from.shape();
    const auto& strides = from.strides();
    const std::size_t rank = shape.size();
    const bool usable = from.dataType() == MultiArrayDataType::float32 && rank >= 2 && strides[rank - 1] == 1 &&
                        shape[rank - 1] >= rowLength && shape[rank - 2] >= rowCount;
    if (!usable)
        throw LuxTtsError::inferenceFailed(
            stage, "unexpected output layout: shape " + listText(shape) + " strides " + listText(strides) + " dtype " +
                       std::to_string(from.dataType() == MultiArrayDataType::float32   ? 65568
                                      : from.dataType() == MultiArrayDataType::float16 ? 65552
                                      : from.dataType() == MultiArrayDataType::float64 ? 65600
                                                                                       : 131104) +
                       " for " + std::to_string(rowCount) + "\u00d7" + std::to_string(rowLength) + " read");
    const float* base = from.dataAs<float>();
    const std::int64_t rowStride = strides[rank - 2];
    for (std::int64_t r = 0; r < rowCount; ++r) std::copy_n(base + r * rowStride, rowLength, into + r * rowLength);
}

}  // namespace

std::uint64_t LuxTtsNoise::next() noexcept {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

float LuxTtsNoise::gaussian() noexcept {
    constexpr double tiny = 2.2250738585072014e-308;
    constexpr double twoPi = 6.283185307179586;
    double u1 = uniform();
    const double u2 = uniform();
    if (u1 == 0.0) u1 = tiny;
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double a = u2 == 0.0 ? 1.3980551375161837e-307 : twoPi * u2;
    return static_cast<float>(std::cos(a) * r);
}

std::string LuxTtsSynthesizer::speedText(float speed) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, speed);
    std::string s(buffer, r.ptr);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

std::int64_t LuxTtsSynthesizer::generatedFrames(std::int64_t promptFrames, std::int64_t promptTokens,
                                                std::int64_t textTokens, float speed) {
    const double w = std::ceil((static_cast<double>(promptFrames) / static_cast<double>(promptTokens)) *
                               static_cast<double>(textTokens) / static_cast<double>(speed));
    // A tiny speed makes the estimate huge (or infinite): refuse it before it is converted.
    if (!(w <= 1.0e15))
        throw LuxTtsError::inputTooLong("frame estimate for speed " + speedText(speed) + " exceeds " +
                                        std::to_string(C::maxFrames) + " frames (faster speed or shorter text required)");
    return static_cast<std::int64_t>(w);
}

LuxTtsSynthesisResult LuxTtsSynthesizer::synthesize(const std::vector<std::int64_t>& promptTokenIds,
                                                    const std::vector<std::int64_t>& textTokenIds,
                                                    std::vector<float> prompt, float speed, std::uint64_t seed) const {
    if (promptTokenIds.empty()) throw LuxTtsError::tokenizerFailed("prompt produced no tokens");
    if (textTokenIds.empty()) throw LuxTtsError::tokenizerFailed("text produced no tokens");
    if (prompt.empty()) throw LuxTtsError::invalidPromptAudio("no samples");
    if (!(speed > 0.0f)) throw LuxTtsError::invalidPromptAudio("speed must be > 0 (got " + speedText(speed) + ")");

    const std::size_t maxPrompt = static_cast<std::size_t>(C::maxPromptSeconds * C::melSampleRate);
    if (prompt.size() > maxPrompt) prompt.resize(maxPrompt);
    float meanSquare = 0.0f;
    for (const float s : prompt) meanSquare += s * s;
    meanSquare /= static_cast<float>(prompt.size());
    if (!(meanSquare > 0.0f)) throw LuxTtsError::invalidPromptAudio("prompt audio is silent");
    const float rms = std::sqrt(meanSquare);
    if (rms < C::targetRms) {
        const float gain = C::targetRms / rms;
        for (auto& s : prompt) s *= gain;
    }

    const auto mel = LuxTtsMelExtractor().extract(prompt);
    const auto m = static_cast<std::int64_t>(mel.size());
    if (m == 0) throw LuxTtsError::invalidPromptAudio("prompt too short for one mel frame");

    const auto P = static_cast<std::int64_t>(promptTokenIds.size());
    const auto T = static_cast<std::int64_t>(textTokenIds.size());
    const std::int64_t N = P + T;
    if (N > C::maxTokens - 1)
        throw LuxTtsError::inputTooLong("prompt + text tokens " + std::to_string(N) + " + pad slot > " +
                                        std::to_string(C::maxTokens));
    for (const auto* ids : {&promptTokenIds, &textTokenIds})
        for (const auto id : *ids)
            if (id < INT32_MIN || id > INT32_MAX)
                throw LuxTtsError::tokenizerFailed("token id " + std::to_string(id) + " does not fit 32 bits");

    const std::int64_t w = generatedFrames(m, P, T, speed);
    const std::int64_t B = m + w;
    if (B > C::maxFrames)
        throw LuxTtsError::inputTooLong("features length " + std::to_string(B) + " > " + std::to_string(C::maxFrames) +
                                        " frames (shorter text or shorter prompt required)");
    if (w < 2)
        throw LuxTtsError::tokenizerFailed("estimated only " + std::to_string(w) +
                                           " generated frames \u2014 text too short");
    int K = 0;
    for (const int bucket : C::vocoderBuckets)
        if (bucket >= w) {
            K = bucket;
            break;
        }
    if (K == 0)
        throw LuxTtsError::inputTooLong("generated frames " + std::to_string(w) + " exceed the largest vocoder bucket (" +
                                        std::to_string(C::vocoderBuckets.back()) + ")");

    // Text encoder.
    auto tokens = makeArray({1, C::maxTokens}, MultiArrayDataType::int32);
    auto tokenMask = makeArray({1, C::maxTokens}, MultiArrayDataType::float32);
    {
        auto* t = tokens->dataAs<std::int32_t>();
        std::int64_t i = 0;
        for (const auto id : promptTokenIds) t[i++] = static_cast<std::int32_t>(id);
        for (const auto id : textTokenIds) t[i++] = static_cast<std::int32_t>(id);
        auto* mask = tokenMask->dataAs<float>();
        for (std::int64_t j = N; j < C::maxTokens; ++j) mask[j] = 1.0f;
    }
    const auto encoder = store_->textEncoder();
    const auto encoded = predict("TextEncoder", *encoder, {{"tokens", tokens}, {"padding_mask", tokenMask}});
    std::vector<float> embeddings(static_cast<std::size_t>((N + 1) * C::featDim));
    copyRows(*output(encoded, "token_embeds", "TextEncoder", "no token_embeds"), embeddings.data(), N + 1, C::featDim,
             "TextEncoder");

    // Decoder conditions.
    const std::vector<std::int64_t> frameShape = {1, C::maxFrames, C::featDim};
    auto textCondition = makeArray(frameShape, MultiArrayDataType::float32);
    auto speechCondition = makeArray(frameShape, MultiArrayDataType::float32);
    auto frameMask = makeArray({1, C::maxFrames}, MultiArrayDataType::float32);
    const auto index = LuxTtsSolver::tokensIndex(N, B);
    {
        float* text = textCondition->dataAs<float>();
        for (std::int64_t f = 0; f < B; ++f)
            std::copy_n(embeddings.data() + index[static_cast<std::size_t>(f)] * C::featDim, C::featDim,
                        text + f * C::featDim);
        float* speech = speechCondition->dataAs<float>();
        for (std::int64_t f = 0; f < m; ++f)
            for (int c = 0; c < C::featDim; ++c)
                speech[f * C::featDim + c] = mel[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)] * C::featScale;
        float* mask = frameMask->dataAs<float>();
        for (std::int64_t f = B; f < C::maxFrames; ++f) mask[f] = 1.0f;
    }

    const auto count = static_cast<std::size_t>(B * C::featDim);
    std::vector<float> x(count), v(count), x1(count);
    LuxTtsNoise noise(seed);
    for (auto& value : x) value = noise.gaussian();

    auto xArray = makeArray(frameShape, MultiArrayDataType::float32);
    auto tArray = makeArray({1}, MultiArrayDataType::float32);
    auto guidance = makeArray({1}, MultiArrayDataType::float32);
    guidance->dataAs<float>()[0] = C::guidanceScale;
    const auto grid = LuxTtsSolver::timeSteps(C::numSteps, C::tShift);
    const auto decoder = store_->fmDecoder();
    for (int k = 1; k <= C::numSteps; ++k) {
        const auto t = static_cast<float>(grid[static_cast<std::size_t>(k - 1)]);
        const auto tn = static_cast<float>(grid[static_cast<std::size_t>(k)]);
        tArray->dataAs<float>()[0] = t;
        std::copy(x.begin(), x.end(), xArray->dataAs<float>());
        const std::string stage = "FmDecoder step " + std::to_string(k - 1);
        const auto out = predict(stage, *decoder,
                                 {{"x", xArray},
                                  {"t", tArray},
                                  {"text_condition", textCondition},
                                  {"speech_condition", speechCondition},
                                  {"guidance_scale", guidance},
                                  {"padding_mask", frameMask}});
        copyRows(*output(out, "v", stage, "no v output"), v.data(), B, C::featDim, stage);
        for (std::size_t i = 0; i < count; ++i) x1[i] = x[i] + (1.0f - t) * v[i];
        if (k < C::numSteps) {
            for (std::size_t i = 0; i < count; ++i) {
                const float x0 = x[i] - t * v[i];
                x[i] = (1.0f - tn) * x0 + tn * x1[i];
            }
        } else {
            x = x1;
        }
    }

    // Vocoder over the generated frames only.
    auto melIn = makeArray({1, C::featDim, K}, MultiArrayDataType::float32);
    {
        float* dst = melIn->dataAs<float>();
        const float silence = std::log(C::logMelFloor);
        for (int c = 0; c < C::featDim; ++c)
            for (int j = 0; j < K; ++j)
                dst[c * K + j] = j < w ? 10.0f * x[static_cast<std::size_t>((m + j) * C::featDim + c)] : silence;
    }
    const auto vocoder = store_->vocoder(K);
    const std::string stage = "Vocoder" + std::to_string(K);
    const auto vocoded = predict(stage, *vocoder, {{"mel", melIn}});
    const auto audio = output(vocoded, "audio", stage, "no audio output");
    const std::int64_t available = audio->shape().empty() ? audio->count() : audio->shape().back();
    const std::int64_t n = std::min<std::int64_t>(available, C::hop48k * (w - 1));
    std::vector<float> samples(static_cast<std::size_t>(n));
    // The layout is checked even when nothing is kept: an output of the wrong kind is refused as such.
    copyRows(*audio, samples.data(), 1, n, stage);
    SynthesizedAudio::checkSamples("LuxTTS " + stage, samples);
    for (auto& s : samples) s = std::clamp(s, -1.0f, 1.0f);
    if (rms < C::targetRms) {
        const float restore = rms / C::targetRms;
        for (auto& s : samples) s *= restore;
    }
    logger().info("LuxTTS synth: prompt " + std::to_string(m) + " frames, generated " + std::to_string(w) +
                  " frames (bucket " + std::to_string(K) + "), " + std::to_string(n) + " samples @48kHz");
    LuxTtsSynthesisResult result;
    result.samples = std::move(samples);
    result.promptFrames = static_cast<int>(m);
    result.generatedFrames = static_cast<int>(w);
    result.featuresLength = static_cast<int>(B);
    return result;
}

}  // namespace ostrel
