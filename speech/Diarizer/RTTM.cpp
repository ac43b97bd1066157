#include "speech/Diarizer/RTTM.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ostrel::RTTM {

namespace {

double seconds(const std::string& field, std::size_t lineNumber) {
    std::size_t used = 0;
    double value = 0;
    // Decimal seconds only: "0x10" (hexadecimal, 16 s to stod) is a bad time, not 16 s.
    const bool decimal = !field.empty() && field.find_first_not_of("0123456789.eE+-") == std::string::npos;
    try {
        if (decimal) value = std::stod(field, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (!decimal || used != field.size() || !std::isfinite(value) || value < 0)
        throw std::invalid_argument("line " + std::to_string(lineNumber) + ": bad time \"" + field + "\"");
    return value;
}

}  // namespace

std::vector<Recording> parseRecordings(const std::string& text) {
    std::vector<Recording> out;
    std::istringstream in(text);
    std::string raw;
    std::size_t number = 0;
    while (std::getline(in, raw)) {
        ++number;
        std::istringstream fields(raw);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.empty() || f[0][0] == '#' || f[0] != "SPEAKER") continue;
        if (f.size() < 8) throw std::invalid_argument("line " + std::to_string(number) + ": too few fields");
        const double start = seconds(f[3], number);
        const double duration = seconds(f[4], number);
        auto recording = std::find_if(out.begin(), out.end(), [&](const Recording& r) { return r.id == f[1]; });
        if (recording == out.end()) recording = out.insert(out.end(), Recording{f[1], {}});
        recording->turns.push_back({f[7], start, start + duration});
    }
    return out;
}

std::vector<DERSpeakerSegment> parse(const std::string& text) {
    std::vector<DERSpeakerSegment> out;
    for (auto& recording : parseRecordings(text))
        out.insert(out.end(), recording.turns.begin(), recording.turns.end());
    return out;
}

std::vector<Recording> readRecordings(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return parseRecordings(text.str());
}

std::vector<DERSpeakerSegment> read(const std::filesystem::path& file) {
    std::vector<DERSpeakerSegment> out;
    for (auto& recording : readRecordings(file))
        out.insert(out.end(), recording.turns.begin(), recording.turns.end());
    return out;
}

std::string line(const std::string& recording, const DERSpeakerSegment& turn) {
    char times[64];
    std::snprintf(times, sizeof times, "%.3f %.3f", turn.start, turn.end - turn.start);
    return "SPEAKER " + recording + " 1 " + times + " <NA> <NA> " + turn.speaker + " <NA> <NA>";
}

}  // namespace ostrel::RTTM
