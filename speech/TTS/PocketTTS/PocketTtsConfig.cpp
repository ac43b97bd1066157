#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"

namespace ostrel {

namespace {
std::string describe(PocketTTSErrorCase c, const std::string& m) {
    switch (c) {
        case PocketTTSErrorCase::downloadFailed: return "Download failed: " + m;
        case PocketTTSErrorCase::corruptedModel: return "Model " + m + " is corrupted";
        case PocketTTSErrorCase::modelNotFound: return "Model " + m + " not found";
        case PocketTTSErrorCase::processingFailed: return "Processing failed: " + m;
    }
    return m;
}
}  // namespace

PocketTTSError::PocketTTSError(PocketTTSErrorCase c, std::string message)
    : CaseError(c, describe(c, message)), message_(std::move(message)) {}

namespace pocket_tts_language {
const std::vector<PocketTtsLanguage>& allCases() {
    static const std::vector<PocketTtsLanguage> all = {
        PocketTtsLanguage::english,    PocketTtsLanguage::french24L,     PocketTtsLanguage::german,
        PocketTtsLanguage::german24L,  PocketTtsLanguage::italian,       PocketTtsLanguage::italian24L,
        PocketTtsLanguage::portuguese, PocketTtsLanguage::portuguese24L, PocketTtsLanguage::spanish,
        PocketTtsLanguage::spanish24L};
    return all;
}

std::string rawValue(PocketTtsLanguage language) {
    switch (language) {
        case PocketTtsLanguage::english: return "english";
        case PocketTtsLanguage::french24L: return "french_24l";
        case PocketTtsLanguage::german: return "german";
        case PocketTtsLanguage::german24L: return "german_24l";
        case PocketTtsLanguage::italian: return "italian";
        case PocketTtsLanguage::italian24L: return "italian_24l";
        case PocketTtsLanguage::portuguese: return "portuguese";
        case PocketTtsLanguage::portuguese24L: return "portuguese_24l";
        case PocketTtsLanguage::spanish: return "spanish";
        case PocketTtsLanguage::spanish24L: return "spanish_24l";
    }
    return "english";
}

std::optional<PocketTtsLanguage> fromRawValue(const std::string& text) {
    for (auto l : allCases())
        if (rawValue(l) == text) return l;
    return std::nullopt;
}

std::string repoSubdirectory(PocketTtsLanguage language) { return "v2.1/" + rawValue(language); }

int transformerLayers(PocketTtsLanguage language) {
    const std::string raw = rawValue(language);
    return raw.size() > 4 && raw.compare(raw.size() - 4, 4, "_24l") == 0 ? 24 : 6;
}
}  // namespace pocket_tts_language

std::string toString(PocketTtsPrecision precision) { return precision == PocketTtsPrecision::int8 ? "int8" : "fp16"; }

PocketTtsComputeUnits PocketTtsComputeUnits::avoidNeuralEngine() {
    return {ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU, ComputeUnits::cpuOnly,
            ComputeUnits::cpuAndGPU};
}

PocketTtsComputeUnits PocketTtsComputeUnits::uniform(ComputeUnits units) { return {units, units, units, units, units}; }

PocketTtsComputeUnits::Resolved PocketTtsComputeUnits::resolved(PocketTtsModelPlacement placement) const {
    const ComputeUnits flowDefault =
        placement == PocketTtsModelPlacement::ane ? ComputeUnits::cpuAndNeuralEngine : ComputeUnits::all;
    return {conditioner.value_or(ComputeUnits::all), flowLM.value_or(flowDefault),
            flowDecoder.value_or(ComputeUnits::all), mimiDecoder.value_or(ComputeUnits::cpuOnly)};
}

std::string pocketTtsLabel(ComputeUnits units) {
    switch (units) {
        case ComputeUnits::cpuOnly: return "cpuOnly";
        case ComputeUnits::cpuAndGPU: return "cpuAndGPU";
        case ComputeUnits::all: return "all";
        case ComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    return "unknown(" + std::to_string(static_cast<int>(units)) + ")";
}

}  // namespace ostrel
