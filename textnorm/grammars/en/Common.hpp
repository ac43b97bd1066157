#pragma once
// Pieces shared by the English grammars.

#include "Registry.hpp"

#include <cstdint>
#include <string>

namespace grammarc::en {

// Number words without "and" (1234: one thousand two hundred thirty four).
std::string words(uint64_t n);
// Number words with "and" in the last group (1234: ... two hundred and thirty four).
std::string wordsAnd(uint64_t n);
// A year in words: 1990 nineteen ninety, 2005 two thousand five, 1905 nineteen oh five.
std::string yearWords(unsigned y);

// Written numbers to words: up to four plain digits or comma-grouped digits
// (up to trillions), "0", and a leading "-" read as "minus".
Fst cardinal();
// The same without the minus sign (amounts of money, measures).
Fst unsignedCardinal();
// The same without "and" (for ordinals: one hundred eleventh).
Fst plainCardinal();
// Digits read one by one (a code such as 007 or 12345).
Fst spelledDigits(int lo, int hi);
// Maps digit strings of a range to words, with or without leading zeros.
Fst numberMap(unsigned lo, unsigned hi, bool leadingZero, bool withAnd = false);

// "1".."999" without leading zeros.
Fst chunkFst(bool withAnd);

// Years as years are read: bare years, decades (1990s, '80s) and eras (500 BC).
Fst yearFields();
// Abbreviations from data/whitelist.tsv, spoken as plain words.
Fst whitelistItem(const Context& ctx);
// Chapter IV, Henry VIII.
Fst romanItem();
// 2+2, 3x4, $5-$10, 1990-2000, 9:00-17:00, 5-10 kg, 5-10, mid-1990s and small
// equations (2+2=4). The classes are given as their tag maps.
Fst rangeAndMathItem(const Fst& money, const Fst& year, const Fst& measure, const Fst& time, const Fst& date);
// B-52, COVID-19, R2D2, x86, #1234: one name token.
Fst serialItem();
// 123 Main St, 1905 N 5th Ave, 42 Elm St, Springfield, IL 62701.
Fst addressItem(const Context& ctx);

Fst alnum();
Fst lower();
Fst upper();

}  // namespace grammarc::en
