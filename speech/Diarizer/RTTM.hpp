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

// One SPEAKER line for a turn ("<NA>" for the unused fields, times with three decimals).
std::string line(const std::string& recording, const DERSpeakerSegment& turn);

}  // namespace ostrel::RTTM
