#pragma once

#include "app/HUD/Theme.hpp"

#include <string>
#include <vector>

namespace wendlow {

// The typed-on reveal of a result text: characters appear one after another at 12 ms each,
// faster for long texts so that every text is complete within 0.4 s.
struct TypeOn {
    std::string text;

    struct Frame {
        std::string prefix;  // the characters shown so far
        std::size_t shown = 0;
        bool done = false;
    };

    // Seconds per character for a text of `characters` user-perceived characters.
    static double step(std::size_t characters);
    // What is shown `elapsed` seconds after the reveal began (negative counts as 0).
    Frame frame(double elapsed) const;
    // Seconds until the whole text is shown.
    double duration() const;

    // The check mark after the text: at 0.4 of its size and transparent until the last
    // character is shown, then springing to full size (overshooting on the way) and opacity.
    struct CheckMark {
        double scale = hiddenScale;
        double opacity = 0;
    };
    static constexpr double hiddenScale = 0.4;
    static const Animation checkSpring;
    CheckMark checkMark(double elapsed) const;
};

// User-perceived characters (grapheme clusters) of UTF-8 text.
std::vector<std::string> graphemes(const std::string& utf8);
std::size_t graphemeCount(const std::string& utf8);

// "0:05", "1:15", "10:00": whole seconds elapsed as minutes and two-digit seconds.
std::string elapsedText(double seconds);

}  // namespace wendlow
