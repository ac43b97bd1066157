#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "speech/Diarizer/DiarizationDER.hpp"

namespace ostrel::RTTM {

// Speaker turns from RTTM text: "SPEAKER <file> <channel> <start> <duration> ... <speaker> ...".
// Blank lines, "#" comments and other record types are skipped. Throws std::invalid_argument
// naming the line for a SPEAKER line that is short or has an unreadable, negative or
// non-finite time.
std::vector<DERSpeakerSegment> parse(const std::string& text);
std::vector<DERSpeakerSegment> read(const std::filesystem::path& file);

// The turns of one recording, under the recording id of their SPEAKER lines (field 2).
struct Recording {
    std::string id;
    std::vector<DERSpeakerSegment> turns;
};

// The SPEAKER lines grouped by recording id, recordings in the order of their first line;
// empty when the text holds no SPEAKER line. Same errors as parse().
std::vector<Recording> parseRecordings(const std::string& text);
std::vector<Recording> readRecordings(const std::filesystem::path& file);

// One SPEAKER line for a turn ("<NA>" for the unused fields, times with three decimals).
std::string line(const std::string& recording, const DERSpeakerSegment& turn);

}  // namespace ostrel::RTTM
