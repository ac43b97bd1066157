// `ostrel vad` with the real silero weights on espeak-ng sentences in several voices and speeds,
// with silences of known length off the chunk grid: a pause of 1.2 s or more splits, and every
// segment edge lies within the padding and one chunk of the true edge of the speech.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kChunk = 0.256, kPadding = 0.1;

struct Case {
    std::string voice;
    int wordsPerMinute;
    double lead;
    std::vector<std::string> sentences;
    std::vector<double> gaps;  // after each sentence but the last
};

}  // namespace

TEST(VadPausesCommand, PausesOfOnePointTwoSecondsSplitAndEdgesStayNearTheSpeech) {
    const fs::path weights = ostrel::testing::sileroWeights();
    ASSERT_TRUE(fs::exists(weights)) << weights << " is missing; run scripts/setup";
    platform::ml::testing::TempFolder tmp;
    const Case cases[] = {
        {"en", 120, 0.30, {"Please write this down.", "My phone number changed last week.", "Open the window."}, {1.2, 1.25}},
        {"en-us+f3", 175, 0.43, {"Bring the blue folder to the meeting.", "We moved the date to Monday.", "Thanks."}, {1.2, 1.3}},
        {"en-gb-scotland", 210, 0.52, {"My phone number changed last week.", "Send the report after lunch."}, {1.2}},
        {"en+m3", 150, 0.61, {"Open the window before the storm.", "It rained all night in the valley."}, {1.2}},
        {"en-gb-x-rp", 190, 0.37, {"The meeting moves to Thursday morning.", "Please write this down."}, {1.2}},
        {"en+f4", 100, 0.49, {"We moved the date to Monday.", "Bring the blue folder."}, {1.2}},
        {"en-us+m5", 250, 0.56, {"Send the report after lunch.", "The meeting moves to Thursday morning."}, {1.2}},
        {"en-029", 170, 0.34, {"It rained all night in the valley.", "My phone number changed last week."}, {1.5}},
    };
    for (const auto& c : cases) {
        const std::string name = c.voice + " at " + std::to_string(c.wordsPerMinute);
        std::vector<float> audio = ostrel::testing::soxSilence(tmp.path(), c.lead);
        std::vector<std::pair<double, double>> truth;
        for (std::size_t k = 0; k < c.sentences.size(); ++k) {
            const auto spoken = ostrel::testing::spokenSentence(tmp.path(), c.sentences[k], c.voice, c.wordsPerMinute);
            ASSERT_GT(spoken.size(), 4000u) << name;
            const double start = double(audio.size()) / 16000;
            audio.insert(audio.end(), spoken.begin(), spoken.end());
            truth.push_back({start, double(audio.size()) / 16000});
            const auto gap = ostrel::testing::soxSilence(tmp.path(), k + 1 < c.sentences.size() ? c.gaps[k] : 1.5);
            audio.insert(audio.end(), gap.begin(), gap.end());
        }
        const fs::path wav = tmp / "pauses.wav";
        ostrel::tool::testing::writeWav(wav, audio, true);
        const auto r = ostrel::tool::testing::runTool("vad " + wav.string() + " --model " + weights.string() + " --json");
        ASSERT_EQ(r.status, 0) << name << ": " << r.out;
        const auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
        ASSERT_EQ(j["segments"].size(), truth.size()) << name << ": " << r.out;
        for (std::size_t k = 0; k < truth.size(); ++k) {
            const double start = j["segments"][k]["start"].get<double>(), end = j["segments"][k]["end"].get<double>();
            EXPECT_LE(std::fabs(start - truth[k].first), kChunk + kPadding + 1e-6)
                << name << ", sentence " << k << " starts at " << start << ", the speech at " << truth[k].first;
            EXPECT_LE(std::fabs(end - truth[k].second), kChunk + kPadding + 1e-6)
                << name << ", sentence " << k << " ends at " << end << ", the speech at " << truth[k].second;
        }
    }
}
