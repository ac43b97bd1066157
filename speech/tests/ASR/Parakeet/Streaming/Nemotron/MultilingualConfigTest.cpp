#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/Streaming/Nemotron/MultilingualTestSupport.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"

namespace ostrel::testing {
namespace {

using Config = NemotronMultilingualStreamingConfig;
namespace fs = std::filesystem;

Config readJson(const platform::ml::testing::TempFolder& temp, const std::string& text) {
    const fs::path file = temp / "metadata.json";
    std::ofstream(file) << text;
    return Config::fromFile(file);
}

void expectDefaults(const Config& c) {
    EXPECT_EQ(c.sampleRate, 16000);
    EXPECT_EQ(c.melFeatures, 128);
    EXPECT_EQ(c.chunkMelFrames, 112);
    EXPECT_EQ(c.chunkMs, 1120);
    EXPECT_EQ(c.preEncodeCache, 9);
    EXPECT_EQ(c.totalMelFrames, 121);
    EXPECT_EQ(c.vocabSize, 13087);
    EXPECT_EQ(c.blankIdx, 13087);
    EXPECT_EQ(c.encoderDim, 1024);
    EXPECT_EQ(c.decoderHidden, 640);
    EXPECT_EQ(c.decoderLayers, 2);
    EXPECT_EQ(c.cacheChannelShape, (std::vector<std::int64_t>{1, 24, 56, 1024}));
    EXPECT_EQ(c.cacheTimeShape, (std::vector<std::int64_t>{1, 24, 1024, 8}));
    EXPECT_EQ(c.numPrompts, 128);
    EXPECT_EQ(c.defaultPromptId, 101);
    EXPECT_EQ(c.promptDictionary, (std::map<std::string, std::int64_t>{{"auto", 101}}));
    EXPECT_TRUE(c.langTagTokenIds.empty());
    EXPECT_EQ(c.chunkSamples(), 17920);
}

TEST(MultilingualConfig, DefaultsAndAnEmptyObjectGiveTheSameRecord) {
    expectDefaults(Config());
    platform::ml::testing::TempFolder temp;
    expectDefaults(readJson(temp, "{}"));
}

TEST(MultilingualConfig, DependentDefaultsFollowTheKeysTheyDependOn) {
    platform::ml::testing::TempFolder temp;
    auto c = readJson(temp, R"({"chunk_mel_frames": 56})");
    EXPECT_EQ(c.chunkMs, 560);
    EXPECT_EQ(c.totalMelFrames, 65);
    EXPECT_EQ(c.chunkSamples(), 8960);
    c = readJson(temp, R"({"chunk_mel_frames": 56, "pre_encode_cache": 4})");
    EXPECT_EQ(c.totalMelFrames, 65) << "the total default ignores pre_encode_cache";
    EXPECT_EQ(c.preEncodeCache, 4);
    EXPECT_EQ(readJson(temp, R"({"vocab_size": 16384})").blankIdx, 16384);
    EXPECT_EQ(readJson(temp, R"({"vocab_size": 16384, "blank_idx": "x"})").blankIdx, 16384);
    EXPECT_EQ(readJson(temp, R"({"vocab_size": 16384, "blank_idx": 7})").blankIdx, 7);
    EXPECT_EQ(readJson(temp, R"({"lang_tag_token_ids": [5, 5, 7]})").langTagTokenIds, (std::set<std::int64_t>{5, 7}));
    EXPECT_TRUE(readJson(temp, R"({"lang_tag_token_ids": [5, "x"]})").langTagTokenIds.empty());
    EXPECT_EQ(readJson(temp, R"({"chunk_mel_frames": 112.5, "mel_features": "80"})").chunkMelFrames, 112);
    EXPECT_EQ(readJson(temp, R"({"prompt_dictionary": {"en": 1, "fr": "2"}})").promptDictionary,
              (std::map<std::string, std::int64_t>{{"auto", 101}}));
}

TEST(MultilingualConfig, ATopLevelArrayOrBrokenJsonFails) {
    platform::ml::testing::TempFolder temp;
    try {
        readJson(temp, "[1, 2]");
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_STREQ(e.what(), "ASR processing failed: Invalid multilingual metadata.json format");
    }
    try {
        readJson(temp, R"({"chunk_mel_frames": 5)");
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_NE(std::string(e.what()).find((temp / "metadata.json").string() + " isn\u2019t valid JSON"), std::string::npos)
            << e.what();
    }
    EXPECT_ANY_THROW(Config::fromFile(temp / "missing.json"));
}

TEST(MultilingualConfig, PromptTableTriesTheCodeItsDashFormItsRegionFormThenItsLanguage) {
    Config c;
    c.promptDictionary = {{"en", 1}, {"en-US", 2}, {"auto", 101}, {"zh", 9}};
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> table{
        {std::nullopt, 101}, {"", 101}, {"en", 1},  {"en_US", 2},       {"en-us", 2}, {"EN", 1},
        {"en-GB", 1},        {"fr", 101}, {"auto", 101}, {"zh-hant-tw", 9}, {"pt-BR", 101}};
    for (const auto& [code, id] : table) EXPECT_EQ(c.promptId(code), id) << code.value_or("(none)");
    c.promptDictionary = {{"zh-HANT-TW", 5}};
    EXPECT_EQ(c.promptId("zh-hant-tw"), 5);
    c.promptDictionary.clear();
    EXPECT_EQ(c.promptId("en"), 101);
}

class MultilingualTokenizerTest : public ::testing::Test {
protected:
    NemotronMultilingualTokenizer make(const std::map<std::string, std::string>& pieces, std::set<std::int64_t> tags) {
        nlohmann::json j = pieces;
        std::ofstream(temp / "tokenizer.json") << j.dump();
        return NemotronMultilingualTokenizer(temp / "tokenizer.json", std::move(tags));
    }
    platform::ml::testing::TempFolder temp;
};

TEST_F(MultilingualTokenizerTest, TagsLeaveTheTextAndTheFirstOneNamesTheLanguage) {
    const auto t = make({{"3", "<de>"}, {"4", "\u2581Hallo"}, {"5", "\u2581\u2581Welt"}, {"9", "<en>"}, {"11", "<fr>"},
                         {"12", "<>"}, {"20", "a"}, {"30", "<unk>"}},
                        {3, 9, 11, 12, 13});
    EXPECT_EQ(t.decode(std::vector<std::int64_t>{}), (NemotronMultilingualDecoded{"", std::nullopt}));
    EXPECT_EQ(t.decode(std::vector<std::int64_t>{3, 4, 5, 9}), (NemotronMultilingualDecoded{"Hallo Welt", "de"}));
    EXPECT_EQ(t.decode(std::vector<std::int64_t>{9, 3, 4}), (NemotronMultilingualDecoded{"Hallo", "en"}));
    EXPECT_EQ(t.decode(std::vector<std::int64_t>{13, 11, 4}), (NemotronMultilingualDecoded{"Hallo", "fr"}))
        << "a tag without a piece does not count as a detection";
    EXPECT_EQ(t.decode(std::vector<std::int64_t>{12, 4}).detectedLanguage, std::optional<std::string>(""));
    EXPECT_EQ(t.decode(std::vector<std::int64_t>{4, 99, 20}).text, "Halloa") << "unknown ids leave no gap";
    EXPECT_EQ(t.decode(std::vector<std::int64_t>{30, 4, 30}), (NemotronMultilingualDecoded{"Hallo", std::nullopt}))
        << "a control piece is neither text nor a language";
    EXPECT_EQ(t.langTagTokenId("en"), 9);
    EXPECT_EQ(t.langTagTokenId("EN"), std::nullopt);
    EXPECT_EQ(t.rawToken(5), "\u2581\u2581Welt");
    EXPECT_EQ(t.rawToken(77), std::nullopt);
    EXPECT_EQ(make({{"9", "<en>"}}, {}).langTagTokenId("en"), std::nullopt);
}

TEST_F(MultilingualTokenizerTest, AngleBracketsComeOffOnlyAsAPair) {
    EXPECT_EQ(NemotronMultilingualTokenizer::stripAngleBrackets("<en>"), "en");
    EXPECT_EQ(NemotronMultilingualTokenizer::stripAngleBrackets("<>"), "");
    EXPECT_EQ(NemotronMultilingualTokenizer::stripAngleBrackets("<en"), "<en");
    EXPECT_EQ(NemotronMultilingualTokenizer::stripAngleBrackets(">"), ">");
}

TEST(MultilingualSettings, SwitchesReadOnceParseAsDocumented) {
    using S = NemotronMultilingualSettings;
    for (const std::optional<std::string>& v : {std::optional<std::string>{}, std::optional<std::string>{""}, {"0"}, {"1"},
                                               {"-0.5"}, {" 0.01"}, {"0.01x"}, {"nan"}, {"inf"}})
        EXPECT_EQ(S::parseVadRmsThreshold(v), 0.0f) << v.value_or("(unset)");
    EXPECT_FLOAT_EQ(S::parseVadRmsThreshold("0.01"), 0.01f);
    EXPECT_FLOAT_EQ(S::parseVadRmsThreshold("1e-2"), 0.01f);
    for (const std::optional<std::string>& v : {std::optional<std::string>{}, {""}, {"0"}, {"-3"}, {"2.5"}, {"word"}})
        EXPECT_EQ(S::parseVadHangoverChunks(v), 2) << v.value_or("(unset)");
    EXPECT_EQ(S::parseVadHangoverChunks("+4"), 4);
    EXPECT_EQ(S::parseVadHangoverChunks("1"), 1);
    EXPECT_FLOAT_EQ(S::parseRescueRmsThreshold(std::nullopt), 0.0025f);
    EXPECT_FLOAT_EQ(S::parseRescueRmsThreshold(" 0.1"), 0.0025f);
    EXPECT_FLOAT_EQ(S::parseRescueRmsThreshold("0.1 "), 0.0025f);
    EXPECT_FLOAT_EQ(S::parseRescueRmsThreshold("loud"), 0.0025f);
    EXPECT_FLOAT_EQ(S::parseRescueRmsThreshold("-1"), -1.0f);
    for (const std::string v : {"false", "NO", "0", "No"}) EXPECT_TRUE(S::parseBlankRescueEnabled(v)) << v;
    for (const std::string v : {"1", "yes", "true", ""}) EXPECT_FALSE(S::parseBlankRescueEnabled(v)) << v;
    EXPECT_TRUE(S::parseBlankRescueEnabled(std::nullopt));
    for (const std::string v : {"FALSE", "0", ""}) EXPECT_FALSE(S::parseBiasLogEnabled(v)) << v;
    for (const std::string v : {"no", "1", "yes"}) EXPECT_TRUE(S::parseBiasLogEnabled(v)) << v;
    platform::MapEnvironment env({{"OSTREL_RESCUE_RMS_THRESHOLD", "0"}, {"OSTREL_VAD_RMS_THRESHOLD", "0.05"}});
    const auto s = S::fromEnvironment(env);
    EXPECT_FALSE(s.rescueActive());
    EXPECT_FLOAT_EQ(s.vadRmsThreshold, 0.05f);
    // A record made in code (for setPipelineSettings) starts from what an unset environment gives.
    const S record;
    const auto unset = S::fromEnvironment(platform::MapEnvironment());
    EXPECT_EQ(record.vadRmsThreshold, unset.vadRmsThreshold);
    EXPECT_EQ(record.vadHangoverChunks, unset.vadHangoverChunks);
    EXPECT_EQ(record.rescueRmsThreshold, unset.rescueRmsThreshold);
    EXPECT_EQ(record.blankRescueEnabled, unset.blankRescueEnabled);
    EXPECT_EQ(record.biasLogEnabled, unset.biasLogEnabled);
}

}  // namespace
}  // namespace ostrel::testing
