#pragma once

#include <filesystem>
#include <vector>

namespace ostrel::testing {

// Scripted English grapheme-to-phoneme models in `dir`: an encoder that passes its ids on as
// floats, and a decoder (vocabulary of 8) whose logits at input length L pick script[L - 1],
// then `stop` once the script has run out (all ties, picking id 0, when stop < 0).
void writeEnglishG2PModels(const std::filesystem::path& dir, const std::vector<int>& script, int stop);

// English models that read every input the real ones read: the decoder copies the grapheme ids
// (the encoder passes them on) one a step, the id at position_ids - 1 of the encoder's input,
// and offsets it by what was fed back (decoder_input_ids less the id at position_ids - 2) and by
// (the causal mask's row sum + its column sum) / 10000 + position_ids - 2, which is 0 on the last
// row only when that row is all 0 and every row above masks the last column. With position ids
// from 2, a mask of -10000 above the diagonal and the emitted ids fed back, it spells the word's
// grapheme ids, then the encoder's end id. Logits are one-hot over `vocab` ids. With `raiseWordIds` the encoder passes every id
// above 2 on raised by one (the unknown id 3 comes back as 4, a phoneme), ids 0 to 2 as they are.
void writeEnglishCopyG2PModels(const std::filesystem::path& dir, int vocab, bool raiseWordIds = false);
// Multilingual models that echo their byte input: the encoder passes input_ids x attention_mask
// on; at decoder row r the decoder emits the encoder's id r (times its mask), offset by what was
// fed back (decoder_input_ids[r] less the id r - 1, 0 before the first), and end of sequence (1)
// past the input. Fed its own output from the pad start, it returns the whole input, prefix included.
void writeMultilingualEchoG2PModels(const std::filesystem::path& dir);

}  // namespace ostrel::testing
