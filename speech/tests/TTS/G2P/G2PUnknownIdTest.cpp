#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "speech/TTS/G2P/G2PModel.hpp"
#include "speech/tests/TTS/G2P/support/G2PFixtures.hpp"
#include "speech/tests/support/TestEnvironment.hpp"

namespace ostrel {
namespace {

using Tokens = std::vector<std::string>;

// A grapheme outside the vocabulary goes to the encoder as the unknown id (3 here), not as 0: the
// encoder sees "bos, a, unk, b, eos". The stand-in raises word ids by one on the way, so the
// unknown id comes back as the phoneme of id 4 and a 0 would come back as nothing.
TEST(G2PUnknownId, AnUnknownGraphemeIsSentAsTheUnknownId) {
    testing::TempHome home;
    const auto dir = home.path() / "kokoro";
    testing::writeFile(dir / "g2p_vocab.json", R"({"grapheme_to_id": {"a": 4, "b": 5},
        "id_to_phoneme": {"0": "zero", "1": "bos", "2": "eos", "3": "unk", "4": "æ", "5": "b", "6": "ʃ"}})");
    testing::writeEnglishCopyG2PModels(dir, 8, true);
    G2PModel model(dir);
    EXPECT_EQ(model.phonemize("azb"), (Tokens{"b", "æ", "ʃ"}));
    EXPECT_EQ(model.phonemize("zz"), (Tokens{"æ", "æ"}));
}

}  // namespace
}  // namespace ostrel
