#include "speech/TTS/Shared/TtsTypes.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/Paths.hpp"

namespace ostrel {

std::string TTSError::describe(TTSErrorCase c, const std::string& text) {
    switch (c) {
        case TTSErrorCase::downloadFailed: return "Download failed: " + text;
        case TTSErrorCase::corruptedModel: return "Model " + text + " is corrupted";
        case TTSErrorCase::modelNotFound: return "Model " + text + " not found";
        case TTSErrorCase::processingFailed: return "Processing failed: " + text;
    }
    return text;
}

namespace tts_compute_unit_preset {
namespace {
struct Row {
    TtsComputeUnitPreset preset;
    const char* raw;
    const char* cli;
    std::vector<const char*> accepted;
};
const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {TtsComputeUnitPreset::default_, "default", "default", {"default"}},
        {TtsComputeUnitPreset::allAne, "allAne", "all-ane", {"all-ane", "ane", "neural-engine"}},
        {TtsComputeUnitPreset::cpuAndGpu, "cpuAndGpu", "cpu-and-gpu", {"cpu-and-gpu", "cpuandgpu", "gpu"}},
        {TtsComputeUnitPreset::cpuOnly, "cpuOnly", "cpu-only", {"cpu-only", "cpu", "cpuonly"}},
        {TtsComputeUnitPreset::aneTailGpu, "aneTailGpu", "ane-tail-gpu", {"ane-tail-gpu", "anetailgpu", "m5"}},
    };
    return table;
}
const Row& row(TtsComputeUnitPreset p) {
    for (const auto& r : rows())
        if (r.preset == p) return r;
    return rows().front();
}
}  // namespace

std::string rawValue(TtsComputeUnitPreset p) { return row(p).raw; }
std::string cliValue(TtsComputeUnitPreset p) { return row(p).cli; }

std::optional<TtsComputeUnitPreset> fromRawValue(std::string_view raw) {
    for (const auto& r : rows())
        if (raw == r.raw) return r.preset;
    return std::nullopt;
}

std::optional<TtsComputeUnitPreset> fromCliValue(std::string_view value) {
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    for (const auto& r : rows())
        for (const char* form : r.accepted)
            if (lower == form) return r.preset;
    return std::nullopt;
}

std::optional<platform::ml::ComputeUnits> uniformUnits(TtsComputeUnitPreset p) {
    using platform::ml::ComputeUnits;
    switch (p) {
        case TtsComputeUnitPreset::allAne: return ComputeUnits::cpuAndNeuralEngine;
        case TtsComputeUnitPreset::cpuAndGpu: return ComputeUnits::cpuAndGPU;
        case TtsComputeUnitPreset::cpuOnly: return ComputeUnits::cpuOnly;
        default: return std::nullopt;
    }
}
}  // namespace tts_compute_unit_preset

namespace TtsCacheDirectory {
std::filesystem::path path() { return platform::homeDirectory() / ".cache" / "ostrel"; }

std::filesystem::path ensure() {
    namespace fs = std::filesystem;
    const fs::path root = path();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(root, ec))) return root;
    fs::create_directories(root);  // succeeds when another caller created it meanwhile
    return root;
}
}  // namespace TtsCacheDirectory

std::string toString(TtsBackend b) {
    switch (b) {
        case TtsBackend::pocketTts: return "pocketTts";
        case TtsBackend::kokoroAne: return "kokoroAne";
        case TtsBackend::styletts2: return "styletts2";
        case TtsBackend::supertonic3: return "supertonic3";
        case TtsBackend::luxtts: return "luxtts";
        case TtsBackend::neuTts: return "neuTts";
        case TtsBackend::kestril: return "kestril";
    }
    return "";
}

}  // namespace ostrel
