#include "speech/ModelNames.hpp"
#include "platform/Environment.hpp"

#include "speech/TTS/Kestril/KestrilConstants.hpp"

#include <cctype>
#include <cstdlib>

namespace ostrel::ModelNames {

namespace G2P {
const NameSet& requiredModels() {
    static const NameSet s{encoderFile, decoderFile, vocabularyFile};
    return s;
}
}  // namespace G2P

namespace MultilingualG2P {
const NameSet& requiredModels() {
    static const NameSet s{encoderFile, decoderFile};
    return s;
}
}  // namespace MultilingualG2P

namespace KokoroAne {
const NameSet& requiredCoreMLModels() {
    static const NameSet s{albert, postAlbert, alignment, prosody, noise, vocoder, tail};
    return s;
}
const NameSet& requiredModels() {
    static const NameSet s = [] {
        NameSet out = requiredCoreMLModels();
        out.insert({vocab, defaultVoiceFile});
        return out;
    }();
    return s;
}
const NameSet& requiredModelsZh() {
    static const NameSet s = [] {
        NameSet out = requiredCoreMLModels();
        out.insert({vocab, defaultVoiceFileZh, g2pwModelZh});
        return out;
    }();
    return s;
}
const NameSet& requiredModelsJa() {
    static const NameSet s = [] {
        NameSet out = requiredCoreMLModels();
        out.insert({vocab, defaultVoiceFileJa});
        return out;
    }();
    return s;
}
}  // namespace KokoroAne

namespace PocketTTS {
std::string flowlmStepFile(PocketTtsPrecision precision) {
    return precision == PocketTtsPrecision::fp16 ? flowlmStepFileName : flowlmStepV2File;
}
NameSet requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement) {
    switch (placement) {
        case PocketTtsModelPlacement::gpu:
            return {condPrefillFile, flowlmStepFile(precision), flowDecoderFusedFile, mimiDecoderFile, constantsBinDir};
        case PocketTtsModelPlacement::ane:
            return {condPrefillAneFile, flowlmStepAneFile, flowDecoderFusedFile, mimiDecoderFile, constantsBinDir};
        case PocketTtsModelPlacement::aneState:
            return {pocketStateFile, mimiDecoderFile, constantsBinDir};
    }
    return {};
}
NameSet requiredModels(PocketTtsPrecision precision) { return requiredModels(precision, PocketTtsModelPlacement::gpu); }
const NameSet& requiredModels() {
    static const NameSet s = requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    return s;
}
}  // namespace PocketTTS

namespace StyleTTS2 {
const NameSet& requiredModels() {
    static const NameSet s{textEncoderFile,       bertFile,          refEncoderFile, fusedDiffusionSamplerFile,
                           durationPredictorFile, fusedF0nHarSourceFile, decoderPreFile, decoderUpsampleFile};
    return s;
}
const NameSet& allModels() {
    static const NameSet s = [] {
        NameSet out = requiredModels();
        out.insert({bertT64File, bertT128File, bertT256File, fusedDiffusionSamplerT64File, fusedDiffusionSamplerT128File,
                    fusedDiffusionSamplerT256File});
        return out;
    }();
    return s;
}
NameSet bucketModels(int t) {
    switch (t) {
        case 64: return {bertT64File, fusedDiffusionSamplerT64File};
        case 128: return {bertT128File, fusedDiffusionSamplerT128File};
        case 256: return {bertT256File, fusedDiffusionSamplerT256File};
        default: return {};
    }
}
}  // namespace StyleTTS2

namespace Supertonic3 {
const NameSet& requiredModels() {
    static const NameSet s{textEncoderFile, durationPredictorFile, vectorEstimatorFileName, vocoderFile};
    return s;
}
const NameSet& requiredFiles() {
    static const NameSet s = [] {
        NameSet out = requiredModels();
        out.insert({configFile, unicodeIndexerFile});
        return out;
    }();
    return s;
}
const NameSet& sharedModelFiles() {
    static const NameSet s{textEncoderFile, durationPredictorFile, vocoderFile};
    return s;
}
const NameSet& companionFiles() {
    static const NameSet s{configFile, unicodeIndexerFile};
    return s;
}
std::string vectorEstimatorName(const std::optional<std::string>& precisionSuffix, std::optional<int> bucket) {
    std::string n = vectorEstimator;
    if (bucket) n += "_L" + std::to_string(*bucket);
    if (precisionSuffix) n += "_" + *precisionSuffix;
    return n;
}
std::string vectorEstimatorFile(const std::optional<std::string>& precisionSuffix, std::optional<int> bucket) {
    const std::string file = vectorEstimatorName(precisionSuffix, bucket) + ".mlmodelc";
    if (precisionSuffix || bucket) return variantsSubdir + "/" + file;
    return file;
}
NameSet requiredFiles(const std::optional<std::string>& veVariant) {
    NameSet s = sharedModelFiles();
    s.insert(companionFiles().begin(), companionFiles().end());
    if (veVariant && veVariant->rfind("dyn-", 0) == 0) {
        s.insert(vectorEstimatorFile(veVariant->substr(4), std::nullopt));
    } else if (veVariant && veVariant->rfind("ane-", 0) == 0) {
        for (int b : aneBuckets) s.insert(vectorEstimatorFile(veVariant->substr(4), b));
    } else {
        s.insert(vectorEstimatorFileName);
    }
    return s;
}
}  // namespace Supertonic3

namespace Kestril {
std::string synthesizerFile(int frames) { return "synthesizer_f" + std::to_string(frames) + ".mlmodelc"; }
const NameSet& requiredModels() {
    static const NameSet s = [] {
        NameSet out{encoderFile};
        for (int f : KestrilConstants::frameBuckets) out.insert(synthesizerFile(f));
        return out;
    }();
    return s;
}
}  // namespace Kestril

namespace LuxTts {
std::optional<std::string> variantOverride() {
    const std::optional<std::string> raw = platform::Environment::process().value("OSTREL_LUXTTS_VARIANT");
    if (!raw) return std::nullopt;
    std::string v = *raw;
    std::size_t b = 0, e = v.size();
    while (b < e && std::isspace(static_cast<unsigned char>(v[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(v[e - 1]))) --e;
    v = v.substr(b, e - b);
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == gpuVariant || v == aneVariant) return v;
    return std::nullopt;
}
std::string defaultVariant() { return variantOverride().value_or(gpuVariant); }
std::string textEncoderFile(const std::string& variant) { return variant + "/TextEncoder.mlmodelc"; }
std::string fmDecoderFile(const std::string& variant) { return variant + "/FmDecoder.mlmodelc"; }
NameSet requiredFiles(const std::optional<std::string>& variant) {
    const std::string v = variant ? *variant : defaultVariant();
    return {textEncoderFile(v), fmDecoderFile(v), vocoder282File, vocoder555File, tokensFile, configFile};
}
}  // namespace LuxTts

namespace NeuTts {
const NameSet& requiredModels() {
    static const NameSet s{prefillFile, decodeFile, codecFile};
    return s;
}
}  // namespace NeuTts

}  // namespace ostrel::ModelNames
