#pragma once

#include "app/Support/Style.hpp"

#include <string>

// The preview's own copy of the three cleanup rules it needs, used until the dictation
// pipeline's rules are linked in (StylePreviewRules::standard() is the one place that
// chooses them).
namespace wendlow::stylerules {

// Fillers (um, uh, uhm, hm, mhm, er, ah, eh with an optional comma) and repeated short
// function words removed as the style says; spaces tidied and trimmed.
std::string clean(const std::string& text, const Style& style);
// The first character upper-cased when it is a lower-case ASCII letter.
std::string capitalizeFirst(const std::string& text);
// Light: the final run of periods removed; none: , . ! ? ; : … removed before a space or
// a line end; lowercase: everything lower-cased; spaces trimmed at both ends.
std::string finish(const std::string& text, const Style& style);

}  // namespace wendlow::stylerules
