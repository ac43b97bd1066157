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
        .node("Add", {"base_scores", "shift"}, {outputName})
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
