#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"
#include "speech/Shared/StringUtils.hpp"

#include "platform/Environment.hpp"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <limits>

namespace ostrel {

namespace {
// strtof reads the C locale's notation only while the process runs in the C locale; the
// library never changes the locale, but a host application may.
float parseCFloat(const std::string& text, bool& whole) {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const float value = c ? strtof_l(text.c_str(), &end, c) : std::strtof(text.c_str(), &end);
    whole = end == text.c_str() + text.size() && end != text.c_str();
    return value;
}
}  // namespace

std::optional<std::int64_t> ContextBiasingConstants::envInt(const platform::Environment& environment,
                                                            const std::string& name) {
    const auto raw = environment.value(name);
    if (!raw || raw->empty()) return std::nullopt;
    return StringUtils::parseInteger(*raw);
}

std::optional<float> ContextBiasingConstants::envFloat(const platform::Environment& environment,
                                                       const std::string& name) {
    const auto raw = environment.value(name);
    if (!raw || raw->empty()) return std::nullopt;
    switch ((*raw)[0]) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': return std::nullopt;
        default: break;
    }
    bool whole = false;
    const float value = parseCFloat(*raw, whole);
    if (!whole) return std::nullopt;
    return value;
}

std::optional<bool> ContextBiasingConstants::envBool(const platform::Environment& environment,
                                                     const std::string& name) {
    const auto raw = environment.value(name);
    if (!raw) return std::nullopt;
    std::string lower = *raw;
    for (auto& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") return true;
    if (lower == "0" || lower == "false" || lower == "no" || lower == "off") return false;
    return std::nullopt;
}

std::int64_t ContextBiasingConstants::defaultShortTermCbwTaperPivot(const platform::Environment& e) {
    return envInt(e, "VELQUA_CBW_TAPER_PIVOT").value_or(1);
}
float ContextBiasingConstants::defaultShortTermCbwTaperExponent(const platform::Environment& e) {
    return envFloat(e, "VELQUA_CBW_TAPER_EXP").value_or(2.0f);
}
float ContextBiasingConstants::defaultSpotterRescueMinSimilarity(const platform::Environment& e) {
    return envFloat(e, "VELQUA_SPOTTER_MIN_SIM").value_or(0.0f);
}
float ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity(const platform::Environment& e) {
    return envFloat(e, "VELQUA_SPOTTER_MIN_SIM_MULTI").value_or(0.0f);
}
bool ContextBiasingConstants::defaultSpotterRescueEnabled(const platform::Environment& e) {
    return envBool(e, "VELQUA_SPOTTER_RESCUE").value_or(true);
}

std::int64_t ContextBiasingConstants::defaultShortTermCbwTaperPivot() {
    return defaultShortTermCbwTaperPivot(platform::Environment::process());
}
float ContextBiasingConstants::defaultShortTermCbwTaperExponent() {
    return defaultShortTermCbwTaperExponent(platform::Environment::process());
}
float ContextBiasingConstants::defaultSpotterRescueMinSimilarity() {
    return defaultSpotterRescueMinSimilarity(platform::Environment::process());
}
float ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity() {
    return defaultSpotterRescueMultiWordMinSimilarity(platform::Environment::process());
}
bool ContextBiasingConstants::defaultSpotterRescueEnabled() {
    return defaultSpotterRescueEnabled(platform::Environment::process());
}

ContextBiasingConstants::VocabSizeConfig ContextBiasingConstants::rescorerConfig(int vocabSize) {
    if (vocabSize <= largeVocabThreshold) return {0.50f, 4.5f};
    if (vocabSize <= extraLargeVocabThreshold) return {0.55f, 4.5f};
    return {0.60f, 4.5f};
}

}  // namespace ostrel
