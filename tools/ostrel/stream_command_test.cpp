#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;

// 16 kHz mono 16-bit PCM WAV.
void writeWav(const fs::path& file, const std::vector<float>& samples) {
    auto put32 = [](std::string& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [](std::string& b, std::uint16_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string b = "RIFF";
    put32(b, 36 + bytes);
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, 16000);
    put32(b, 32000);
    put16(b, 2);
    put16(b, 16);
    b += "data";
    put32(b, bytes);
    for (const float s : samples) put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32000.0f)));
    std::ofstream(file, std::ios::binary) << b;
}

struct Run {
    int status;
    std::string out;
};

Run run(const std::string& args) {
    const std::string command = std::string(OSTREL_TOOL) + " stream " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    const int status = pclose(pipe);
    return {WEXITSTATUS(status), out};
}

// Two seconds of a tone and a scripted end-of-utterance model set (160 ms windows).
class StreamCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::EouModelSetOptions o;
        o.script = {{0, {5, 6}}, {2, {7}}, {4, {1024}}};
        ostrel::testing::writeEouModelSet(tmp / "eou", o);
        std::vector<float> audio(32000);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        writeWav(tmp / "speech.wav", audio);
    }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(StreamCommand, PrintsPartialsTheEndOfUtteranceAndTheFinalText) {
    const auto r = run((tmp / "speech.wav").string() + " --variant parakeet-eou-160ms --model-dir " + (tmp / "eou").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Parakeet EOU 120M (160ms)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] partial: hello\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] partial: hello world\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] end of utterance: hello world\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("final: hello world\n"), std::string::npos) << r.out;
}

TEST_F(StreamCommand, UnknownVariantsAndMissingArgumentsAreUsageErrors) {
    EXPECT_EQ(run((tmp / "speech.wav").string()).status, 2);
    const auto r = run((tmp / "speech.wav").string() + " --variant parakeet-eou-160");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("unknown or unsupported streaming variant parakeet-eou-160"), std::string::npos) << r.out;
    const auto missing = run((tmp / "absent.wav").string() + " --variant nemotron-560ms --model-dir " + tmp.path().string());
    EXPECT_EQ(missing.status, 1);
}
