#pragma once

#include "app/Store/HistoryDB.hpp"
#include "app/Store/HistoryStore.hpp"

#include <cstdint>
#include <string>

namespace wendlow::SummaryStats {

// Label and phrase of a range ("7 days", "this week").
std::string label(HistoryStore::Range r);
std::string phrase(HistoryStore::Range r);

// Seconds saved against typing at 40 words a minute with 20 % for corrections; never negative.
double timeSaved(std::int64_t words, double seconds);
// Words a minute; 0 without speaking time.
double speakingRate(std::int64_t words, double seconds);

// Detail text of a tile: "all time", "everything so far" or "840 all time".
std::string compare(std::int64_t range, std::int64_t all, HistoryStore::Range r);
// The playful sentence for minutes saved.
std::string funLine(double minutes);
// "7s on average", or empty without dictations.
std::string averageDetail(double seconds, std::int64_t count);
// The speaking rate in the tile: whole words a minute, or "–".
std::string rateTile(double rate);
// The sentence under the figure: the speaking rate, rounded half away from zero.
std::string rateSentence(double rate);
// Thousands-grouped count ("1,234").
std::string count(std::int64_t n);

}  // namespace wendlow::SummaryStats
