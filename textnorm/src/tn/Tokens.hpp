#pragma once

// Cutting a sentence into tokens and joining spoken pieces back together.

#include <string>
#include <string_view>
#include <vector>

namespace lexnorm::tn {

struct Pretoken {
    std::string text;       // never empty, never white space
    std::string_view separator;  // "" or " " (a constant, not owned)
};

std::vector<Pretoken> pretokenize(std::string_view text);
void push_detokenized(std::string& output, std::string_view separator, std::string_view text);

}  // namespace lexnorm::tn
