#pragma once

#include "app/Support/EnumNames.hpp"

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
