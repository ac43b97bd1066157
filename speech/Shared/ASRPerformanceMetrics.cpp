#include "speech/Shared/ASRPerformanceMetrics.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace ostrel {

namespace {
// printf formats numbers in the "C" locale unless the program changed it; the library never does.
std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}
}  // namespace

std::string ASRPerformanceMetrics::summary() const {
    std::string s = "Performance Metrics:\n";
    s += "- Preprocessor: " + format("%.3f", preprocessorTime) + "s\n";
    s += "- Encoder: " + format("%.3f", encoderTime) + "s\n";
    s += "- Decoder: " + format("%.3f", decoderTime) + "s\n";
    s += "- Total: " + format("%.3f", totalProcessingTime) + "s\n";
    s += "- RTFx: " + format("%.1f", rtfx) + "x real-time\n";
    s += "- Peak Memory: " + format("%.1f", peakMemoryMB) + " MB\n";
    s += "- GPU Utilization: " + (gpuUtilization ? format("%.1f%%", *gpuUtilization) : std::string("N/A"));
    return s;
}

void to_json(nlohmann::json& j, const ASRPerformanceMetrics& m) {
    j = nlohmann::json{{"preprocessorTime", m.preprocessorTime}, {"encoderTime", m.encoderTime},
                       {"decoderTime", m.decoderTime},           {"totalProcessingTime", m.totalProcessingTime},
                       {"rtfx", m.rtfx},                         {"peakMemoryMB", m.peakMemoryMB}};
    if (m.gpuUtilization) j["gpuUtilization"] = *m.gpuUtilization;
}

void from_json(const nlohmann::json& j, ASRPerformanceMetrics& m) {
    m.preprocessorTime = j.at("preprocessorTime").get<double>();
    m.encoderTime = j.at("encoderTime").get<double>();
    m.decoderTime = j.at("decoderTime").get<double>();
    m.totalProcessingTime = j.at("totalProcessingTime").get<double>();
    m.rtfx = j.at("rtfx").get<float>();
    m.peakMemoryMB = j.at("peakMemoryMB").get<float>();
    const auto it = j.find("gpuUtilization");
    if (it != j.end() && !it->is_null()) m.gpuUtilization = it->get<float>();
    else m.gpuUtilization.reset();
}

}  // namespace ostrel
