#include "speech/TTS/PocketTTS/PocketTtsModelStore.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/ml/Model.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConstantsLoader.hpp"
#include "speech/TTS/PocketTTS/PocketTtsResourceDownloader.hpp"

namespace ostrel {

namespace fs = std::filesystem;
using platform::ml::Model;
using platform::ml::ModelConfiguration;

namespace {
std::string seconds(std::chrono::steady_clock::time_point start) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2fs", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return buf;
}
ModelConfiguration config(ComputeUnits units, std::optional<std::string> function = std::nullopt) {
    ModelConfiguration c;
    c.computeUnits = units;
    c.functionName = std::move(function);
    return c;
}
}  // namespace

PocketTtsModelStore::PocketTtsModelStore(PocketTtsLanguage language, std::optional<fs::path> directory,
                                         PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                         PocketTtsComputeUnits computeUnits)
    : logger_("com.ostrel.tts", "PocketTtsModelStore"),
      directory_(std::move(directory)),
      language_(language),
      precision_(precision),
      placement_(placement),
      computeUnits_(computeUnits) {}

bool PocketTtsModelStore::isLoaded() const {
    std::lock_guard lock(mutex_);
    return condStepModel_ || stateModelsStore_;
}

void PocketTtsModelStore::loadIfNeeded() {
    std::lock_guard loading(loadMutex_);
    if (isLoaded()) return;
    const fs::path root = PocketTtsResourceDownloader::ensureModels(language_, directory_, precision_, placement_);
    {
        std::lock_guard lock(mutex_);
        languageRootDirectory_ = root;
    }
    const std::string raw = pocket_tts_language::rawValue(language_);
    logger_.info("Loading PocketTTS CoreML models (language=" + raw + ", precision=" + toString(precision_) + ")...");
    // Everything is loaded into locals first: the store becomes loaded only when every part succeeded.
    const int layers = pocket_tts_language::transformerLayers(language_);
    if (placement_ == PocketTtsModelPlacement::aneState) {
        const auto start = std::chrono::steady_clock::now();
        const ComputeUnits units = computeUnits_.flowLM.value_or(ComputeUnits::cpuAndNeuralEngine);
        PocketTtsStateModels models{Model::load(root / "pocket_state.mlmodelc", config(units, "prefill")),
                                    Model::load(root / "pocket_state.mlmodelc", config(units, "generate"))};
        logger_.info("Loaded pocket_state.mlmodelc (functions: prefill, generate; computeUnits=" + pocketTtsLabel(units) + ")");
        const ComputeUnits mimiUnits = computeUnits_.mimiDecoder.value_or(ComputeUnits::cpuOnly);
        auto mimi = Model::load(root / "mimi_decoder.mlmodelc", config(mimiUnits));
        auto mimiKeys = PocketTtsMimiKeys::discover(*mimi);
        logger_.info("Loaded mimi_decoder.mlmodelc (computeUnits=" + pocketTtsLabel(mimiUnits) + ")");
        logger_.info("PocketTTS state-pipeline models loaded in " + seconds(start));
        auto constants = std::make_shared<const PocketTtsConstantsBundle>(PocketTtsConstantsLoader::load(root));
        logger_.info("PocketTTS constants loaded");
        std::lock_guard lock(mutex_);
        mimiDecoderModel_ = mimi;
        mimiDecoderKeysCache_ = std::move(mimiKeys);
        constantsBundle_ = std::move(constants);
        stateModelsStore_ = std::move(models);
        return;
    }
    const auto units = computeUnits_.resolved(placement_);
    const bool ane = placement_ == PocketTtsModelPlacement::ane;
    const std::string condFile = ane ? "cond_prefill_ane.mlmodelc" : "cond_prefill.mlmodelc";
    const std::string flowFile = ane ? "flowlm_step_ane.mlmodelc"
                                     : (precision_ == PocketTtsPrecision::int8 ? "flowlm_stepv2.mlmodelc" : "flowlm_step.mlmodelc");
    const auto start = std::chrono::steady_clock::now();
    auto loadOne = [&](const std::string& file, ComputeUnits u) {
        auto m = Model::load(root / file, config(u));
        logger_.info("Loaded " + file + " (computeUnits=" + pocketTtsLabel(m->configuration().computeUnits) + ")");
        return m;
    };
    auto cond = loadOne(condFile, units.conditioner);
    auto flowlm = loadOne(flowFile, units.flowLM);
    auto flowDecoder = loadOne("flow_decoder_fused.mlmodelc", units.flowDecoder);
    auto mimi = loadOne("mimi_decoder.mlmodelc", units.mimiDecoder);
    using Kind = PocketTtsLayerKeys::ModelKind;
    PocketTtsLayerKeys condKeys = ane ? PocketTtsLayerKeys::aneKeys(layers, Kind::conditioner)
                                      : PocketTtsLayerKeys::discover(*cond, Kind::conditioner, layers, "cond_prefill");
    PocketTtsLayerKeys flowKeys = ane ? PocketTtsLayerKeys::aneKeys(layers, Kind::flowLM)
                                      : PocketTtsLayerKeys::discover(*flowlm, Kind::flowLM, layers, "flowlm_step");
    auto mimiKeys = PocketTtsMimiKeys::discover(*mimi);
    logger_.info("All PocketTTS models loaded in " + seconds(start));
    auto constants = std::make_shared<const PocketTtsConstantsBundle>(PocketTtsConstantsLoader::load(root));
    logger_.info("PocketTTS constants loaded");
    std::lock_guard lock(mutex_);
    condPrefillModel_ = cond;
    flowlmStepModel_ = flowlm;
    flowDecoderModel_ = flowDecoder;
    mimiDecoderModel_ = mimi;
    condLayerKeys_ = condKeys;
    condPrefillLayerKeys_ = condKeys;
    flowlmLayerKeys_ = std::move(flowKeys);
    mimiDecoderKeysCache_ = std::move(mimiKeys);
    constantsBundle_ = std::move(constants);
    condStepModel_ = cond;
}

namespace {
template <class T>
T required(const T& value, const char* message) {
    if (!value) throw PocketTTSError::modelNotFound(message);
    return value;
}
}  // namespace

PocketTtsStateModels PocketTtsModelStore::stateModels() const {
    std::lock_guard lock(mutex_);
    if (!stateModelsStore_) throw PocketTTSError::modelNotFound("PocketTTS state models not loaded");
    return *stateModelsStore_;
}
PocketTtsModelStore::ModelPtr PocketTtsModelStore::condStep() const {
    std::lock_guard lock(mutex_);
    return required(condStepModel_, "PocketTTS cond_step model not loaded");
}
PocketTtsModelStore::ModelPtr PocketTtsModelStore::condPrefill() const {
    std::lock_guard lock(mutex_);
    return required(condPrefillModel_, "PocketTTS cond_prefill model not loaded");
}
bool PocketTtsModelStore::hasCondPrefill() const {
    std::lock_guard lock(mutex_);
    return condPrefillModel_ != nullptr;
}
std::optional<PocketTtsLayerKeys> PocketTtsModelStore::condPrefillStepLayerKeys() const {
    std::lock_guard lock(mutex_);
    return condPrefillLayerKeys_;
}
PocketTtsModelStore::ModelPtr PocketTtsModelStore::flowlmStep() const {
    std::lock_guard lock(mutex_);
    return required(flowlmStepModel_, "PocketTTS flowlm_step model not loaded");
}
PocketTtsModelStore::ModelPtr PocketTtsModelStore::flowDecoder() const {
    std::lock_guard lock(mutex_);
    return required(flowDecoderModel_, "PocketTTS flow_decoder model not loaded");
}
PocketTtsModelStore::ModelPtr PocketTtsModelStore::mimiDecoder() const {
    std::lock_guard lock(mutex_);
    return required(mimiDecoderModel_, "PocketTTS mimi_decoder model not loaded");
}
std::shared_ptr<const PocketTtsConstantsBundle> PocketTtsModelStore::constantsShared() const {
    std::lock_guard lock(mutex_);
    return required(constantsBundle_, "PocketTTS constants not loaded");
}
PocketTtsConstantsBundle PocketTtsModelStore::constants() const { return *constantsShared(); }
PocketTtsLayerKeys PocketTtsModelStore::condStepLayerKeys() const {
    std::lock_guard lock(mutex_);
    if (!condLayerKeys_) throw PocketTTSError::modelNotFound("PocketTTS cond_step layer keys not discovered");
    return *condLayerKeys_;
}
PocketTtsLayerKeys PocketTtsModelStore::flowLMStepLayerKeys() const {
    std::lock_guard lock(mutex_);
    if (!flowlmLayerKeys_) throw PocketTTSError::modelNotFound("PocketTTS flowlm_step layer keys not discovered");
    return *flowlmLayerKeys_;
}
PocketTtsMimiKeys PocketTtsModelStore::mimiDecoderKeys() const {
    std::lock_guard lock(mutex_);
    if (!mimiDecoderKeysCache_) throw PocketTTSError::modelNotFound("PocketTTS mimi_decoder keys not discovered");
    return *mimiDecoderKeysCache_;
}
fs::path PocketTtsModelStore::repoDir() const {
    std::lock_guard lock(mutex_);
    if (!languageRootDirectory_) throw PocketTTSError::modelNotFound("PocketTTS repository not loaded");
    return *languageRootDirectory_;
}
std::optional<fs::path> PocketTtsModelStore::languageRoot() const {
    std::lock_guard lock(mutex_);
    return languageRootDirectory_;
}

PocketTtsVoiceData PocketTtsModelStore::voiceData(const std::string& name) {
    std::optional<fs::path> root;
    {
        std::lock_guard lock(mutex_);
        if (auto it = voiceCache_.find(name); it != voiceCache_.end()) return it->second;
        root = languageRootDirectory_;
    }
    if (!root) throw PocketTTSError::modelNotFound("PocketTTS repository not loaded");
    auto voice = PocketTtsResourceDownloader::ensureVoice(name, language_, *root);
    std::lock_guard lock(mutex_);
    voiceCache_[name] = voice;
    return voice;
}

void PocketTtsModelStore::loadMimiEncoderIfNeeded() {
    std::lock_guard loading(encoderMutex_);
    {
        std::lock_guard lock(mutex_);
        if (mimiEncoderModel_) return;
    }
    const auto cfg = config(computeUnits_.mimiEncoder.value_or(ComputeUnits::cpuAndGPU));
    const std::string raw = pocket_tts_language::rawValue(language_);
    if (language_ != PocketTtsLanguage::english) {
        if (auto folder = PocketTtsResourceDownloader::ensurePackMimiEncoder(language_, directory_)) {
            logger_.info("Loading pack-local Mimi encoder (" + raw + ")...");
            const auto start = std::chrono::steady_clock::now();
            auto model = Model::load(*folder, cfg);
            std::lock_guard lock(mutex_);
            mimiEncoderModel_ = model;
            mimiEncoderIsPackLocal_ = true;
            logger_.info("Mimi encoder loaded in " + seconds(start));
            return;
        }
    }
    const auto folder = PocketTtsResourceDownloader::ensureMimiEncoder(directory_);
    logger_.info("Loading Mimi encoder for voice cloning...");
    const auto start = std::chrono::steady_clock::now();
    auto model = Model::load(folder, cfg);
    std::lock_guard lock(mutex_);
    mimiEncoderModel_ = model;
    mimiEncoderIsPackLocal_ = false;
    logger_.info("Mimi encoder loaded in " + seconds(start));
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::mimiEncoder() const {
    std::lock_guard lock(mutex_);
    return required(mimiEncoderModel_, "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
}

bool PocketTtsModelStore::mimiEncoderIsPackLocal() const {
    std::lock_guard lock(mutex_);
    return mimiEncoderIsPackLocal_;
}

bool PocketTtsModelStore::isMimiEncoderAvailable() const {
    const auto root = languageRoot();
    if (!root) return false;
    if (fs::exists(*root / "mimi_encoderv3.mlmodelc")) return true;
    return fs::exists(root->parent_path().parent_path() / "mimi_encoderv2.mlmodelc");
}

std::optional<std::vector<float>> PocketTtsModelStore::loadFloatBin(const fs::path& file, std::size_t expectedCount) const {
    std::string bytes;
    try {
        bytes = PocketTtsConstantsLoader::readFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (bytes.size() != expectedCount * 4) {
        logger_.warning("PocketTTS projection file " + file.filename().string() + " has " + std::to_string(bytes.size()) +
                        " bytes, " + "expected " + std::to_string(expectedCount * 4) + "; ignoring.");
        return std::nullopt;
    }
    return PocketTtsConstantsLoader::floatsFromBytes(bytes);
}

std::optional<PocketTtsVoiceCloner::SpeakerProjection> PocketTtsModelStore::loadSpeakerProjection() {
    std::optional<fs::path> root;
    {
        std::lock_guard lock(mutex_);
        if (speakerProjectionCache_) return speakerProjectionCache_;
        root = languageRootDirectory_;
    }
    if (!root) return std::nullopt;
    auto pinv = loadFloatBin(root->parent_path().parent_path() / "encoder_recover_pinv.bin", 32768);
    std::optional<std::vector<float>> target;
    if (pinv) target = loadFloatBin(*root / "constants_bin" / "speaker_proj_weight.bin", 32768);
    if (pinv && target) {
        std::lock_guard lock(mutex_);
        speakerProjectionCache_ = PocketTtsVoiceCloner::SpeakerProjection{std::move(*pinv), std::move(*target)};
        return speakerProjectionCache_;
    }
    const std::string raw = pocket_tts_language::rawValue(language_);
    if (language_ == PocketTtsLanguage::english) return std::nullopt;
    if (pocket_tts_language::transformerLayers(language_) == 6) {
        logger_.warning("PocketTTS live voice cloning for the " + raw + " (6-layer) pack " + "requires the pack-local " +
                        "mimi_encoderv3.mlmodelc" + ", which " +
                        "is unavailable — the shared-encoder fallback produces garbled/truncated " +
                        "output for this pack. Retry once the encoder can be downloaded, or use " +
                        "the 24-layer variant (" + raw + "_24l)");
    } else {
        logger_.warning("PocketTTS speaker projection assets missing for " + raw + " " +
                        "(need encoder_recover_pinv.bin at repo root and " +
                        "speaker_proj_weight.bin in constants_bin). Live " +
                        "voice cloning will not place the voice correctly until they are available");
    }
    return std::nullopt;
}

PocketTtsVoiceData PocketTtsModelStore::cloneWith(
    const std::function<PocketTtsVoiceData(const Model&, const std::optional<PocketTtsVoiceCloner::SpeakerProjection>&)>&
        clone) {
    const auto encoder = mimiEncoder();
    std::optional<PocketTtsVoiceCloner::SpeakerProjection> projection;
    if (!mimiEncoderIsPackLocal()) projection = loadSpeakerProjection();
    return clone(*encoder, projection);
}

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(const fs::path& recording) {
    return cloneWith([&](const Model& m, const auto& p) { return PocketTtsVoiceCloner::cloneVoice(recording, m, p); });
}

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(const std::vector<float>& samples) {
    return cloneWith([&](const Model& m, const auto& p) { return PocketTtsVoiceCloner::cloneVoice(samples, m, p); });
}

}  // namespace ostrel
