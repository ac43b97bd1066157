// Sentence tokens and the spoken-to-written searches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lexnorm {

// One token of a sentence and the separator before it ("" or " ").
struct Pretoken {
    std::string text;
    std::string_view separator;
};

std::vector<Pretoken> pretokenize(std::string_view text);
void push_detokenized(std::string& output, std::string_view separator, std::string_view text);

namespace itn {
std::string normalize_sentence_inner(std::string_view text, std::uint32_t span_limit, bool aviation, bool keep_second);
std::string normalize_inner(std::string_view text, bool keep_second);
}  // namespace itn

}  // namespace lexnorm
