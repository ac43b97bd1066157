#include "speech/Diarizer/LS-EEND/LSEENDMetadata.hpp"

#include <cctype>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "speech/Shared/ANEMemoryUtils.hpp"

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace ostrel {

namespace {

// chunk_size -> chunkSize; keys without underscores stay as they are.
std::string camelCase(const std::string& key) {
    if (key.find('_') == std::string::npos) return key;
    std::string out;
    bool first = true;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('_', start);
        if (end == std::string::npos) end = key.size();
        std::string word = key.substr(start, end - start);
        if (!word.empty()) {
            if (first) {
                out += word;
                first = false;
            } else {
                for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
                out += word;
            }
        }
        start = end + 1;
    }
    return out;
}

const char* kNames[16] = {"chunkSize", "frameDurationSeconds", "maxSpeakers", "sampleRate", "maxNspks", "hopLength",
                          "winLength", "nMels", "contextSize", "subsampling", "convDelay", "nUnits", "nHeads",
                          "encNLayers", "decNLayers", "convKernelSize"};

std::int64_t integer(const nlohmann::json& v, const std::string& name) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    throw LSEENDMetadataDecodingError("LS-EEND metadata: \"" + name + "\" is not an integer");
}

std::shared_ptr<MultiArray> zeros(const std::vector<std::int64_t>& shape) {
    return ANEMemoryUtils::createAlignedArray(shape, MultiArrayDataType::float32, true);
}

}  // namespace

std::int64_t LSEENDMetadata::nFFT() const {
    std::int64_t n = 1;
    while (n < winLength) n <<= 1;
    return n;
}

LSEENDMetadata LSEENDMetadata::fromJSON(const std::string& text) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw LSEENDMetadataDecodingError(std::string("LS-EEND metadata is not JSON: ") + e.what());
    }
    if (!j.is_object()) throw LSEENDMetadataDecodingError("LS-EEND metadata is not a JSON object");
    std::map<std::string, nlohmann::json> byName;
    for (auto it = j.begin(); it != j.end(); ++it) byName[camelCase(it.key())] = it.value();
    auto value = [&](const char* name) -> const nlohmann::json& {
        auto it = byName.find(name);
        if (it == byName.end()) throw LSEENDMetadataDecodingError(std::string("LS-EEND metadata: missing \"") + name + "\"");
        return it->second;
    };
    LSEENDMetadata m;
    std::int64_t* ints[16] = {&m.chunkSize, nullptr,   &m.maxSpeakers, &m.sampleRate,  &m.maxNspks,   &m.hopLength,
                              &m.winLength, &m.nMels,  &m.contextSize, &m.subsampling, &m.convDelay,  &m.nUnits,
                              &m.nHeads,    &m.encNLayers, &m.decNLayers, &m.convKernelSize};
    for (int i = 0; i < 16; ++i) {
        const auto& v = value(kNames[i]);
        if (i == 1) {
            if (!v.is_number()) throw LSEENDMetadataDecodingError("LS-EEND metadata: \"frameDurationSeconds\" is not a number");
            m.frameDurationSeconds = v.get<float>();
        } else {
            *ints[i] = integer(v, kNames[i]);
        }
    }
    // Shapes must exist for the state, the features and the mask.
    if (m.nHeads < 1 || m.chunkSize < 1 || m.subsampling < 1 || m.hopLength < 1 || m.winLength < 1 || m.nMels < 1 ||
        m.sampleRate < 1 || m.maxSpeakers < 0 || m.maxNspks < 0 || m.contextSize < 0 || m.convDelay < 0 ||
        m.nUnits < 0 || m.encNLayers < 0 || m.decNLayers < 0 || m.convKernelSize < 0 ||
        !(m.frameDurationSeconds > 0) || m.melFrames() < 1)
        throw LSEENDMetadataDecodingError("LS-EEND metadata describes no usable geometry");
    return m;
}

std::string LSEENDMetadata::toJSON() const {
    nlohmann::ordered_json j;
    const std::int64_t values[16] = {chunkSize, 0,     maxSpeakers, sampleRate,  maxNspks,   hopLength,
                                     winLength, nMels, contextSize, subsampling, convDelay,  nUnits,
                                     nHeads,    encNLayers, decNLayers, convKernelSize};
    for (int i = 0; i < 16; ++i) {
        if (i == 1) j[kNames[i]] = frameDurationSeconds;
        else j[kNames[i]] = values[i];
    }
    return j.dump();
}

LSEENDState::LSEENDState(std::shared_ptr<MultiArray> a, std::shared_ptr<MultiArray> b, std::shared_ptr<MultiArray> c,
                         std::shared_ptr<MultiArray> d, std::shared_ptr<MultiArray> e, std::shared_ptr<MultiArray> f)
    : encRetKv(std::move(a)), encRetScale(std::move(b)), encConvCache(std::move(c)), cnnWindow(std::move(d)),
      decRetKv(std::move(e)), decRetScale(std::move(f)) {}

LSEENDState LSEENDState::make(const LSEENDMetadata& m) {
    const std::int64_t hd = m.headDim();
    LSEENDState s(zeros({m.encNLayers, 1, m.nHeads, hd, hd}), zeros({m.encNLayers, 1}),
                  zeros({m.encNLayers, 1, m.convKernelSize, m.nUnits}), zeros({1, m.nUnits, 2 * m.convDelay}),
                  zeros({m.decNLayers, m.maxNspks, m.nHeads, hd, hd}), zeros({m.decNLayers, 1}));
    s.reset();
    return s;
}

void LSEENDState::reset() {
    for (auto* a : {&encRetKv, &encRetScale, &encConvCache, &cnnWindow, &decRetKv, &decRetScale})
        if (*a) (*a)->fill(0.0);
}

LSEENDState LSEENDState::copy() const {
    auto dup = [](const std::shared_ptr<MultiArray>& a) -> std::shared_ptr<MultiArray> {
        if (!a) return nullptr;
        auto b = ANEMemoryUtils::createAlignedArray(a->shape(), a->dataType(), false);
        ANEMemoryUtils::strideAwareCopy(*a, *b);
        return b;
    };
    return LSEENDState(dup(encRetKv), dup(encRetScale), dup(encConvCache), dup(cnnWindow), dup(decRetKv), dup(decRetScale));
}

void LSEENDState::copy(LSEENDState& to) const {
    const std::shared_ptr<MultiArray>* from[6] = {&encRetKv, &encRetScale, &encConvCache, &cnnWindow, &decRetKv, &decRetScale};
    std::shared_ptr<MultiArray>* into[6] = {&to.encRetKv, &to.encRetScale, &to.encConvCache, &to.cnnWindow, &to.decRetKv,
                                            &to.decRetScale};
    for (int i = 0; i < 6; ++i)
        if (*from[i] && *into[i]) ANEMemoryUtils::strideAwareCopy(**from[i], **into[i]);
}

}  // namespace ostrel
