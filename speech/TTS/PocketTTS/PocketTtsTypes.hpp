#pragma once

#include <optional>
#include <string>

namespace ostrel {

enum class PocketTtsPrecision { fp16, int8 };

// Where the PocketTTS models run.
enum class PocketTtsModelPlacement { gpu, ane, aneState };

inline std::string toString(PocketTtsModelPlacement p) {
    switch (p) {
        case PocketTtsModelPlacement::gpu: return "gpu";
        case PocketTtsModelPlacement::ane: return "ane";
        case PocketTtsModelPlacement::aneState: return "ane-state";
    }
    return "gpu";
}
inline std::optional<PocketTtsModelPlacement> pocketTtsModelPlacementFromString(const std::string& s) {
    if (s == "gpu") return PocketTtsModelPlacement::gpu;
    if (s == "ane") return PocketTtsModelPlacement::ane;
    if (s == "ane-state") return PocketTtsModelPlacement::aneState;
    return std::nullopt;
}

}  // namespace ostrel
