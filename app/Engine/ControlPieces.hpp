#pragma once

#include "app/Engine/Transcript.hpp"

#include <string>

namespace wendlow {

// True for a recogniser piece that stands for no text: "<unk>", "<s>", "</s>", "<pad>",
// "<|...|>" and the like (after an optional leading "▁").
bool isControlPiece(const std::string& piece);

// The transcript without control pieces: removed from the text (the spaces around one
// joined into one, the ends trimmed) and from the tokens. Such a piece is never typed.
Transcript withoutControlPieces(Transcript transcript);

}  // namespace wendlow
