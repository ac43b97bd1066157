// The written-to-spoken members, kept in their own file: only programs that use
// them need the library's written-to-spoken functions.
#include "lexnorm.h"
#include "speech/ITN/CString.hpp"
#include "speech/ITN/TextNormalizer.hpp"

namespace ostrel {

std::string TextNormalizer::tnNormalize(std::string_view text) const {
    return itn::byPieces(text, [](std::string_view piece) {
        return itn::take(lexnorm_tn_normalize(std::string(piece).c_str()));
    });
}

std::string TextNormalizer::tnNormalizeSentence(std::string_view text) const {
    return itn::byPieces(text, [](std::string_view piece) {
        return itn::take(lexnorm_tn_normalize_sentence(std::string(piece).c_str()));
    });
}

}  // namespace ostrel
