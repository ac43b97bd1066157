#include "speech/TTS/KokoroAne/Pipeline/KokoroAneComputeUnits.hpp"

namespace ostrel {

using Units = platform::ml::ComputeUnits;

KokoroAneComputeUnits KokoroAneComputeUnits::split(Units main, Units noiseAndTail) {
    return {main, main, main, main, noiseAndTail, main, noiseAndTail};
}

Units KokoroAneComputeUnits::forStage(KokoroAneStage stage) const {
    switch (stage) {
        case KokoroAneStage::albert: return albert;
        case KokoroAneStage::postAlbert: return postAlbert;
        case KokoroAneStage::alignment: return alignment;
        case KokoroAneStage::prosody: return prosody;
        case KokoroAneStage::noise: return noise;
        case KokoroAneStage::vocoder: return vocoder;
        case KokoroAneStage::tail: return tail;
    }
    return albert;
}

KokoroAneComputeUnits KokoroAneComputeUnits::defaultUnits(const OperatingSystemVersionReader& os) {
    const int major = readOperatingSystemVersion(os).majorVersion;
    return split(Units::cpuAndNeuralEngine, major < 27 ? Units::cpuAndGPU : Units::cpuOnly);
}
KokoroAneComputeUnits KokoroAneComputeUnits::allAne() { return split(Units::cpuAndNeuralEngine, Units::cpuAndNeuralEngine); }
KokoroAneComputeUnits KokoroAneComputeUnits::cpuAndGpu() { return split(Units::cpuAndGPU, Units::cpuAndGPU); }
KokoroAneComputeUnits KokoroAneComputeUnits::cpuOnly() { return split(Units::cpuOnly, Units::cpuOnly); }
KokoroAneComputeUnits KokoroAneComputeUnits::aneTailGpu() { return split(Units::cpuAndNeuralEngine, Units::cpuAndGPU); }
KokoroAneComputeUnits KokoroAneComputeUnits::aneTailCpu() { return split(Units::cpuAndNeuralEngine, Units::cpuOnly); }

KokoroAneComputeUnits KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset preset, const OperatingSystemVersionReader& os) {
    switch (preset) {
        case TtsComputeUnitPreset::default_: return defaultUnits(os);
        case TtsComputeUnitPreset::allAne: return allAne();
        case TtsComputeUnitPreset::cpuAndGpu: return cpuAndGpu();
        case TtsComputeUnitPreset::cpuOnly: return cpuOnly();
        case TtsComputeUnitPreset::aneTailGpu: return aneTailGpu();
    }
    return defaultUnits(os);
}

std::string KokoroAneComputeUnits::description() const {
    std::string out;
    for (auto stage : kokoro_ane_stage::allCases)
        out += (out.empty() ? "" : ", ") + kokoro_ane_stage::rawValue(stage) + "=" +
               platform::ml::toString(forStage(stage));
    return out;
}

}  // namespace ostrel
