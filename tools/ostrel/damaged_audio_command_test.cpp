// A file damaged part-way through the real command: what was read before the damage is used,
// the command succeeds, and standard error says which file stopped where.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Shared/Audio/support/AudioFixtures.hpp"
#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace damaged_audio_command_test {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 22050;  // not the engines' 16 kHz: the reported time is of the file itself

// Loud (about 0.9) from 0 to 1 s and from 4 to 6 s, quiet noise between: two segments for the
// scripted voice model, whose probability is a chunk's first sample. The noise keeps the
// encoder from packing seconds into one page.
std::vector<float> twoBursts() {
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
    std::vector<float> out(6 * kRate);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool loud = i < std::size_t{kRate} || i >= std::size_t{4 * kRate};
        out[i] = (loud ? 0.9f : 0.0f) + jitter(noise);
    }
    return out;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the first Ogg page whose granule position reaches `frames` ends, and that position.
std::pair<std::size_t, std::int64_t> oggPageEndPast(const std::string& bytes, std::int64_t frames) {
    std::size_t at = 0;
    while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
        std::int64_t granule = 0;
        std::memcpy(&granule, bytes.data() + at + 6, 8);
        const auto segments = static_cast<unsigned char>(bytes[at + 26]);
        std::size_t size = 27 + segments;
        for (std::size_t k = 0; k < segments; ++k) size += static_cast<unsigned char>(bytes[at + 27 + k]);
        at += size;
        if (granule >= frames) return {at, granule};
    }
    return {0, 0};
}

struct Outcome {
    int status;
    std::string out, err;
};

class DamagedAudioCommand : public ::testing::Test {
protected:
    void SetUp() override { ostrel::testing::writeScriptedVadModel(tmp / "Vad.mlmodelc"); }

    Outcome vad(const fs::path& file) {
        const fs::path errFile = tmp / "stderr.txt";
        const auto r = ostrel::tool::testing::runTool(
            "vad '" + file.string() + "' --model '" + (tmp / "Vad.mlmodelc").string() + "'", " 2>'" + errFile.string() + "'");
        return {r.status, r.out, fileText(errFile)};
    }

    platform::ml::testing::TempFolder tmp;
};

TEST_F(DamagedAudioCommand, VadKeepsWhatWasReadAndSaysWhereTheFileBroke) {
    const auto audio = twoBursts();
    const fs::path good = tmp / "bursts.ogg";
    ostrel::audiotest::encodeAudio(good, "flac", audio, kRate, 1);
    const std::string bytes = fileText(good);
    // Zeros longer than a page after the first page that ends past 2 s, as a broken copy leaves.
    const auto [cut, decodedBeforeCut] = oggPageEndPast(bytes, 2 * kRate);
    ASSERT_GT(cut, 0u);
    ASSERT_LT(cut, bytes.size());
    const std::int64_t wholeSeconds = decodedBeforeCut / kRate;  // the reads of a second each that succeed
    ASSERT_LT(wholeSeconds * kRate, decodedBeforeCut);
    ASSERT_LT(wholeSeconds, 4);
    const fs::path damaged = tmp / "damaged.ogg";
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, cut) << std::string(80000, '\0') << bytes.substr(cut);
    // What was read, on its own.
    const fs::path head = tmp / "head.wav";
    ostrel::audiotest::writeWav(head, std::vector<float>(audio.begin(), audio.begin() + wholeSeconds * kRate), kRate, 1);

    const auto whole = vad(good);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
    const auto part = vad(head);
    ASSERT_EQ(part.status, 0) << part.err;
    ASSERT_NE(part.out, whole.out);  // the damage hides the second burst

    const auto r = vad(damaged);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, part.out);
    const std::string told = "] [WARN] [Ostrel.AudioConverter] " + damaged.string() + ": the audio is damaged after " +
                             std::to_string(wholeSeconds) + ".00 s; the rest was not read\n";
    ASSERT_GT(r.err.size(), told.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - told.size()), told) << r.err;
    EXPECT_EQ(r.err.front(), '[') << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
}  // namespace damaged_audio_command_test
