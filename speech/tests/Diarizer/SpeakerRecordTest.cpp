#include "speech/Diarizer/Clustering/Speaker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "speech/Diarizer/Offline/Utils/VDSPOperations.hpp"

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

TEST(SpeakerRecord, TheStorageFloorIsASumOfSquaresAboveOneHundredth) {
    // Entries are stored as they are handed over (a decoded record keeps its values), so the
    // floor applies to the entry's own embedding: exactly 0.01 is refused, a little more kept.
    const std::vector<float> atFloor = [] {
        std::vector<float> v(256, 0.0f);
        v[0] = 0.06f, v[1] = 0.08f;
        return v;
    }();
    ASSERT_EQ(VDSPOperations::sumOfSquares(atFloor), 0.01f);
    const std::vector<float> above = voice(2, 0, 255, 0.105f);  // sum of squares about 0.011
    struct Case {
        const std::vector<float>* embedding;
        bool stored;
    };
    for (const Case& c : {Case{&atFloor, false}, Case{&above, true}}) {
        Speaker s("1", "One", voice(5));
        RawEmbedding entry(platform::Uuid::random(), {}, SpeakerDate{});
        entry.embedding = *c.embedding;
        s.addRawEmbedding(entry);
        EXPECT_EQ(s.rawEmbeddings.size(), c.stored ? 1u : 0u) << c.stored;
        EXPECT_EQ(s.currentEmbedding == voice(5), !c.stored) << c.stored;

        Speaker u("2", "Two", voice(5));
        u.updateMainEmbedding(1.5f, *c.embedding, platform::Uuid::random(), 0.9f);
        EXPECT_EQ(u.updateCount, c.stored ? 2 : 1) << c.stored;
        EXPECT_EQ(u.duration, c.stored ? 1.5f : 0.0f) << c.stored;
    }
}

TEST(SpeakerRecord, AMainEmbeddingShorterThanTheNormFloorIsDividedByIt) {
    // Decoded stored embeddings may be tiny: their mean is divided by 1e-12, not made unit length.
    Speaker s("1", "One", voice(5));
    for (int i = 0; i < 3; ++i) {
        RawEmbedding entry(platform::Uuid::random(), {}, SpeakerDate{});
        entry.embedding = voice(0, 0, 255, 1e-13f);
        s.rawEmbeddings.push_back(entry);
    }
    s.recalculateMainEmbedding();
    EXPECT_NEAR(s.currentEmbedding[0], 0.1f, 1e-6);
    EXPECT_EQ(s.currentEmbedding[5], 0.0f);
}

TEST(SpeakerRecord, RecordsAreEqualAndHashedByTheirIdAlone) {
    const Speaker a("7", "Ada", voice(0), 1.0f), sameId("7", "Grace", voice(1), 9.0f), other("8", "Ada", voice(0), 1.0f);
    EXPECT_TRUE(a == sameId);
    EXPECT_FALSE(a == other);
    EXPECT_EQ(std::hash<Speaker>{}(a), std::hash<Speaker>{}(sameId));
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

    // Exactly fifty together: kept unsorted, self first, even when the other's are newer.
    Speaker e("5", "E", voice(0)), f("6", "F", voice(1));
    for (int i = 0; i < 25; ++i) e.rawEmbeddings.push_back(raw(0, i));
    for (int i = 0; i < 25; ++i) f.rawEmbeddings.push_back(raw(1, 100 + i));
    e.mergeWith(f);
    ASSERT_EQ(e.rawEmbeddings.size(), 50u);
    EXPECT_EQ(e.rawEmbeddings.front().timestamp, SpeakerDate(std::chrono::seconds(0)));
    EXPECT_EQ(e.rawEmbeddings.back().timestamp, SpeakerDate(std::chrono::seconds(124)));

    // Trimmed with equal timestamps: the kept fifty are the first fifty, in their order.
    Speaker g("7", "G", voice(0)), h("8", "H", voice(1));
    for (int i = 0; i < 30; ++i) g.rawEmbeddings.push_back(raw(0, 5));
    for (int i = 0; i < 30; ++i) h.rawEmbeddings.push_back(raw(1, 5));
    std::vector<platform::Uuid> expected;
    for (const auto& r : g.rawEmbeddings) expected.push_back(r.segmentId);
    for (int i = 0; i < 20; ++i) expected.push_back(h.rawEmbeddings[static_cast<std::size_t>(i)].segmentId);
    g.mergeWith(h);
    ASSERT_EQ(g.rawEmbeddings.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(g.rawEmbeddings[i].segmentId, expected[i]) << i;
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

    // Dates are seconds since 2001-01-01 00:00:00 UTC (978,307,200 s after the Unix epoch).
    const SpeakerDate at100(std::chrono::seconds(978307300));
    const Speaker dated("3", "Three", voice(1), 1.0f, at100, at100);
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(dated.toJSON())["createdAt"].get<double>(), 100.0);
    EXPECT_DOUBLE_EQ(referenceSeconds(at100), 100.0);
    EXPECT_EQ(dateFromReferenceSeconds(-978307200.0), SpeakerDate{});
    auto zero = nlohmann::json::parse(dated.toJSON());
    zero["updatedAt"] = 0;
    EXPECT_EQ(Speaker::fromJSON(zero.dump()).updatedAt, SpeakerDate(std::chrono::seconds(978307200)));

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
    // Other texts, out-of-range numbers among them, get non-negative numbers derived from the
    // text: the same text the same number, these texts all different ones.
    std::set<std::int64_t> seen;
    const std::vector<const char*> others = {"Ada Lovelace", "Grace Hopper", "12a", "+", "+-5", "",
                                             "99999999999999999999", "99999999999999999998", "-99999999999999999999"};
    for (const char* other : others) {
        const auto snapshot = Speaker(other, "x", voice(0)).toSendable();
        EXPECT_GE(snapshot.id, 0) << other;
        EXPECT_EQ(snapshot.id, Speaker(other, "y", voice(1)).toSendable().id) << other;
        seen.insert(snapshot.id);
    }
    EXPECT_EQ(seen.size(), others.size());
    const SendableSpeaker unnamed(42, "", 1.0f, {}, SpeakerDate{}, SpeakerDate{});
    EXPECT_EQ(unnamed.label(), "Speaker #42");
    // Two snapshots are the same speaker when both the id and the name agree.
    const SendableSpeaker named(42, "Ada", 2.0f, {1.0f}, SpeakerDate{}, SpeakerDate{});
    const SendableSpeaker otherId(43, "", 1.0f, {}, SpeakerDate{}, SpeakerDate{});
    EXPECT_TRUE(unnamed == SendableSpeaker(42, "", 5.0f, {0.5f}, SpeakerDate{}, SpeakerDate{}));
    EXPECT_FALSE(unnamed == named);
    EXPECT_FALSE(unnamed == otherId);
}
