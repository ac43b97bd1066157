#pragma once
// Cutting a text into sentences before the classify search, so that the search
// costs memory in proportion to one sentence, not to the whole text. A cut is
// only made where no grammar has a token that spans it: after a sentence end
// that is not a number, before a capitalised word, after a danda and a blank
// (and in Chinese and Japanese after a full-width sentence end). Classifying the pieces and joining their
// tag texts gives what classifying the whole text gives.

#include <string_view>
#include <vector>

namespace lexnorm::fst::driver {

// The pieces of the text, in order; their concatenation is the text. The blank
// run at a cut stays at the end of the piece before it.
// `fullWidthEnds` also cuts after 。！？ (for Chinese and Japanese).
std::vector<std::string_view> sentencePieces(std::string_view text, bool fullWidthEnds);

}  // namespace lexnorm::fst::driver
