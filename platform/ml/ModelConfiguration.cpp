#include "platform/ml/ModelConfiguration.hpp"

namespace platform::ml {

std::string toString(ComputeUnits units) {
    switch (units) {
    case ComputeUnits::cpuOnly: return "cpuOnly";
    case ComputeUnits::cpuAndGPU: return "cpuAndGPU";
    case ComputeUnits::all: return "all";
    case ComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    return "all";
}

ComputeUnits computeUnitsFromString(const std::string& text) {
    if (text == "cpuOnly") return ComputeUnits::cpuOnly;
    if (text == "cpuAndGPU") return ComputeUnits::cpuAndGPU;
    if (text == "cpuAndNeuralEngine") return ComputeUnits::cpuAndNeuralEngine;
    return ComputeUnits::all;
}

}  // namespace platform::ml
