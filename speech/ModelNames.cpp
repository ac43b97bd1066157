#include "speech/ModelNames.hpp"

namespace ostrel {

std::string toString(ParakeetEncoderPrecision p) {
    switch (p) {
        case ParakeetEncoderPrecision::int8: return "int8";
        case ParakeetEncoderPrecision::int8V2: return "int8-v2";
        case ParakeetEncoderPrecision::int4: return "int4";
    }
    return "int8";
}

std::optional<ParakeetEncoderPrecision> parakeetEncoderPrecisionFromString(const std::string& s) {
    for (auto p : allParakeetEncoderPrecisions())
        if (toString(p) == s) return p;
    return std::nullopt;
}

const std::vector<ParakeetEncoderPrecision>& allParakeetEncoderPrecisions() {
    static const std::vector<ParakeetEncoderPrecision> all{ParakeetEncoderPrecision::int8,
                                                           ParakeetEncoderPrecision::int8V2,
                                                           ParakeetEncoderPrecision::int4};
    return all;
}

std::string encoderFileName(ParakeetEncoderPrecision p) {
    switch (p) {
        case ParakeetEncoderPrecision::int8: return "Encoder.mlmodelc";
        case ParakeetEncoderPrecision::int8V2: return "Encoder_v2.mlmodelc";
        case ParakeetEncoderPrecision::int4: return "EncoderInt4.mlmodelc";
    }
    return "Encoder.mlmodelc";
}

namespace ModelNames {

namespace ASR {
std::string vocabulary(Repo) { return vocabularyFile; }
const NameSet& requiredModels() {
    static const NameSet s{preprocessorFile, encoderFile, decoderFile, jointFile};
    return s;
}
const NameSet& requiredModelsFused() {
    static const NameSet s{preprocessorFile, decoderFile, jointFile};
    return s;
}
NameSet requiredModelsV3(ParakeetEncoderPrecision precision) {
    return {preprocessorFile, encoderFileName(precision), decoderFile, jointV3File};
}
}  // namespace ASR

namespace TDTJa {
const NameSet& requiredModels() {
    static const NameSet s{preprocessorFile, encoderFile, decoderFile, jointFile};
    return s;
}
}  // namespace TDTJa

namespace CTC {
const NameSet& requiredModels() {
    static const NameSet s{melSpectrogramPath, audioEncoderPath};
    return s;
}
}  // namespace CTC

namespace ParakeetEOU {
const NameSet& requiredModels() {
    static const NameSet s{encoderFile, decoderFile, jointFile, vocab};
    return s;
}
}  // namespace ParakeetEOU

namespace NemotronStreaming {
const NameSet& requiredModels() {
    static const NameSet s{preprocessorFile, encoderInt8File, decoderFile, jointFile, decoderJointFile, tokenizer, metadata};
    return s;
}
}  // namespace NemotronStreaming

namespace ParakeetUnified {
std::string streamingEncoderFile(UnifiedEncoderPrecision precision, const std::string& contextSuffix) {
    return "parakeet_unified_encoder_streaming_" + contextSuffix +
           (precision == UnifiedEncoderPrecision::int8 ? "_int8.mlmodelc" : ".mlmodelc");
}
std::string offlineEncoderFile(UnifiedEncoderPrecision precision) {
    return precision == UnifiedEncoderPrecision::int8 ? offlineEncoderInt8File : offlineEncoderFp16File;
}
NameSet requiredModels(const std::optional<std::string>& variant) {
    NameSet s{decoderFile, jointDecisionFile, vocab, metadata};
    if (variant && variant->rfind("offline", 0) == 0) {
        const bool fp16 = variant->size() >= 4 && variant->compare(variant->size() - 4, 4, "fp16") == 0;
        s.insert(fp16 ? offlineEncoderFp16File : offlineEncoderInt8File);
    }
    return s;
}
}  // namespace ParakeetUnified

namespace Canary {
NameSet requiredModels(CanaryPrecision precision) {
    switch (precision) {
        case CanaryPrecision::int4:
            return {preprocessorFile, projectionFile, encoderInt4 + ".mlmodelc", decoderInt4 + ".mlmodelc", vocabularyFile};
        case CanaryPrecision::fp16:
            return {preprocessorFile, projectionFile, encoder + ".mlmodelc", decoder + ".mlmodelc", vocabularyFile};
        case CanaryPrecision::int8:
            return {preprocessorFile, projectionFile, encoderInt8 + ".mlmodelc", decoderInt8 + ".mlmodelc", vocabularyFile};
    }
    return {};
}
}  // namespace Canary

namespace CohereTranscribe {
const NameSet& requiredModels() {
    static const NameSet s{encoderCompiledFile, decoderCacheExternalV2CompiledFile, vocab};
    return s;
}
const NameSet& requiredModelsLegacy() {
    static const NameSet s{encoderCompiledFile, decoderCacheExternalCompiledFile, vocab};
    return s;
}
}  // namespace CohereTranscribe

namespace ParaformerZh {
const NameSet& requiredModels() {
    static const NameSet s{preprocessorFile, encoderFile, encoderInt8File, cifAlphasFile, decoderFile, decoderInt8File};
    return s;
}
}  // namespace ParaformerZh

namespace SenseVoice {
const NameSet& requiredModels() {
    static const NameSet s{preprocessorFile, encoderFile};
    return s;
}
NameSet requiredModels(const std::optional<std::string>& precision) {
    if (precision && *precision == "int8") return {preprocessorFile, encoderInt8File};
    if (precision && *precision == "fp32") return {preprocessorFile, encoderFp32File};
    return {preprocessorFile, encoderFile};
}
}  // namespace SenseVoice

namespace VAD {
const NameSet& requiredModels() {
    static const NameSet s{sileroVadFile};
    return s;
}
}  // namespace VAD

namespace FsmnVad {
const NameSet& requiredModels() {
    static const NameSet s{preprocessorFile, scorerFile};
    return s;
}
}  // namespace FsmnVad

namespace Diarizer {
const NameSet& requiredModels() {
    static const NameSet s{segmentationFile, embeddingFile};
    return s;
}
}  // namespace Diarizer

namespace OfflineDiarizer {
const NameSet& requiredModels() {
    static const NameSet s{segmentationFile, fbankFile, embeddingFile, pldaRhoFile, pldaParameters};
    return s;
}
}  // namespace OfflineDiarizer

namespace CampPlus {
const NameSet& requiredModels() {
    static const NameSet s{preprocessorFile, modelFile};
    return s;
}
}  // namespace CampPlus

namespace Sortformer {

namespace {
struct VariantRow {
    Variant variant;
    const char* name;
    std::int64_t chunkLen, chunkRightContext, fifoLen, spkcacheUpdatePeriod;
};
const std::vector<VariantRow>& rows() {
    static const std::vector<VariantRow> r{
        {Variant::fastV2, "Sortformer_v2", 6, 7, 40, 31},
        {Variant::fastV2_1, "Sortformer_v2.1", 6, 7, 40, 31},
        {Variant::balancedV2, "SortformerNvidiaLow_v2", 6, 7, 188, 144},
        {Variant::balancedV2_1, "SortformerNvidiaLow_v2.1", 6, 7, 188, 144},
        {Variant::highContextV2, "SortformerNvidiaHigh_v2", 340, 40, 40, 340},
        {Variant::highContextV2_1, "SortformerNvidiaHigh_v2.1", 340, 40, 40, 340},
        {Variant::efficientV2_1, "SortformerEfficient_v2.1", 25, 7, 40, 31},
    };
    return r;
}
const VariantRow& row(Variant v) { return rows()[static_cast<std::size_t>(v)]; }
}  // namespace

std::string toString(ModelPrecision p) { return p == ModelPrecision::fp16 ? "fp16" : "palettized"; }
std::optional<ModelPrecision> modelPrecisionFromString(const std::string& s) {
    if (s == "fp16") return ModelPrecision::fp16;
    if (s == "palettized") return ModelPrecision::palettized;
    return std::nullopt;
}
std::string subdirectory(ModelPrecision p) { return p == ModelPrecision::fp16 ? "v3/fp16" : "v3/palettized"; }
const std::vector<Variant>& allVariants() {
    static const std::vector<Variant> v = [] {
        std::vector<Variant> out;
        for (const auto& r : rows()) out.push_back(r.variant);
        return out;
    }();
    return v;
}
std::string name(Variant v) { return row(v).name; }
std::string fileName(Variant v, ModelPrecision precision) { return subdirectory(precision) + "/" + name(v) + ".mlmodelc"; }

SortformerConfig defaultConfiguration(Variant v) {
    SortformerConfig c;
    c.modelVariant = v;
    c.precision = ModelPrecision::fp16;
    c.chunkLen = row(v).chunkLen;
    c.chunkRightContext = row(v).chunkRightContext;
    c.fifoLen = row(v).fifoLen;
    c.spkcacheUpdatePeriod = row(v).spkcacheUpdatePeriod;
    return c;  // every other field keeps the shared default
}

bool isCompatible(Variant v, const SortformerConfig& config) {
    const auto& r = row(v);
    return (config.chunkLen + config.chunkLeftContext + config.chunkRightContext) * config.subsamplingFactor ==
               (r.chunkLen + 1 + r.chunkRightContext) * 8 &&
           config.fifoLen == r.fifoLen && config.spkcacheLen == 188;
}

std::string bundle(Variant v) { return fileName(v); }
std::string bundle(Variant v, ModelPrecision precision) { return fileName(v, precision); }
std::optional<std::string> bundle(const SortformerConfig& config) {
    if (!config.modelVariant) return std::nullopt;
    return fileName(*config.modelVariant, config.precision);
}
std::string offlineBundle(ModelPrecision precision) { return subdirectory(precision) + "/" + offlineModelName + ".mlmodelc"; }
const NameSet& requiredModels() {
    static const NameSet s = [] {
        NameSet out;
        for (auto v : allVariants()) out.insert(fileName(v));
        return out;
    }();
    return s;
}
}  // namespace Sortformer

namespace LSEEND {
const std::vector<Variant>& allVariants() {
    static const std::vector<Variant> v{Variant::ami, Variant::callhome, Variant::dihard2, Variant::dihard3};
    return v;
}
const std::vector<StepSize>& allStepSizes() {
    static const std::vector<StepSize> s{StepSize::step100ms, StepSize::step200ms, StepSize::step300ms,
                                         StepSize::step400ms, StepSize::step500ms};
    return s;
}
std::optional<StepSize> stepSizeFromRaw(int raw) {
    if (raw < 1 || raw > 5) return std::nullopt;
    return static_cast<StepSize>(raw);
}
std::string description(StepSize s) { return std::to_string(static_cast<int>(s) * 100) + "ms"; }
std::string name(Variant v) {
    switch (v) {
        case Variant::ami: return "ls_eend_ami";
        case Variant::callhome: return "ls_eend_ch";
        case Variant::dihard2: return "ls_eend_dih2";
        case Variant::dihard3: return "ls_eend_dih3";
    }
    return "ls_eend_dih3";
}
Repo repo(Variant v) {
    switch (v) {
        case Variant::ami: return Repo::lseendAmi;
        case Variant::callhome: return Repo::lseendCallHome;
        case Variant::dihard2: return Repo::lseendDihard2;
        case Variant::dihard3: return Repo::lseendDihard3;
    }
    return Repo::lseendDihard3;
}
std::string name(Variant v, StepSize step) { return name(v) + "_" + description(step); }
std::string fileName(Variant v, StepSize step) { return description(step) + "/" + name(v, step) + ".mlmodelc"; }
std::vector<std::string> bundle(Variant v, StepSize step) { return {fileName(v, step)}; }
std::vector<std::string> defaultBundle() { return bundle(defaultVariant, defaultStep); }
const NameSet& requiredModels() {
    static const NameSet s = [] {
        NameSet out;
        for (auto v : allVariants())
            for (auto step : allStepSizes()) out.insert(fileName(v, step));
        return out;
    }();
    return s;
}
}  // namespace LSEEND

NameSet getRequiredModelNames(Repo r, const std::optional<std::string>& variant) {
    switch (r) {
        case Repo::vad: return VAD::requiredModels();
        case Repo::parakeetV3: {
            const auto p = variant ? parakeetEncoderPrecisionFromString(*variant) : std::nullopt;
            return ASR::requiredModelsV3(p.value_or(ParakeetEncoderPrecision::int8));
        }
        case Repo::parakeetV2: return ASR::requiredModels();
        case Repo::parakeetCtc110m:
        case Repo::parakeetCtc06b: return CTC::requiredModels();
        case Repo::senseVoiceSmall: return SenseVoice::requiredModels(variant);
        case Repo::campPlus: return CampPlus::requiredModels();
        case Repo::fsmnVad: return FsmnVad::requiredModels();
        case Repo::paraformerLargeZh: return ParaformerZh::requiredModels();
        case Repo::parakeetJa: return TDTJa::requiredModels();
        case Repo::parakeetEou160:
        case Repo::parakeetEou320:
        case Repo::parakeetEou1280: return ParakeetEOU::requiredModels();
        case Repo::nemotronStreaming2240:
        case Repo::nemotronStreaming1120:
        case Repo::nemotronStreaming560: return NemotronStreaming::requiredModels();
        case Repo::parakeetUnified: return ParakeetUnified::requiredModels(variant);
        case Repo::nemotronMultilingual:
            return {"preprocessor.mlmodelc", "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
                    "decoder_joint.mlmodelc", "decoder_joint_noencproj.mlmodelc", "joint_noencproj_batched.mlmodelc"};
        case Repo::diarizer:
            return variant && *variant == "offline" ? OfflineDiarizer::requiredModels() : Diarizer::requiredModels();
        case Repo::kokoro: return G2P::requiredModels();
        case Repo::kokoroAne: return KokoroAne::requiredModels();
        case Repo::kokoroAneZh: return KokoroAne::requiredModelsZh();
        case Repo::kokoroAneJa: return KokoroAne::requiredModelsJa();
        case Repo::sortformer: return variant ? NameSet{*variant} : Sortformer::requiredModels();
        case Repo::lseendAmi:
        case Repo::lseendCallHome:
        case Repo::lseendDihard2:
        case Repo::lseendDihard3: return variant ? NameSet{*variant + ".mlmodelc"} : LSEEND::requiredModels();
        case Repo::pocketTts: return PocketTTS::requiredModels();
        case Repo::multilingualG2p: return MultilingualG2P::requiredModels();
        case Repo::parakeetTdtCtc110m: return ASR::requiredModelsFused();
        case Repo::cohereTranscribeCoreml: return CohereTranscribe::requiredModels();
        case Repo::canary1bV2: {
            const auto p = variant ? canaryPrecisionFromString(*variant) : std::nullopt;
            return Canary::requiredModels(p.value_or(CanaryPrecision::int4));
        }
        case Repo::styletts2:
            if (!variant) return StyleTTS2::requiredModels();
            if (*variant == "all") return StyleTTS2::allModels();
            if (*variant == "t64") return StyleTTS2::bucketModels(64);
            if (*variant == "t128") return StyleTTS2::bucketModels(128);
            if (*variant == "t256") return StyleTTS2::bucketModels(256);
            return StyleTTS2::requiredModels();
        case Repo::supertonic3: return Supertonic3::requiredFiles(variant);
        case Repo::neuTts: return NeuTts::requiredModels();
        case Repo::luxtts: return LuxTts::requiredFiles(variant);
        case Repo::kestrilMicro:
        case Repo::kestrilNano: return Kestril::requiredModels();
    }
    return VAD::requiredModels();
}

}  // namespace ModelNames
}  // namespace ostrel
