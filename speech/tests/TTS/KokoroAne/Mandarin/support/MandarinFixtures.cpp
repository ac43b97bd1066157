#include "TTS/KokoroAne/Mandarin/support/MandarinFixtures.hpp"

#include <fstream>

#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinBopomofoMap.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinJiebaHmm.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPinyinDict.hpp"

namespace ostrel::testing::mandarin {

using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

void writeG2pwBundle(const std::filesystem::path& folder, const std::vector<float>& logits,
                     const std::string& outputName, std::vector<float> positionSlope) {
    positionSlope.resize(logits.size(), 0.0f);
    const auto classes = static_cast<std::int64_t>(logits.size());
    OnnxModelBuilder()
        .input("input_ids", TensorType::int32, {1, -1})
        .input("attention_mask", TensorType::int32, {1, -1})
        .input("token_type_ids", TensorType::int32, {1, -1})
        .input("target_position", TensorType::int32, {1})
        .constant("base_scores", {1, classes}, logits)
        .constant("slope", {1, classes}, positionSlope)
        .node("Cast", {"target_position"}, {"position"}, {{"to", std::int64_t(1)}})
        .node("Mul", {"position", "slope"}, {"shift"})
        .node("Add", {"base_scores", "shift"}, {"rankedScores"})
        // The sentence as the tokenizer makes it, or the ranking turns over: [CLS] first, [SEP] at
        // the mask's last one, the mask on every token that is not padding, token types all 0 and
        // a character's token ([UNK] included, not [PAD], [CLS] or [SEP]) at the target position.
        .constantInt64("flat", {1}, {-1})
        .constantInt64("at0", {}, {0})
        .constant("cls", {}, {2.0f})
        .constant("sep", {}, {3.0f})
        .constant("half", {}, {0.5f})
        .constant("lastSpecial", {}, {3.5f})
        .constant("afterUnk", {}, {1.5f})
        .constant("one", {}, {1.0f})
        .constant("hundred", {}, {100.0f})
        .node("Reshape", {"input_ids", "flat"}, {"ids32"})
        .node("Cast", {"ids32"}, {"ids"}, {{"to", std::int64_t(1)}})
        .node("Cast", {"attention_mask"}, {"mask"}, {{"to", std::int64_t(1)}})
        .node("Cast", {"token_type_ids"}, {"types"}, {{"to", std::int64_t(1)}})
        .node("Gather", {"ids", "at0"}, {"first"})
        .node("ReduceSum", {"mask"}, {"maskSum"}, {{"keepdims", std::int64_t(0)}})
        .node("Sub", {"maskSum", "one"}, {"lastF"})
        .node("Cast", {"lastF"}, {"lastAt"}, {{"to", std::int64_t(7)}})
        .node("Gather", {"ids", "lastAt"}, {"last"})
        .node("Greater", {"ids", "half"}, {"isToken"})
        .node("Cast", {"isToken"}, {"tokenF"}, {{"to", std::int64_t(1)}})
        .node("ReduceSum", {"tokenF"}, {"tokens"}, {{"keepdims", std::int64_t(0)}})
        .node("ReduceSum", {"types"}, {"typeSum"}, {{"keepdims", std::int64_t(0)}})
        .node("Reshape", {"target_position", "flat"}, {"target1"})
        .node("Cast", {"target1"}, {"target64"}, {{"to", std::int64_t(7)}})
        .node("Squeeze", {"target64"}, {"targetAt"})
        .node("Gather", {"ids", "targetAt"}, {"targetId"})
        .node("Less", {"targetId", "half"}, {"targetPad"})
        .node("Greater", {"targetId", "afterUnk"}, {"aboveUnk"})
        .node("Less", {"targetId", "lastSpecial"}, {"belowWords"})
        .node("And", {"aboveUnk", "belowWords"}, {"targetMark"})
        .node("Or", {"targetPad", "targetMark"}, {"targetSpecial"})
        .node("Cast", {"targetSpecial"}, {"targetBad"}, {{"to", std::int64_t(1)}})
        .node("Sub", {"first", "cls"}, {"firstOff"})
        .node("Abs", {"firstOff"}, {"firstBad"})
        .node("Sub", {"last", "sep"}, {"lastOff"})
        .node("Abs", {"lastOff"}, {"lastBad"})
        .node("Sub", {"maskSum", "tokens"}, {"maskOff"})
        .node("Abs", {"maskOff"}, {"maskBad"})
        .node("Sum", {"firstBad", "lastBad", "maskBad", "typeSum", "targetBad"}, {"bad"})
        .node("Mul", {"bad", "hundred"}, {"badScaled"})
        .node("Sub", {"one", "badScaled"}, {"turn"})
        .node("Mul", {"rankedScores", "turn"}, {outputName})
        .output(outputName, TensorType::float32, {1, classes})
        .saveModelFolder(folder);
}

std::string vocabText(const std::vector<std::string>& tokens) {
    std::string out = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n";
    for (const auto& t : tokens) out += t + "\n";
    return out;
}

std::string vocabJson() {
    std::vector<std::string> symbols = {" ", ",", ".", "!", "?", ";", ":", "1", "2", "3", "4", "5"};
    for (const auto& [name, letter] : ostrel::MandarinBopomofoMap::initialMap()) symbols.push_back(letter);
    for (const auto& [name, letter] : ostrel::MandarinBopomofoMap::finalMap()) symbols.push_back(letter);
    std::string json = "{";
    int id = 1;
    for (const auto& s : symbols) {
        json += (id > 1 ? "," : "") + std::string("\"") + s + "\":" + std::to_string(id);
        ++id;
    }
    return json + "}";
}

void writeMandarinRepo(const std::filesystem::path& repoDir, const std::vector<float>& durationTable,
                       bool favourFourthTone) {
    namespace fs = std::filesystem;
    kokoro::writeStageBundles(repoDir, durationTable);
    std::ofstream(repoDir / "vocab.json") << vocabJson();
    fs::create_directories(repoDir / "voices");
    std::ofstream(repoDir / "voices" / "zf_001.bin", std::ios::binary) << kokoro::voicePackBinary();

    const fs::path g2p = repoDir / "g2p";
    fs::create_directories(g2p);
    const ostrel::MandarinPinyinDict::Singles singles = {
        {0x4F60, {"nǐ"}}, {0x597D, {"hǎo", "hào"}}, {0x4E16, {"shì"}}, {0x754C, {"jiè"}}};
    const ostrel::MandarinPinyinDict::Phrases phrases = {{"世界", {"shì", "jiè"}}};
    std::ofstream(g2p / "pinyin_single.bin", std::ios::binary) << ostrel::MandarinPinyinDict::encodeSingles(singles);
    std::ofstream(g2p / "pinyin_phrases.bin", std::ios::binary) << ostrel::MandarinPinyinDict::encodePhrases(phrases);
    const ostrel::MandarinJiebaHmmTables tables({-0.3, -1e30, -1e30, -1.4},
                                                {{-1e30, -0.9, -0.5, -1e30},
                                                 {-1e30, -1.2, -0.3, -1e30},
                                                 {-0.6, -1e30, -1e30, -0.8},
                                                 {-0.7, -1e30, -1e30, -0.7}},
                                                {{"你", {-1, -9, -9, -2}}, {"好", {-9, -9, -1, -2}}});
    const auto [start, trans, emit] = tables.encoded();
    std::ofstream(g2p / "jieba_hmm_start.bin", std::ios::binary) << start;
    std::ofstream(g2p / "jieba_hmm_trans.bin", std::ios::binary) << trans;
    std::ofstream(g2p / "jieba_hmm_emit.bin", std::ios::binary) << emit;

    const fs::path g2pw = repoDir / "g2pw";
    fs::create_directories(g2pw);
    std::ofstream(g2pw / "vocab.txt", std::ios::binary) << vocabText({"你", "好", "世", "界"});
    std::ofstream(g2pw / "POLYPHONIC_CHARS.txt", std::ios::binary) << "好\tㄏㄠˇ\n好\tㄏㄠˋ\n";
    writeG2pwBundle(g2pw / "g2pw.mlmodelc", favourFourthTone ? std::vector<float>{0, 3} : std::vector<float>{3, 0});
}

}  // namespace ostrel::testing::mandarin
