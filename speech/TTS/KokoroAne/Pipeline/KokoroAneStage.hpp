#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ml {
class Model;
}

namespace ostrel {

// The seven models of the synthesis chain, in chain order.
enum class KokoroAneStage { albert, postAlbert, alignment, prosody, noise, vocoder, tail };

namespace kokoro_ane_stage {
inline constexpr std::array<KokoroAneStage, 7> allCases{KokoroAneStage::albert,  KokoroAneStage::postAlbert,
                                                        KokoroAneStage::alignment, KokoroAneStage::prosody,
                                                        KokoroAneStage::noise,   KokoroAneStage::vocoder,
                                                        KokoroAneStage::tail};
std::string rawValue(KokoroAneStage s);
std::optional<KokoroAneStage> fromRawValue(std::string_view raw);
// The compiled model folder, for example "KokoroAlbert.mlmodelc".
std::string bundleName(KokoroAneStage s);
}  // namespace kokoro_ane_stage

// Milliseconds each stage's prediction took.
struct KokoroAneStageTimings {
    double albert = 0, postAlbert = 0, alignment = 0, prosody = 0, noise = 0, vocoder = 0, tail = 0;
    double totalMs() const { return albert + postAlbert + alignment + prosody + noise + vocoder + tail; }
    double& field(KokoroAneStage s);
    bool operator==(const KokoroAneStageTimings&) const = default;
};

struct KokoroAneSynthesisResult {
    std::vector<float> samples;
    int sampleRate = 24000;
    int encoderTokens = 0;
    int acousticFrames = 0;
    KokoroAneStageTimings timings;
    std::vector<std::int32_t> inputIds;
    std::vector<std::int32_t> predictedDurations;

    double durationSeconds() const { return static_cast<double>(samples.size()) / sampleRate; }
};

// Where the chain finds each stage's loaded model (the model store, or a test's table).
class KokoroAneStageModels {
public:
    virtual ~KokoroAneStageModels() = default;
    // The stage's model; throws KokoroAneError::modelNotLoaded with its bundle name.
    virtual std::shared_ptr<platform::ml::Model> model(KokoroAneStage stage) const = 0;
};

}  // namespace ostrel
