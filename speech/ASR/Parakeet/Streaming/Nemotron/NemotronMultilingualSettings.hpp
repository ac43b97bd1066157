#pragma once
// Tuning switches of the multilingual chunk pipeline that are read once per process.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class Environment;
}

namespace ostrel {

struct NemotronMultilingualSettings {
    float vadRmsThreshold = 0;          // "OSTREL_VAD_RMS_THRESHOLD"; 0 turns the chunk energy gate off
    std::int64_t vadHangoverChunks = 2;  // "OSTREL_VAD_HANGOVER_CHUNKS"
    float rescueRmsThreshold = 0.0025f;  // "OSTREL_RESCUE_RMS_THRESHOLD"
    bool blankRescueEnabled = true;      // "OSTREL_DISABLE_BLANK_RESCUE"
    bool biasLogEnabled = false;         // "OSTREL_BIAS_LOG"

    bool rescueActive() const { return blankRescueEnabled && rescueRmsThreshold > 0; }

    static NemotronMultilingualSettings fromEnvironment(const platform::Environment& environment);
    // The process environment's values, read on first use.
    static const NemotronMultilingualSettings& processWide();

    static float parseVadRmsThreshold(const std::optional<std::string>& value);
    static std::int64_t parseVadHangoverChunks(const std::optional<std::string>& value);
    static float parseRescueRmsThreshold(const std::optional<std::string>& value);
    static bool parseBlankRescueEnabled(const std::optional<std::string>& value);
    static bool parseBiasLogEnabled(const std::optional<std::string>& value);
    // "0", "false" or "no" in any letter case.
    static bool isExplicitOff(const std::string& value);
};

}  // namespace ostrel
