#include "speech/Diarizer/Extraction/AudioValidation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ostrel;

namespace audio_validation_test {

struct AudioCase {
    const char* what;
    std::size_t samples;
    float level;
    float duration;
    std::vector<std::string> issues;
};

}  // namespace audio_validation_test

using namespace audio_validation_test;

TEST(AudioValidation, DurationAndLoudnessDecideTheIssues) {
    const std::string shortIssue = "Audio too short (minimum 1 second)", quiet = "Audio too quiet or silent";
    const std::vector<AudioCase> cases = {
        {"half a second, loud", 8000, 0.5f, 0.5f, {shortIssue}},
        {"one second exactly", 16000, 0.5f, 1.0f, {}},
        {"a second and a half", 24000, 0.5f, 1.5f, {}},
        {"just above the loudness floor", 24000, 0.011f, 1.5f, {}},
        {"just below the loudness floor", 24000, 0.009f, 1.5f, {quiet}},
        {"short and quiet", 4000, 0.001f, 0.25f, {shortIssue, quiet}},
    };
    for (const auto& c : cases) {
        const auto r = AudioValidation::validateAudio(std::vector<float>(c.samples, c.level));
        EXPECT_FLOAT_EQ(r.durationSeconds, c.duration) << c.what;
        EXPECT_EQ(r.issues, c.issues) << c.what;
        EXPECT_EQ(r.isValid, c.issues.empty()) << c.what;
    }
    // The loudness is the root mean square, not the peak: one loud sample in silence is quiet.
    std::vector<float> click(16000, 0.0f);
    click[100] = 1.0f;
    EXPECT_EQ(AudioValidation::validateAudio(click).issues, std::vector<std::string>{quiet});
}

TEST(AudioValidation, AnEmbeddingIsUsableWhenFiniteAndLongerThanATenth) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(AudioValidation::validateEmbedding({0.11f}));
    EXPECT_TRUE(AudioValidation::validateEmbedding({0.0f, 0.0f, 0.11f}));
    EXPECT_FALSE(AudioValidation::validateEmbedding({0.09f}));
    EXPECT_FALSE(AudioValidation::validateEmbedding({0.1f}));  // exactly a tenth is not longer
    EXPECT_FALSE(AudioValidation::validateEmbedding({0.0f, -0.1f}));
    EXPECT_FALSE(AudioValidation::validateEmbedding({}));
    // Any value that is not finite makes it unusable, wherever it stands and whatever the rest.
    EXPECT_FALSE(AudioValidation::validateEmbedding({nan, 1.0f, 1.0f}));
    EXPECT_FALSE(AudioValidation::validateEmbedding({1.0f, inf}));
    EXPECT_FALSE(AudioValidation::validateEmbedding({-inf, 0.5f}));
}
