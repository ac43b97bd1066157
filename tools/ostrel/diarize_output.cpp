#include "diarize_output.hpp"

#include <cstdio>
#include <ostream>

#include <nlohmann/json.hpp>

#include "speech/Diarizer/Core/DiarizerTypes.hpp"
#include "speech/Diarizer/DiarizationDER.hpp"
#include "speech/Diarizer/RTTM.hpp"

namespace ostrel::tool {

std::string fixed(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

std::string recordingName(const std::filesystem::path& file) {
    std::string name = file.stem().string();
    for (char& c : name)
        if (c == ' ' || c == '\t') c = '_';
    return name.empty() ? "audio" : name;
}

nlohmann::ordered_json segmentsJSON(const DiarizationResult& result) {
    auto segments = nlohmann::ordered_json::array();
    for (const auto& s : result.segments)
        segments.push_back(
            {{"speaker", s.speakerId}, {"start", s.startTimeSeconds}, {"end", s.endTimeSeconds}, {"quality", s.qualityScore}});
    return segments;
}

std::vector<DERSpeakerSegment> resultTurns(const DiarizationResult& result) {
    std::vector<DERSpeakerSegment> turns;
    for (const auto& s : result.segments) turns.push_back({s.speakerId, s.startTimeSeconds, s.endTimeSeconds});
    return turns;
}

void printTurns(std::ostream& out, const std::filesystem::path& file, const std::vector<DERSpeakerSegment>& turns,
                bool rttm) {
    const std::string name = recordingName(file);
    for (const auto& t : turns) {
        if (rttm) out << RTTM::line(name, t) << "\n";
        else out << fixed(t.start) << "\t" << fixed(t.end) << "\tspeaker " << t.speaker << "\n";
    }
}

void printNoSpeech(std::ostream& err, const std::filesystem::path& file) {
    err << "ostrel: no speech detected in " << file.string() << "\n";
}

}  // namespace ostrel::tool
