// The written-to-spoken members, kept in their own file: only programs that use
// them need the library's written-to-spoken functions.
#include "lexnorm.h"
#include "speech/ITN/CString.hpp"
#include "speech/ITN/TextNormalizer.hpp"

namespace ostrel {

std::string TextNormalizer::tnNormalize(std::string_view text) const {
    std::string input(text);
    return itn::take(lexnorm_tn_normalize(input.c_str())).value_or(input);
}

std::string TextNormalizer::tnNormalizeSentence(std::string_view text) const {
    std::string input(text);
    return itn::take(lexnorm_tn_normalize_sentence(input.c_str())).value_or(input);
}

}  // namespace ostrel
