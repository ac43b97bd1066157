#include <gtest/gtest.h>

#include <algorithm>

#include "speech/TTS/KokoroAne/KokoroAneConstants.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneStage.hpp"

using namespace ostrel;

namespace {
bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}
}  // namespace

TEST(KokoroAneConstantsTest, VariantsReadTheirRawValueExactlyAndCarryTheirRepositoryAndVoices) {
    EXPECT_EQ(kokoro_ane_variant::fromRawValue("mandarin"), KokoroAneVariant::mandarin);
    EXPECT_EQ(kokoro_ane_variant::fromRawValue("Mandarin"), std::nullopt);
    EXPECT_EQ(kokoro_ane_variant::fromRawValue(""), std::nullopt);
    struct Row {
        KokoroAneVariant v;
        Repo repo;
        const char* voice;
        bool subdir;
        std::size_t voices;
    };
    for (const Row& row : {Row{KokoroAneVariant::english, Repo::kokoroAne, "af_heart", false, 54},
                           Row{KokoroAneVariant::mandarin, Repo::kokoroAneZh, "zf_001", true, 103},
                           Row{KokoroAneVariant::japanese, Repo::kokoroAneJa, "jf_alpha", true, 5}}) {
        EXPECT_EQ(kokoro_ane_variant::repo(row.v), row.repo);
        EXPECT_EQ(kokoro_ane_variant::defaultVoice(row.v), row.voice);
        EXPECT_EQ(kokoro_ane_variant::useVoicesSubdir(row.v), row.subdir);
        EXPECT_EQ(kokoro_ane_variant::knownVoices(row.v).size(), row.voices);
        EXPECT_TRUE(contains(kokoro_ane_variant::knownVoices(row.v), row.voice));
    }
    EXPECT_TRUE(contains(KokoroAneConstants::englishVoices(), "af_heart"));
    EXPECT_FALSE(contains(KokoroAneConstants::mandarinVoices(), "af_heart"));
    const auto& zh = KokoroAneConstants::mandarinVoices();
    EXPECT_EQ(zh[0], "af_maple");
    EXPECT_EQ(zh[3], "zf_001");
    EXPECT_EQ(zh[57], "zf_099");
    EXPECT_EQ(zh[58], "zm_009");
    EXPECT_EQ(zh.back(), "zm_100");
    EXPECT_EQ(KokoroAneConstants::englishVoices().back(), "zm_yunyang");
}

TEST(KokoroAneConstantsTest, TheMandarinVoicesAreExactlyTheseInThisOrder) {
    const char* female[] = {"001", "002", "003", "004", "005", "006", "007", "008", "017", "018", "019", "021", "022",
                            "023", "024", "026", "027", "028", "032", "036", "038", "039", "040", "042", "043", "044",
                            "046", "047", "048", "049", "051", "059", "060", "067", "070", "071", "072", "073", "074",
                            "075", "076", "077", "078", "079", "083", "084", "085", "086", "087", "088", "090", "092",
                            "093", "094", "099"};
    const char* male[] = {"009", "010", "011", "012", "013", "014", "015", "016", "020", "025", "029", "030",
                          "031", "033", "034", "035", "037", "041", "045", "050", "052", "053", "054", "055",
                          "056", "057", "058", "061", "062", "063", "064", "065", "066", "068", "069", "080",
                          "081", "082", "089", "091", "095", "096", "097", "098", "100"};
    std::vector<std::string> expected{"af_maple", "af_sol", "bf_vale"};
    for (const char* n : female) expected.push_back(std::string("zf_") + n);
    for (const char* n : male) expected.push_back(std::string("zm_") + n);
    EXPECT_EQ(KokoroAneConstants::mandarinVoices(), expected);
    EXPECT_EQ(kokoro_ane_variant::knownVoices(KokoroAneVariant::mandarin), expected);
}

TEST(KokoroAneConstantsTest, ErrorDescriptions) {
    struct Row {
        KokoroAneError error;
        const char* text;
    };
    const std::vector<Row> rows{
        {KokoroAneError::modelNotLoaded("vocab.json"), "KokoroAne model 'vocab.json' not loaded. Call initialize() first."},
        {KokoroAneError::downloadFailed("x"), "KokoroAne download failed: x"},
        {KokoroAneError::vocabMissing("/m/vocab.json"), "KokoroAne vocab.json not found at /m/vocab.json."},
        {KokoroAneError::vocabParseFailed("/m/vocab.json", "expected top-level JSON object"),
         "KokoroAne vocab.json at /m/vocab.json is malformed: expected top-level JSON object"},
        {KokoroAneError::voicePackMissing("/v/a.bin"), "KokoroAne voice pack not found at /v/a.bin."},
        {KokoroAneError::voiceNotFound("zz", KokoroAneVariant::japanese, {}),
         "KokoroAne voice 'zz' is not available for the japanese variant. Available: "},
        {KokoroAneError::voiceNotFound("zz", KokoroAneVariant::english, {"a", "b"}),
         "KokoroAne voice 'zz' is not available for the english variant. Available: a, b"},
        {KokoroAneError::invalidVoicePack("bad"), "KokoroAne voice pack is invalid: bad"},
        {KokoroAneError::phonemeSequenceTooLong(600), "KokoroAne phoneme sequence has 600 characters (max 510)."},
        {KokoroAneError::inputProcessingFailed("(empty input)"), "KokoroAne input processing failed: (empty input)"},
        {KokoroAneError::acousticFramesExceedCap(2304, 2000),
         "KokoroAne PostAlbert produced T_a=2304 frames > MAX_FRAMES=2000. Chunk the input."},
        {KokoroAneError::predictionFailed("tail", "boom"), "KokoroAne stage 'tail' failed: boom"},
        {KokoroAneError::unexpectedOutputShape("prosody", "MLMultiArray for 'F0'", "nil"),
         "KokoroAne stage 'prosody' returned unexpected shape (expected MLMultiArray for 'F0', got nil)."},
        {KokoroAneError::audioConversionFailed("no"), "KokoroAne audio conversion failed: no"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.error.errorDescription(), row.text);
    const std::string nonFinite = KokoroAneError::nonFiniteModelOutput("postAlbert", "duration").what();
    EXPECT_EQ(nonFinite.rfind("KokoroAne stage 'postAlbert' returned non-finite values in 'duration'. The CoreML "
                              "runtime mis-executed the model on this OS (seen on iOS 27 betas, ",
                              0),
              0u)
        << nonFinite;
    EXPECT_EQ(nonFinite.back(), '.');
}

TEST(KokoroAneConstantsTest, StagesInChainOrderWithTheirBundles) {
    std::vector<std::string> raw, bundles;
    for (auto s : kokoro_ane_stage::allCases) {
        raw.push_back(kokoro_ane_stage::rawValue(s));
        bundles.push_back(kokoro_ane_stage::bundleName(s));
        EXPECT_EQ(kokoro_ane_stage::fromRawValue(raw.back()), s);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"albert", "postAlbert", "alignment", "prosody", "noise", "vocoder", "tail"}));
    EXPECT_EQ(bundles[4], "KokoroNoise_v2.mlmodelc");
    EXPECT_EQ(bundles[6], "KokoroTail_v2.mlmodelc");
    EXPECT_EQ(kokoro_ane_stage::fromRawValue("PostAlbert"), std::nullopt);

    KokoroAneStageTimings t{1, 2, 3, 4, 5, 6, 7};
    EXPECT_DOUBLE_EQ(t.totalMs(), 28);
    KokoroAneStageTimings u = t;
    u.tail = 8;
    EXPECT_FALSE(t == u);
    KokoroAneSynthesisResult r;
    r.samples.resize(48000);
    EXPECT_DOUBLE_EQ(r.durationSeconds(), 2.0);
}
