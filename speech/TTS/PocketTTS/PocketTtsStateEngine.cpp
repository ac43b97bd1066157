#include "speech/TTS/PocketTTS/PocketTtsStateEngine.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {
std::string stateErrorText(PocketTtsStateEngine::StateErrorCase c, const std::string& name, std::int64_t e, std::int64_t a) {
    switch (c) {
        case PocketTtsStateEngine::StateErrorCase::stateBufferMismatch:
            return "PocketTTS state buffer " + name + " holds " + std::to_string(a) + " values, " + std::to_string(e) +
                   " were given";
        case PocketTtsStateEngine::StateErrorCase::unsupportedStateLayout:
            return "PocketTTS state buffer " + name + " has an unsupported layout";
        case PocketTtsStateEngine::StateErrorCase::missingOutput: return "PocketTTS state model output missing: " + name;
    }
    return name;
}

std::shared_ptr<MultiArray> floats(std::vector<std::int64_t> shape, const std::vector<float>& values, std::size_t at,
                                   std::size_t count) {
    auto a = MultiArray::make(std::move(shape), MultiArrayDataType::float32);
    const std::size_t n = at < values.size() ? std::min(count, values.size() - at) : 0;
    if (n) std::memcpy(a->data(), values.data() + at, n * sizeof(float));
    return a;
}

std::shared_ptr<MultiArray> scalar(float v) {
    auto a = MultiArray::make({1}, MultiArrayDataType::float32);
    a->dataAs<float>()[0] = v;
    return a;
}

std::string layerName(const char* base, int i) { return base + std::to_string(i); }
}  // namespace

PocketTtsStateEngine::StateError::StateError(StateErrorCase c, std::string name, std::int64_t expected, std::int64_t actual)
    : CaseError(c, stateErrorText(c, name, expected, actual)), name_(std::move(name)), expected_(expected), actual_(actual) {}

PocketTtsStateEngine::PocketTtsStateEngine(PocketTtsStateModels models, int layers)
    : models_(std::move(models)),
      state_(models_.generate->makeState()),
      prefillState_(models_.prefill == models_.generate ? state_ : models_.prefill->makeState()),
      layers_(layers) {}

platform::ml::State& PocketTtsStateEngine::stateFor(bool prefill) {
    if (prefillState_ != state_ && prefill != prefillIsCurrent_) {
        auto& from = prefillIsCurrent_ ? *prefillState_ : *state_;
        auto& to = prefill ? *prefillState_ : *state_;
        for (const auto& d : to.descriptions())
            from.withMultiArray(d.name, [&](MultiArray& source) { to.withMultiArray(d.name, [&](MultiArray& target) {
                source.copyTo(target);
            }); });
        prefillIsCurrent_ = prefill;
    }
    return prefill ? *prefillState_ : *state_;
}

float PocketTtsStateEngine::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

bool PocketTtsStateEngine::isContiguous(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides) {
    if (shape.size() != strides.size()) return false;
    std::int64_t expected = 1;
    for (std::size_t k = shape.size(); k-- > 0;) {
        if (strides[k] != expected) return false;
        expected *= shape[k];
    }
    return true;
}

void PocketTtsStateEngine::writeStateBuffer(const std::vector<std::uint16_t>& values, const std::string& name) {
    stateFor(prefillIsCurrent_).withMultiArray(name, [&](MultiArray& buffer) {
        if (buffer.dataType() != MultiArrayDataType::float16) throw StateError(StateErrorCase::unsupportedStateLayout, name);
        if (buffer.count() != static_cast<std::int64_t>(values.size()))
            throw StateError(StateErrorCase::stateBufferMismatch, name, static_cast<std::int64_t>(values.size()), buffer.count());
        const auto& shape = buffer.shape();
        const auto& strides = buffer.strides();
        auto* out = buffer.dataAs<std::uint16_t>();
        if (isContiguous(shape, strides)) {
            if (!values.empty()) std::memcpy(out, values.data(), values.size() * 2);
        } else if (shape.size() == 4 && strides.size() == 4) {
            std::size_t src = 0;
            for (std::int64_t a = 0; a < shape[0]; ++a)
                for (std::int64_t b = 0; b < shape[1]; ++b)
                    for (std::int64_t c = 0; c < shape[2]; ++c)
                        for (std::int64_t d = 0; d < shape[3]; ++d)
                            out[a * strides[0] + b * strides[1] + c * strides[2] + d * strides[3]] = values[src++];
        } else {
            throw StateError(StateErrorCase::unsupportedStateLayout, name);
        }
    });
}

std::vector<std::uint16_t> PocketTtsStateEngine::readStateBuffer(const std::string& name) {
    std::vector<std::uint16_t> values;
    stateFor(prefillIsCurrent_).withMultiArray(name, [&](MultiArray& buffer) {
        if (buffer.dataType() != MultiArrayDataType::float16) throw StateError(StateErrorCase::unsupportedStateLayout, name);
        values.resize(static_cast<std::size_t>(buffer.count()));
        const auto& shape = buffer.shape();
        const auto& strides = buffer.strides();
        const auto* in = buffer.dataAs<std::uint16_t>();
        if (isContiguous(shape, strides)) {
            if (!values.empty()) std::memcpy(values.data(), in, values.size() * 2);
        } else if (shape.size() == 4 && strides.size() == 4) {
            std::size_t dst = 0;
            for (std::int64_t a = 0; a < shape[0]; ++a)
                for (std::int64_t b = 0; b < shape[1]; ++b)
                    for (std::int64_t c = 0; c < shape[2]; ++c)
                        for (std::int64_t d = 0; d < shape[3]; ++d)
                            values[dst++] = in[a * strides[0] + b * strides[1] + c * strides[2] + d * strides[3]];
        } else {
            throw StateError(StateErrorCase::unsupportedStateLayout, name);
        }
    });
    return values;
}

void PocketTtsStateEngine::resetToZero() {
    const std::vector<std::uint16_t> zeros(static_cast<std::size_t>(bufferValues), 0);
    for (int i = 0; i < layers_; ++i) {
        writeStateBuffer(zeros, layerName("k_cache", i));
        writeStateBuffer(zeros, layerName("v_cache", i));
    }
    std::lock_guard lock(mutex_);
    position_ = 0;
}

void PocketTtsStateEngine::reset(const Fp16Snapshot& snapshot) {
    if (static_cast<int>(snapshot.kBuffers.size()) < layers_ || static_cast<int>(snapshot.vBuffers.size()) < layers_)
        throw PocketTTSError::processingFailed("PocketTTS state snapshot holds " + std::to_string(snapshot.kBuffers.size()) +
                                               " layers, the engine has " + std::to_string(layers_));
    if (snapshot.position < 0 || snapshot.position > PocketTtsConstants::kvCacheMaxLen)
        throw PocketTTSError::processingFailed("PocketTTS state snapshot position is outside the cache capacity of 512");
    for (int i = 0; i < layers_; ++i) {
        writeStateBuffer(snapshot.kBuffers[static_cast<std::size_t>(i)], layerName("k_cache", i));
        writeStateBuffer(snapshot.vBuffers[static_cast<std::size_t>(i)], layerName("v_cache", i));
    }
    std::lock_guard lock(mutex_);
    position_ = snapshot.position;
}

PocketTtsStateEngine::Fp16Snapshot PocketTtsStateEngine::captureSnapshot() {
    Fp16Snapshot s;
    for (int i = 0; i < layers_; ++i) {
        s.kBuffers.push_back(readStateBuffer(layerName("k_cache", i)));
        s.vBuffers.push_back(readStateBuffer(layerName("v_cache", i)));
    }
    s.position = position();
    return s;
}

namespace {
void checkCapacity(float position, int rows) {
    if (static_cast<double>(position) + rows > PocketTtsConstants::kvCacheMaxLen)
        throw PocketTTSError::processingFailed("PocketTTS KV cache full: " + std::to_string(static_cast<long long>(position)) +
                                               " of 512 rows in use, " + std::to_string(rows) + " more do not fit");
}
}  // namespace

void PocketTtsStateEngine::prefill(const std::vector<float>& flat, int tokenCount) {
    if (tokenCount < 1) return;
    constexpr int maxTokens = PocketTtsConstants::condPrefillMaxTokens;
    for (int a = 0; a < tokenCount;) {
        const int n = std::min(tokenCount - a, maxTokens);
        const float pos = position();
        checkCapacity(pos, n);
        std::map<std::string, platform::ml::FeatureValue> features;
        features["conditioning"] = floats({1, maxTokens, 1024}, flat, static_cast<std::size_t>(a) * 1024,
                                          static_cast<std::size_t>(n) * 1024);
        features["valid_len"] = scalar(static_cast<float>(n));
        features["position"] = scalar(pos);
        const auto result = models_.prefill->prediction(platform::ml::DictionaryFeatureProvider(std::move(features)), stateFor(true));
        auto next = result.multiArray("new_position");
        std::lock_guard lock(mutex_);
        position_ = next && next->count() > 0 ? static_cast<float>((*next)[0]) : position_ + static_cast<float>(n);
        a += n;
    }
}

PocketTtsStateEngine::Frame PocketTtsStateEngine::generateFrame(const std::vector<float>& sequence,
                                                                const std::vector<float>& noise) {
    const float pos = position();
    checkCapacity(pos, 1);
    std::map<std::string, platform::ml::FeatureValue> features;
    features["sequence"] = floats({1, 1, 32}, sequence, 0, 32);
    features["latent_init"] = floats({1, 32}, noise, 0, 32);
    features["position"] = scalar(pos);
    const auto result = models_.generate->prediction(platform::ml::DictionaryFeatureProvider(std::move(features)), stateFor(false));
    auto latent = result.multiArray("latent_final");
    if (!latent) throw StateError(StateErrorCase::missingOutput, "latent_final");
    auto eos = result.multiArray("is_eos");
    if (!eos) throw StateError(StateErrorCase::missingOutput, "is_eos");
    if (latent->count() < 32 || eos->count() < 1)
        throw PocketTTSError::processingFailed("PocketTTS state model returned fewer than 32 latent values");
    {
        std::lock_guard lock(mutex_);
        position_ += 1;
    }
    Frame frame;
    frame.latent.resize(32);
    for (int i = 0; i < 32; ++i) frame.latent[static_cast<std::size_t>(i)] = static_cast<float>((*latent)[i]);
    frame.eosLogit = static_cast<float>((*eos)[0]);
    return frame;
}

PocketTtsStateEngine::Fp16Snapshot PocketTtsStateEngine::fp16Snapshot(const PocketTtsVoiceCacheSnapshot& snapshot, int layers) {
    if (static_cast<int>(snapshot.layers.size()) != layers)
        throw PocketTTSError::processingFailed("voice snapshot layer count " + std::to_string(snapshot.layers.size()) +
                                               " != model layer count " + std::to_string(layers));
    const std::int64_t s = snapshot.cacheSeqLen;
    if (s > 512)
        throw PocketTTSError::processingFailed("voice snapshot seqLen " + std::to_string(s) + " exceeds capacity 512");
    Fp16Snapshot out;
    const auto half = static_cast<std::size_t>(s) * 1024;
    for (int i = 0; i < layers; ++i) {
        const auto& cache = snapshot.layers[static_cast<std::size_t>(i)].cache;
        if (cache.size() != 2 * half)
            throw PocketTTSError::processingFailed("voice snapshot layer " + std::to_string(i) + " has " +
                                                   std::to_string(cache.size()) + " floats, expected " +
                                                   std::to_string(2 * half));
        std::vector<std::uint16_t> k(static_cast<std::size_t>(bufferValues), 0), v(static_cast<std::size_t>(bufferValues), 0);
        for (std::size_t j = 0; j < half; ++j) {
            k[j] = platform::ml::floatToHalf(cache[j]);
            v[j] = platform::ml::floatToHalf(cache[half + j]);
        }
        out.kBuffers.push_back(std::move(k));
        out.vBuffers.push_back(std::move(v));
    }
    const auto offset = snapshot.layers.empty() ? 0 : snapshot.layers[0].offset;
    if (offset < 0 || offset > s)
        throw PocketTTSError::processingFailed("voice snapshot offset " + std::to_string(offset) + " is outside 0..." +
                                               std::to_string(s));
    out.position = static_cast<float>(offset);
    return out;
}

}  // namespace ostrel
