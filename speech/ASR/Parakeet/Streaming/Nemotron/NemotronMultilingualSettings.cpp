#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMultilingualSettings.hpp"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "platform/Environment.hpp"

namespace ostrel {

namespace {

std::string lower(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The whole text as a C-locale float: no leading white space, nothing after the number.
std::optional<float> wholeFloat(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (!c) return std::nullopt;
    const locale_t old = uselocale(c);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    uselocale(old);
    freelocale(c);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

bool NemotronMultilingualSettings::isExplicitOff(const std::string& value) {
    const std::string v = lower(value);
    return v == "0" || v == "false" || v == "no";
}

float NemotronMultilingualSettings::parseVadRmsThreshold(const std::optional<std::string>& value) {
    if (!value) return 0;
    const auto v = wholeFloat(*value);
    if (!v || !(*v > 0 && *v < 1)) return 0;
    return *v;
}

std::int64_t NemotronMultilingualSettings::parseVadHangoverChunks(const std::optional<std::string>& value) {
    if (!value || value->empty()) return 2;
    std::string s = *value;
    std::size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (start >= s.size()) return 2;
    for (std::size_t i = start; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return 2;
    if (s[0] == '+') s = s.substr(1);
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || end != s.data() + s.size()) return 2;
    return out < 1 ? 2 : out;
}

float NemotronMultilingualSettings::parseRescueRmsThreshold(const std::optional<std::string>& value) {
    if (!value) return 0.0025f;
    return wholeFloat(*value).value_or(0.0025f);
}

bool NemotronMultilingualSettings::parseBlankRescueEnabled(const std::optional<std::string>& value) {
    if (!value) return true;
    return isExplicitOff(*value);
}

bool NemotronMultilingualSettings::parseBiasLogEnabled(const std::optional<std::string>& value) {
    if (!value || value->empty() || *value == "0") return false;
    return lower(*value) != "false";
}

NemotronMultilingualSettings NemotronMultilingualSettings::fromEnvironment(const platform::Environment& environment) {
    NemotronMultilingualSettings s;
    s.vadRmsThreshold = parseVadRmsThreshold(environment.value("OSTREL_VAD_RMS_THRESHOLD"));
    s.vadHangoverChunks = parseVadHangoverChunks(environment.value("OSTREL_VAD_HANGOVER_CHUNKS"));
    s.rescueRmsThreshold = parseRescueRmsThreshold(environment.value("OSTREL_RESCUE_RMS_THRESHOLD"));
    s.blankRescueEnabled = parseBlankRescueEnabled(environment.value("OSTREL_DISABLE_BLANK_RESCUE"));
    s.biasLogEnabled = parseBiasLogEnabled(environment.value("OSTREL_BIAS_LOG"));
    return s;
}

const NemotronMultilingualSettings& NemotronMultilingualSettings::processWide() {
    static const NemotronMultilingualSettings settings = fromEnvironment(platform::Environment::process());
    return settings;
}

}  // namespace ostrel
