#include "speak_command_support.hpp"
#include "number_option.hpp"

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "platform/AtomicFile.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"

namespace ostrel::tool::speak {

bool enginePicked(const std::vector<std::string>& args, bool (*names)(const std::string&)) {
    bool picked = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--phonemes") return false;
        if (args[i] == "--engine" && i + 1 < args.size()) picked = names(args[i + 1]);
    }
    return picked;
}

int usageError(std::ostream& err, const std::string& problem, const char* usage) {
    err << "ostrel speak: " << problem << "\nusage:\n" << usage;
    return 2;
}

bool parseNumber(const std::string& s, float& value) {
    const auto v = numbers::finiteNumber(s);
    if (!v) return false;
    value = static_cast<float>(*v);
    return true;
}

bool parseNumber(const std::string& s, int& value) {
    const auto v = numbers::wholeNumber(s, INT32_MIN, INT32_MAX);
    if (!v) return false;
    value = static_cast<int>(*v);
    return true;
}

bool parseNumber(const std::string& s, std::uint64_t& value) {
    const auto v = numbers::unsignedNumber(s);
    if (!v) return false;
    value = *v;
    return true;
}

std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

bool writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    return platform::writeFileAtomically(file,
                                         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool writeWav(std::ostream& err, const std::string& output, std::span<const float> samples, double sampleRate) {
    if (writeFile(output, AudioWAV::data(samples, sampleRate, false))) return true;
    err << "ostrel speak: could not write " << output << "\n";
    return false;
}

int failure(std::ostream& err, const std::exception& e) {
    err << "ostrel speak: " << e.what() << "\n";
    return 1;
}

}  // namespace ostrel::tool::speak
