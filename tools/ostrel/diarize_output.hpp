#pragma once

// What the `ostrel diarize` variants print alike: times with three decimals, the recording name an
// RTTM line carries, the "segments" array of the JSON report and the turn listing (tab-separated
// text or RTTM).

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ostrel {
struct DiarizationResult;
struct DERSpeakerSegment;
}  // namespace ostrel

namespace ostrel::tool {

// Seconds with three decimals.
std::string fixed(double v);

// RTTM fields are separated by blanks, so a recording name keeps none; "audio" for a nameless file.
std::string recordingName(const std::filesystem::path& file);

// The result's segments as [{"speaker", "start", "end", "quality"}, ...].
nlohmann::ordered_json segmentsJSON(const DiarizationResult& result);

// The result's segments as turns (speaker, start, end).
std::vector<DERSpeakerSegment> resultTurns(const DiarizationResult& result);

// One line per turn: an RTTM line for `file`, or "START\tEND\tspeaker ID".
void printTurns(std::ostream& out, const std::filesystem::path& file, const std::vector<DERSpeakerSegment>& turns,
                bool rttm);

// The one line every diarize variant writes to standard error for audio without speech:
// "ostrel: no speech detected in FILE". The run still succeeds, with no turns.
void printNoSpeech(std::ostream& err, const std::filesystem::path& file);

}  // namespace ostrel::tool
