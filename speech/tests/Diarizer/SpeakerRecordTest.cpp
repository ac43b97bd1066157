#include "speech/Diarizer/Clustering/Speaker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "Diarizer/support/Voices.hpp"

using namespace ostrel;
using ostrel::testing::voice;

namespace {

float norm(const std::vector<float>& v) {
    float s = 0;
    for (float x : v) s += x * x;
    return std::sqrt(s);
}

RawEmbedding raw(std::size_t axis, double secondsAfterEpoch) {
    return RawEmbedding(platform::Uuid::random(), voice(axis),
                        SpeakerDate(std::chrono::seconds(static_cast<long long>(secondsAfterEpoch))));
}

}  // namespace

TEST(SpeakerRecord, CreationFillsIdNameAndDates) {
    const Speaker anonymous(std::nullopt, std::nullopt, voice(0, 0, 255, 3.0f));
    EXPECT_TRUE(platform::Uuid::parse(anonymous.id()).has_value());
    EXPECT_EQ(anonymous.id(), platform::Uuid::parse(anonymous.id())->string());  // upper case
    EXPECT_EQ(anonymous.name, anonymous.id());
    EXPECT_EQ(anonymous.createdAt, anonymous.updatedAt);
    EXPECT_NEAR(norm(anonymous.currentEmbedding), 1.0f, 1e-6);
    EXPECT_EQ(anonymous.updateCount, 1);

    const Speaker named("7", std::nullopt, voice(1));
    EXPECT_EQ(named.name, "7");
}

TEST(SpeakerRecord, WeakEmbeddingsChangeNothing) {
    Speaker s("1", "One", voice(0));
    const auto before = s.currentEmbedding;
    s.addRawEmbedding(RawEmbedding(platform::Uuid::random(), std::vector<float>(256, 0.0f), SpeakerDate{}));
    s.updateMainEmbedding(3.0f, std::vector<float>(256, 0.0f), platform::Uuid::random(), 0.9f);
    EXPECT_TRUE(s.rawEmbeddings.empty());
    EXPECT_EQ(s.duration, 0.0f);
    EXPECT_EQ(s.updateCount, 1);
    EXPECT_EQ(s.currentEmbedding, before);
}

TEST(SpeakerRecord, KeepsTheNewestFiftyStoredEmbeddings) {
    Speaker s("1", "One", voice(0));
    for (int i = 0; i < 51; ++i) s.addRawEmbedding(raw(static_cast<std::size_t>(i % 3), i));
    ASSERT_EQ(s.rawEmbeddings.size(), 50u);
    EXPECT_EQ(s.rawEmbeddings.front().timestamp, SpeakerDate(std::chrono::seconds(1)));
}

TEST(SpeakerRecord, FirstUpdateTakesTheNewEmbeddingWhateverAlpha) {
    Speaker s("1", "One", voice(0));
    const auto segment = platform::Uuid::random();
    s.updateMainEmbedding(2.5f, voice(1, 0, 255, 4.0f), segment, 0.9f);
    EXPECT_NEAR(s.currentEmbedding[1], 1.0f, 1e-6);
    EXPECT_NEAR(s.currentEmbedding[0], 0.0f, 1e-6);
    ASSERT_EQ(s.rawEmbeddings.size(), 1u);
    EXPECT_EQ(s.rawEmbeddings[0].segmentId, segment);
    EXPECT_NEAR(s.rawEmbeddings[0].embedding[1], 1.0f, 1e-6);
    EXPECT_EQ(s.duration, 2.5f);
    EXPECT_EQ(s.updateCount, 2);

    // Removing the last stored embedding leaves the main embedding as it was.
    const auto main = s.currentEmbedding;
    EXPECT_TRUE(s.removeRawEmbedding(segment).has_value());
    EXPECT_EQ(s.currentEmbedding, main);
    EXPECT_FALSE(s.removeRawEmbedding(segment).has_value());
}

TEST(SpeakerRecord, MergingKeepsTheNewestAndAUnitLengthMean) {
    Speaker a("1", "A", voice(0)), b("2", "B", voice(1));
    for (int i = 0; i < 30; ++i) a.rawEmbeddings.push_back(raw(0, i * 2));      // even seconds
    for (int i = 0; i < 30; ++i) b.rawEmbeddings.push_back(raw(1, i * 2 + 1));  // odd seconds
    a.updateCount = 3;
    b.updateCount = 4;
    a.mergeWith(b);
    ASSERT_EQ(a.rawEmbeddings.size(), 50u);
    EXPECT_EQ(a.rawEmbeddings.front().timestamp, SpeakerDate(std::chrono::seconds(59)));
    EXPECT_EQ(a.rawEmbeddings.back().timestamp, SpeakerDate(std::chrono::seconds(10)));
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.updateCount, 7);
    EXPECT_NEAR(norm(a.currentEmbedding), 1.0f, 1e-5);

    Speaker c("3", "C", voice(0)), d("4", "D", voice(1));
    for (int i = 0; i < 20; ++i) c.rawEmbeddings.push_back(raw(0, 100 + i));
    for (int i = 0; i < 20; ++i) d.rawEmbeddings.push_back(raw(1, i));
    c.mergeWith(d, std::string("Merged"));
    ASSERT_EQ(c.rawEmbeddings.size(), 40u);
    EXPECT_EQ(c.rawEmbeddings[19].timestamp, SpeakerDate(std::chrono::seconds(119)));  // self first, unsorted
    EXPECT_EQ(c.rawEmbeddings[20].timestamp, SpeakerDate(std::chrono::seconds(0)));
    EXPECT_EQ(c.name, "Merged");
    EXPECT_EQ(c.id(), "3");
}

TEST(SpeakerRecord, RoundTripsThroughJSONAndRequiresEveryKey) {
    Speaker s("12", "Twelve", voice(2), 4.5f);
    s.addRawEmbedding(raw(2, 1000));
    s.isPermanent = true;
    const std::string json = s.toJSON();
    EXPECT_EQ(json.find("\"id\""), 1u);  // keys in declaration order
    EXPECT_LT(json.find("\"rawEmbeddings\""), json.find("\"isPermanent\""));
    const Speaker back = Speaker::fromJSON(json);
    EXPECT_EQ(back.id(), "12");
    EXPECT_EQ(back.name, "Twelve");
    EXPECT_EQ(back.currentEmbedding, s.currentEmbedding);
    EXPECT_EQ(back.duration, 4.5f);
    EXPECT_EQ(back.updateCount, s.updateCount);
    EXPECT_TRUE(back.isPermanent);
    ASSERT_EQ(back.rawEmbeddings.size(), 1u);
    EXPECT_EQ(back.rawEmbeddings[0].segmentId, s.rawEmbeddings[0].segmentId);
    EXPECT_NEAR(referenceSeconds(back.createdAt), referenceSeconds(s.createdAt), 1e-3);

    for (const char* missing : {"\"isPermanent\":true", "\"updateCount\":1"}) {
        std::string broken = json;
        const auto at = broken.find(missing);
        ASSERT_NE(at, std::string::npos) << missing;
        broken.erase(at, std::string(missing).size());
        if (broken[at - 1] == ',') broken.erase(at - 1, 1);
        else if (broken[at] == ',') broken.erase(at, 1);
        EXPECT_THROW(Speaker::fromJSON(broken), std::invalid_argument) << missing;
    }
    std::string wrongType = json;
    wrongType.replace(wrongType.find("\"isPermanent\":true"), 18, "\"isPermanent\":1");
    EXPECT_THROW(Speaker::fromJSON(wrongType), std::invalid_argument);
}

TEST(SpeakerRecord, SnapshotIdsFromNumericAndOtherIds) {
    struct Case {
        const char* id;
        std::int64_t expected;
    };
    for (const Case& c : std::vector<Case>{{"12", 12}, {"+7", 7}, {"-3", -3},
                                           {"-9223372036854775808", INT64_MIN}}) {
        EXPECT_EQ(Speaker(c.id, std::nullopt, voice(0)).toSendable().id, c.expected) << c.id;
    }
    for (const char* other : {"Ada Lovelace", "12a", "+", "+-5", "", "99999999999999999999"}) {
        const auto snapshot = Speaker(other, "x", voice(0)).toSendable();
        EXPECT_GE(snapshot.id, 0) << other;
    }
    const SendableSpeaker unnamed(42, "", 1.0f, {}, SpeakerDate{}, SpeakerDate{});
    EXPECT_EQ(unnamed.label(), "Speaker #42");
    // Two snapshots are the same speaker when both the id and the name agree.
    const SendableSpeaker named(42, "Ada", 2.0f, {1.0f}, SpeakerDate{}, SpeakerDate{});
    const SendableSpeaker otherId(43, "", 1.0f, {}, SpeakerDate{}, SpeakerDate{});
    EXPECT_TRUE(unnamed == SendableSpeaker(42, "", 5.0f, {0.5f}, SpeakerDate{}, SpeakerDate{}));
    EXPECT_FALSE(unnamed == named);
    EXPECT_FALSE(unnamed == otherId);
}
