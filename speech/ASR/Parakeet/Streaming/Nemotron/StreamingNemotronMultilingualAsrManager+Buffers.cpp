// Array operations of the multilingual chunk pipeline, token timings and language pieces.
#include <algorithm>

#include "platform/ml/Float16.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;

namespace multilingualArrays {

namespace {

float at(const MultiArray& a, std::int64_t i1, std::int64_t i2) {
    const auto& st = a.strides();
    const std::int64_t s1 = st.size() > 1 ? st[1] : 0, s2 = st.size() > 2 ? st[2] : 0;
    return readFloat(a, i1 * s1 + i2 * s2);
}

std::int64_t dim(const MultiArray& a, std::size_t axis) {
    return a.shape().size() > axis ? a.shape()[axis] : 1;
}

}  // namespace

float readFloat(const MultiArray& a, std::int64_t offset) {
    switch (a.dataType()) {
        case MultiArrayDataType::float16: return platform::ml::halfToFloat(a.dataAs<std::uint16_t>()[offset]);
        case MultiArrayDataType::float32: return a.dataAs<float>()[offset];
        case MultiArrayDataType::float64: return static_cast<float>(a.dataAs<double>()[offset]);
        case MultiArrayDataType::int32: return static_cast<float>(a.dataAs<std::int32_t>()[offset]);
    }
    return 0;
}

MultiArrayPtr prependMelCachePure(const MultiArray* melCache, const MultiArray& chunkMel, std::int64_t totalMelFrames,
                                  std::int64_t melFeatures, std::int64_t preEncodeCache) {
    const std::int64_t F = melFeatures, M = totalMelFrames, C = std::min(preEncodeCache, totalMelFrames);
    auto out = MultiArray::make({1, F, M}, MultiArrayDataType::float32);
    float* dst = out->dataAs<float>();
    if (melCache) {
        const std::int64_t bins = std::min(F, dim(*melCache, 1)), c = std::min(C, dim(*melCache, 2));
        for (std::int64_t f = 0; f < bins; ++f)
            for (std::int64_t j = 0; j < c; ++j) dst[f * M + j] = at(*melCache, f, j);
    }
    const std::int64_t bins = std::min(F, dim(chunkMel, 1));
    const std::int64_t n = std::min(M - C, dim(chunkMel, 2));
    for (std::int64_t f = 0; f < bins; ++f)
        for (std::int64_t j = 0; j < n; ++j) dst[f * M + C + j] = at(chunkMel, f, j);
    return out;
}

MultiArrayPtr extractMelCachePure(const MultiArray& chunkMel, std::int64_t melFeatures, std::int64_t preEncodeCache) {
    const std::int64_t T = dim(chunkMel, 2), c = std::max<std::int64_t>(0, std::min(T, preEncodeCache));
    const std::int64_t F = std::min(melFeatures, dim(chunkMel, 1));
    auto out = MultiArray::make({1, melFeatures, c}, MultiArrayDataType::float32);
    float* dst = out->dataAs<float>();
    for (std::int64_t f = 0; f < F; ++f)
        for (std::int64_t j = 0; j < c; ++j) dst[f * c + j] = at(chunkMel, f, T - c + j);
    return out;
}

MultiArrayPtr sliceDecoderOutput(const MultiArray& decoderOut) {
    const std::int64_t H = dim(decoderOut, 1);
    auto out = MultiArray::make({1, H, 1}, MultiArrayDataType::float32);
    for (std::int64_t f = 0; f < H; ++f) out->dataAs<float>()[f] = at(decoderOut, f, 0);
    return out;
}

void fillEncoderStep(MultiArray& into, const MultiArray& encoded, std::int64_t t) {
    const std::int64_t D = std::min(dim(encoded, 1), into.count());
    if (t < 0 || t >= dim(encoded, 2)) return;
    for (std::int64_t d = 0; d < D; ++d) into.dataAs<float>()[d] = at(encoded, d, t);
}

MultiArrayPtr extractEncoderStep(const MultiArray& encoded, std::int64_t t) {
    auto out = MultiArray::make({1, dim(encoded, 1), 1}, MultiArrayDataType::float32);
    fillEncoderStep(*out, encoded, t);
    return out;
}

void fillEncoderProjStep(MultiArray& into, const MultiArray& proj, std::int64_t t) {
    const std::int64_t P = std::min(dim(proj, 2), into.count());
    if (t < 0 || t >= dim(proj, 1)) return;
    for (std::int64_t p = 0; p < P; ++p) into.dataAs<float>()[p] = at(proj, t, p);
}

MultiArrayPtr extractEncoderProjStep(const MultiArray& proj, std::int64_t t) {
    auto out = MultiArray::make({1, 1, dim(proj, 2)}, MultiArrayDataType::float32);
    fillEncoderProjStep(*out, proj, t);
    return out;
}

std::shared_ptr<platform::ml::State> cloneState(const platform::ml::Model& model, platform::ml::State& state) {
    auto copy = model.makeState();
    for (const auto& d : state.descriptions())
        state.withMultiArray(d.name, [&](MultiArray& src) { copy->withMultiArray(d.name, [&](MultiArray& dst) { src.copyTo(dst); }); });
    return copy;
}

}  // namespace multilingualArrays

void StreamingNemotronMultilingualAsrManager::Impl::appendTokenTiming(Stream& s, std::int64_t tokenId,
                                                                       std::int64_t frameInChunk) {
    if (vocabularyBias) vocabularyBias->observe(tokenId);
    if (config.langTagTokenIds.count(tokenId)) return;
    TokenTiming timing;
    timing.token = tokenizer ? tokenizer->rawToken(tokenId).value_or("") : "";
    timing.tokenId = static_cast<int>(tokenId);
    timing.startTime = static_cast<double>(s.absoluteFrameBase + frameInChunk) * 0.08;
    timing.endTime = timing.startTime + 0.08;
    timing.confidence = 1.0f;
    s.accumulatedTokenTimings.push_back(std::move(timing));
}

std::optional<std::string> StreamingNemotronMultilingualAsrManager::Impl::tokenizerPiece(std::int64_t id) const {
    if (!tokenizer) return std::nullopt;
    const std::int64_t ids[] = {id};
    const auto decoded = tokenizer->decode(ids);
    if (decoded.detectedLanguage) return "<" + *decoded.detectedLanguage + ">";
    if (!decoded.text.empty()) return decoded.text;
    return std::nullopt;
}

}  // namespace ostrel
