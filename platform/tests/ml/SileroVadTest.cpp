// End-to-end check on a real recurrent model: the silero voice-activity weights that
// scripts/setup unpacks, run through the model runtime on speech made with espeak-ng and sox.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <vector>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace platform::ml;
using namespace platform::ml::testing;
namespace fs = std::filesystem;

namespace {

constexpr int rate = 16000;
constexpr int chunk = 512;   // samples per prediction at 16 kHz
constexpr int context = 64;  // samples of the previous chunk the model sees again
constexpr double lead = 1.5, tail = 1.5;  // seconds of silence around the speech

fs::path vadWeights() {
    const char* deps = std::getenv("WENDLOW_DEPS_DIR");
    fs::path root = deps ? fs::path(deps) : fs::path(std::getenv("HOME")) / ".cache" / "wendlow-deps";
    return root / "silero-vad" / "weights" / "silero_vad_16k_op15.onnx";
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// 16 kHz mono float samples: silence, a spoken sentence, silence.
std::vector<float> speechWithSilences(const TempFolder& tmp) {
    const auto wav = tmp / "speech.wav";
    const auto raw = tmp / "speech.f32";
    const std::string speak = "espeak-ng -s 150 -w " + quoted(wav) + " 'Please write this down. The meeting moves to Thursday morning.'";
    const std::string convert = "sox " + quoted(wav) + " -t raw -e floating-point -b 32 -r 16000 -c 1 " + quoted(raw) +
                                " silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse pad " + std::to_string(lead) + " " +
                                std::to_string(tail);
    EXPECT_EQ(std::system((speak + " 2>/dev/null").c_str()), 0) << "espeak-ng failed";
    EXPECT_EQ(std::system((convert + " 2>/dev/null").c_str()), 0) << "sox failed";
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
    return samples;
}

}  // namespace

TEST(SileroVad, SpeechIsLikelyAndSilenceIsNot) {
    ASSERT_TRUE(fs::exists(vadWeights())) << vadWeights() << " is missing; run scripts/setup";
    TempFolder tmp;
    const auto folder = tmp / "SileroVad.mlmodelc";
    fs::create_directories(folder);
    fs::create_symlink(vadWeights(), folder / "model.onnx");
    writeStateJson(folder, {{"state", "state", "stateN"}});

    auto model = Model::load(folder);
    ASSERT_EQ(model->description().inputNames(), (std::vector<std::string>{"input", "sr"}));
    ASSERT_EQ(model->description().states.at(0).shape, (std::vector<std::int64_t>{2, 1, 128}));

    const auto samples = speechWithSilences(tmp);
    ASSERT_GT(samples.size(), static_cast<std::size_t>((lead + tail + 1.0) * rate));

    auto state = model->makeState();
    auto window = MultiArray::make({1, chunk + context}, MultiArrayDataType::float32);
    auto probability = MultiArray::make({1, 1}, MultiArrayDataType::float32);
    PredictionOptions options;
    options.outputBackings["output"] = probability;
    DictionaryFeatureProvider features({{"input", window}, {"sr", FeatureValue::fromInt64(rate)}});

    std::vector<float> inSilence, inSpeech;
    float* w = window->dataAs<float>();
    for (std::size_t start = 0; start + chunk <= samples.size(); start += chunk) {
        std::copy(w + chunk, w + chunk + context, w);  // the last 64 samples of the previous chunk
        std::copy(samples.begin() + start, samples.begin() + start + chunk, w + context);
        model->prediction(features, *state, options);
        const double t0 = double(start) / rate, t1 = double(start + chunk) / rate;
        const double speechEnd = double(samples.size()) / rate - tail;
        const float p = probability->dataAs<float>()[0];
        if (t1 < lead - 0.1 || t0 > speechEnd + 0.3) inSilence.push_back(p);
        if (t0 > lead + 0.1 && t1 < speechEnd - 0.1) inSpeech.push_back(p);
    }
    ASSERT_FALSE(inSilence.empty());
    ASSERT_FALSE(inSpeech.empty());
    const float silenceMax = *std::max_element(inSilence.begin(), inSilence.end());
    const double speechMean = std::accumulate(inSpeech.begin(), inSpeech.end(), 0.0) / double(inSpeech.size());
    const auto speechHigh = std::count_if(inSpeech.begin(), inSpeech.end(), [](float p) { return p > 0.5f; });
    EXPECT_LT(silenceMax, 0.2f);
    EXPECT_GT(speechMean, 0.6) << "silence max " << silenceMax;
    EXPECT_GT(double(speechHigh) / double(inSpeech.size()), 0.7);
}
