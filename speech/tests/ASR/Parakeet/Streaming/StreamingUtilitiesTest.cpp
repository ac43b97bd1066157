#include <gtest/gtest.h>

#include <fstream>

#include "platform/Audio/AudioBuffer.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/Streaming/EncoderCacheManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingAsrUtils.hpp"
#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

using namespace ostrel;
using platform::ml::MultiArrayDataType;
using platform::ml::testing::TempFolder;

namespace {

Tokenizer tokenizerOf(const TempFolder& dir, const std::string& json) {
    std::ofstream(dir / "vocab.json") << json;
    return Tokenizer(dir / "vocab.json");
}

}  // namespace

TEST(StreamingTokenizer, DecodesKnownIdsWithWordMarksAsSpacesAndTrimsOnlySpacesAndTabs) {
    TempFolder dir;
    const auto t = tokenizerOf(dir, R"({"0":"<unk>","5":"\u2581hello","6":"\u2581world","7":"\u2581a","8":"\u2581\u2581b",
                                       "9":"end\n","10":"\t","11":"<|endoftext|>","12":"\u2581</s>"})");
    struct Case {
        std::vector<std::int64_t> ids;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{{5, 6}, "hello world"},
                                           {{5, 99, 6}, "hello world"},
                                           {{}, ""},
                                           {{0}, ""},
                                           {{11, 5, 0, 6, 12}, "hello world"},
                                           {{7, 8}, "a  b"},
                                           {{5, 9}, "helloend\n"},
                                           {{10, 5, 10}, "hello"}})
        EXPECT_EQ(t.decode(c.ids), c.text);
    EXPECT_EQ(t.piece(5), "\u2581hello");
    EXPECT_EQ(t.rawToken(42), std::nullopt);
}

TEST(StreamingTokenizer, KeysParseAsSignedDecimalIdsAndOthersAreSkipped) {
    TempFolder dir;
    const auto t = tokenizerOf(dir, R"({"+5":"plus","-1":"minus","1a":"x","2.0":"y"," 3":"z","":"e","4":"four"})");
    EXPECT_EQ(t.piece(5), "plus");
    EXPECT_EQ(t.piece(-1), "minus");
    EXPECT_EQ(t.piece(4), "four");
    EXPECT_EQ(t.vocabulary().size(), 3u);
    EXPECT_EQ(t.vocab().size(), 7u);
}

TEST(StreamingTokenizer, MissingMalformedAndNonObjectFilesFail) {
    TempFolder dir;
    EXPECT_ANY_THROW(Tokenizer(dir / "absent.json"));
    EXPECT_ANY_THROW(tokenizerOf(dir, "{not json"));
    EXPECT_ANY_THROW(tokenizerOf(dir, R"(["a","b"])"));
    EXPECT_ANY_THROW(tokenizerOf(dir, R"({"1": 3})"));
}

TEST(EncoderCacheManagerTest, InitialCachesAreZeroWithAnIntegerLength) {
    const auto c = EncoderCacheManager::createInitialCaches({{2, 3}, {1, 4}, {1}});
    EXPECT_EQ(c.channel->dataType(), MultiArrayDataType::float32);
    EXPECT_EQ(c.time->dataType(), MultiArrayDataType::float32);
    ASSERT_EQ(c.len->dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(c.len->count(), 1);
    EXPECT_EQ((*c.len)[0], 0);
    EXPECT_EQ(c.channel->shape(), (std::vector<std::int64_t>{2, 3}));
    for (std::int64_t i = 0; i < c.channel->count(); ++i) EXPECT_EQ((*c.channel)[i], 0);

    platform::ml::DictionaryFeatureProvider out({{"ch", platform::ml::FeatureValue(c.channel)},
                                                 {"len", platform::ml::FeatureValue::fromInt64(3)}});
    const auto read = EncoderCacheManager::extractCachesFromOutput(out, "ch", "missing", "len");
    EXPECT_EQ(read.channel, c.channel);
    EXPECT_EQ(read.time, nullptr);
    EXPECT_EQ(read.len, nullptr) << "not a multi-array";
}

TEST(StreamingAsrUtilsTest, RemainingAudioDecodesEveryBufferedChunkThenThePaddedTail) {
    struct Case {
        std::size_t samples;
        std::vector<std::size_t> nonZeroPerChunk;
    };
    for (const Case& c : std::vector<Case>{{0, {}}, {1000, {1000}}, {2560, {2560}}, {3000, {2560, 440}},
                                           {6000, {2560, 2560, 880}}}) {
        std::vector<float> buffer(c.samples, 1.0f);
        std::vector<std::size_t> seen;
        const bool processed = StreamingAsrUtils::processRemainingAudio(buffer, 2560, [&](std::span<const float> chunk) {
            ASSERT_EQ(chunk.size(), 2560u);
            seen.push_back(static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), 1.0f)));
        });
        EXPECT_EQ(processed, c.samples > 0);
        EXPECT_EQ(seen, c.nonZeroPerChunk) << c.samples << " samples: no audio is dropped";
        EXPECT_TRUE(buffer.empty());
    }
}

TEST(StreamingAsrUtilsTest, AFailingChunkKeepsItsAudioBuffered) {
    std::vector<float> buffer(3000, 1.0f);
    int calls = 0;
    EXPECT_THROW(StreamingAsrUtils::processRemainingAudio(buffer, 2560,
                                                          [&](std::span<const float>) {
                                                              if (++calls == 2) throw std::runtime_error("boom");
                                                          }),
                 std::runtime_error);
    EXPECT_EQ(buffer.size(), 2560u) << "the first chunk was decoded; the padded tail stays";
}

TEST(StreamingAsrUtilsTest, AppendAudioConvertsToSixteenKilohertzAndResetEmptiesTheSharedState) {
    platform::AudioPCMBuffer pcm(platform::AudioFormat::monoFloat(16000), 4);
    pcm.setFrameLength(4);
    for (int i = 0; i < 4; ++i) pcm.floatChannelData(0)[i] = 0.25f * i;
    std::vector<float> buffer{9.0f};
    StreamingAsrUtils::appendAudio(pcm, AudioConverter(), buffer);
    EXPECT_EQ(buffer, (std::vector<float>{9.0f, 0.0f, 0.25f, 0.5f, 0.75f}));
    std::vector<std::int64_t> ids{1, 2};
    std::int64_t chunks = 4;
    StreamingAsrUtils::resetSharedState(buffer, ids, chunks);
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(chunks, 0);
}
