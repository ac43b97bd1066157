#pragma once

#include <string>

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/Shared/OperatingSystemVersion.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneStage.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

namespace ostrel {

// Where each of the seven stage models runs.
struct KokoroAneComputeUnits {
    using Units = platform::ml::ComputeUnits;
    Units albert = Units::cpuAndNeuralEngine;
    Units postAlbert = Units::cpuAndNeuralEngine;
    Units alignment = Units::cpuAndNeuralEngine;
    Units prosody = Units::cpuAndNeuralEngine;
    Units noise = Units::cpuAndNeuralEngine;
    Units vocoder = Units::cpuAndNeuralEngine;
    Units tail = Units::cpuAndNeuralEngine;

    bool operator==(const KokoroAneComputeUnits&) const = default;
    Units forStage(KokoroAneStage stage) const;

    // The Neural Engine for five stages; noise and tail on the GPU below system major version
    // 27, on the CPU from 27 on. Reads the version (through `os` when given) at every call.
    static KokoroAneComputeUnits defaultUnits(const OperatingSystemVersionReader& os = {});
    static KokoroAneComputeUnits allAne();
    static KokoroAneComputeUnits cpuAndGpu();
    static KokoroAneComputeUnits cpuOnly();
    static KokoroAneComputeUnits aneTailGpu();
    static KokoroAneComputeUnits aneTailCpu();  // reachable by name only, no preset gives it

    // A shared preset expanded per stage.
    static KokoroAneComputeUnits fromPreset(TtsComputeUnitPreset preset, const OperatingSystemVersionReader& os = {});

    // "albert=cpuAndNeuralEngine, postAlbert=..., tail=cpuAndGPU"
    std::string description() const;

private:
    static KokoroAneComputeUnits split(Units main, Units noiseAndTail);
};

}  // namespace ostrel
