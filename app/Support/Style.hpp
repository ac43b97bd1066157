#pragma once

#include "app/Support/EnumNames.hpp"

#include <string>
#include <vector>

namespace wendlow {

// The writing style the cleanup applies to each dictation. The preferences store each
// choice under its case name.
struct Style {
    enum class Casing { sentence, lowercase, asSpoken };
    enum class Punctuation { full, light, none };
    enum class Tone { natural, casual, formal };

    Casing casing = Casing::sentence;
    Punctuation punctuation = Punctuation::full;
    Tone tone = Tone::natural;
    bool removeFillers = true;
    bool fixStutters = true;

    bool operator==(const Style&) const = default;

    // The style stored in the preferences at the moment of the call.
    static Style current();

    // The last casing and punctuation pass over a finished text.
    std::string finish(const std::string& text) const;

    // The text with the sign-off of the "style.signOffText" preference appended, when one is set.
    static std::string signedText(const std::string& text);
    // The same with an explicit sign-off.
    static std::string signedText(const std::string& text, const std::string& signOff);

    // The lines that tell a language model how to edit for this style (three to five).
    std::vector<std::string> instructionLines() const;
};

template <>
struct EnumNames<Style::Casing> {
    static constexpr std::array<std::string_view, 3> names{"sentence", "lowercase", "asSpoken"};
};
template <>
struct EnumNames<Style::Punctuation> {
    static constexpr std::array<std::string_view, 3> names{"full", "light", "none"};
};
template <>
struct EnumNames<Style::Tone> {
    static constexpr std::array<std::string_view, 3> names{"natural", "casual", "formal"};
};

}  // namespace wendlow
