#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class Environment;
}

namespace ostrel {

// The tuning values of vocabulary boosting in one place, and the five that experiments may
// override from the environment.
struct ContextBiasingConstants {
    struct VocabSizeConfig {
        float minSimilarity = 0;
        float cbw = 0;  // context-biasing weight
        bool operator==(const VocabSizeConfig&) const = default;
    };

    static constexpr int wildcardTokenId = -1;
    static constexpr int defaultBlankId = 1024;
    static constexpr float defaultMinSpotterScore = -15.0f;
    static constexpr float defaultMinVocabCtcScore = -12.0f;
    static constexpr float ctcTemperature = 1.0f;
    static constexpr float blankBias = 0.0f;
    static constexpr float minSimilarityFloor = 0.5f;
    static constexpr float defaultMinSimilarity = 0.52f;
    static constexpr float defaultMinCombinedConfidence = 0.54f;
    static constexpr float lengthRatioThreshold = 0.75f;
    static constexpr float shortWordSimilarity = 0.80f;
    static constexpr float stopwordSpanSimilarity = 0.85f;
    static constexpr float defaultCbw = 3.0f;
    static constexpr float defaultAlpha = 0.5f;
    static constexpr double defaultMarginSeconds = 0.1;
    static constexpr int largeVocabThreshold = 10;
    static constexpr int extraLargeVocabThreshold = 100;
    static constexpr int baselineTokenCountForThreshold = 3;
    static constexpr float thresholdRelaxationPerToken = 1.0f;
    static constexpr int defaultReferenceTokenCount = 3;
    static constexpr bool defaultUseAdaptiveThresholds = true;
    static constexpr int shortWordMaxLength = 4;
    static constexpr bool useBkTree = false;
    static constexpr int bkTreeMaxDistance = 3;

    // Read from the environment at every call ("VELQUA_CBW_TAPER_PIVOT" and the others);
    // the default when the variable is unset or does not parse.
    static std::int64_t defaultShortTermCbwTaperPivot(const platform::Environment& environment);
    static float defaultShortTermCbwTaperExponent(const platform::Environment& environment);
    static float defaultSpotterRescueMinSimilarity(const platform::Environment& environment);
    static float defaultSpotterRescueMultiWordMinSimilarity(const platform::Environment& environment);
    static bool defaultSpotterRescueEnabled(const platform::Environment& environment);
    // The same, from the process environment.
    static std::int64_t defaultShortTermCbwTaperPivot();
    static float defaultShortTermCbwTaperExponent();
    static float defaultSpotterRescueMinSimilarity();
    static float defaultSpotterRescueMultiWordMinSimilarity();
    static bool defaultSpotterRescueEnabled();

    // Similarity threshold and weight by vocabulary size (10 or fewer, up to 100, more).
    static VocabSizeConfig rescorerConfig(int vocabSize);

    // The parsers behind the switches (a whole decimal integer; a whole C-locale float with no
    // leading white space; 1/true/yes/on or 0/false/no/off in any letter case).
    static std::optional<std::int64_t> envInt(const platform::Environment& environment, const std::string& name);
    static std::optional<float> envFloat(const platform::Environment& environment, const std::string& name);
    static std::optional<bool> envBool(const platform::Environment& environment, const std::string& name);
};

}  // namespace ostrel
