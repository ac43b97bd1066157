#include "speech/Speaker/CampPlusEmbedder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "support/HubFixture.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;

namespace {

const std::string kRepo = "Brenvale/campplus-coreml";

// Features: the waveform scaled back to unit range. Embedding: the mean and mean square
// of the features spread over 192 values with different weights (not unit length).
std::string preprocessor() {
    return OnnxModelBuilder()
        .input("waveform", TensorType::float32, {1, -1})
        .constant("scale", {1}, {1.0f / 32768.0f})
        .node("Mul", {"waveform", "scale"}, {"features"})
        .output("features", TensorType::float32, {1, -1})
        .bytes();
}

std::string network() {
    std::vector<float> a(192), b(192);
    for (int i = 0; i < 192; ++i) a[i] = static_cast<float>(i % 7) + 1.0f, b[i] = static_cast<float>(i % 5) * 3.0f;
    return OnnxModelBuilder()
        .input("feats", TensorType::float32, {1, -1})
        .constantInt64("axis", {1}, {1})
        .constant("a", {1, 192}, a)
        .constant("b", {1, 192}, b)
        .node("ReduceMean", {"feats"}, {"mean"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{1}}})
        .node("Mul", {"feats", "feats"}, {"squares"})
        .node("ReduceMean", {"squares"}, {"power"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{1}}})
        .node("Mul", {"mean", "a"}, {"first"})
        .node("Mul", {"power", "b"}, {"second"})
        .node("Add", {"first", "second"}, {"embedding"})
        .output("embedding", TensorType::float32, {1, 192})
        .bytes();
}

void writeModel(const fs::path& folder, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / "model.onnx", std::ios::binary) << bytes;
    std::ofstream(folder / "coremldata.bin", std::ios::binary) << "core";
}

float norm(const std::vector<float>& v) {
    float s = 0;
    for (float x : v) s += x * x;
    return std::sqrt(s);
}

std::vector<float> tone(std::size_t n, float amplitude) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = amplitude * std::sin(0.05f * static_cast<float>(i)) + 0.1f;
    return v;
}

class CampPlusTest : public HubFixture {
protected:
    CampPlusTest() {
        hub.addFile(kRepo, "CamPlusPreprocessor.mlmodelc/model.onnx", preprocessor());
        hub.addFile(kRepo, "CamPlusPreprocessor.mlmodelc/coremldata.bin", "core");
        hub.addFile(kRepo, "CamPlusPlus.mlmodelc/model.onnx", network());
        hub.addFile(kRepo, "CamPlusPlus.mlmodelc/coremldata.bin", "core");
    }
};

}  // namespace

TEST_F(CampPlusTest, DownloadsOnlyWhatIsMissingOrWhenForced) {
    const fs::path folder = CampPlusModels::modelFolder();
    EXPECT_EQ(folder.filename(), "campplus");
    writeModel(folder / "CamPlusPreprocessor.mlmodelc", preprocessor());
    EXPECT_EQ(CampPlusModels::download(), folder);  // one model missing: the download runs
    EXPECT_GT(hub.countRequests("CamPlusPlus.mlmodelc/model.onnx"), 0);
    EXPECT_TRUE(CampPlusModels::modelsExist(folder));

    hub.clearRequests();
    EXPECT_EQ(CampPlusModels::download(), folder);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("CampPlusModels", "CAM++ models already present at: " + folder.string()));

    writeFile(folder / "stale.txt", "old");
    CampPlusModels::download(true);
    EXPECT_EQ(readFile(folder / "stale.txt"), "old");  // only what the repository publishes is replaced
    EXPECT_GT(hub.countRequests("model.onnx"), 0);
    EXPECT_TRUE(CampPlusModels::modelsExist(folder));
}

TEST_F(CampPlusTest, PackageOnlyFolderLoadsAndEmbeddingsHaveUnitNorm) {
    const fs::path folder = home.path() / "packages";
    writeModel(folder / "CamPlusPreprocessor.mlpackage", preprocessor());
    writeModel(folder / "CamPlusPlus.mlpackage", network());
    EXPECT_FALSE(CampPlusModels::modelsExist(folder));
    CampPlusEmbedder embedder(CampPlusModels::load(folder));
    EXPECT_EQ(embedder.models().preprocessor->configuration().computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(embedder.models().model->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    for (float amplitude : {0.05f, 0.3f, 0.9f}) {
        const auto e = embedder.embed(tone(16000, amplitude));
        ASSERT_EQ(e.size(), 192u);
        EXPECT_NEAR(norm(e), 1.0f, 1e-5) << amplitude;
        EXPECT_NEAR(CampPlusEmbedder::cosine(e, e), 1.0f, 1e-5);
    }
    // A zero output stays zeros.
    const auto silent = embedder.embed(std::vector<float>(1600, 0.0f));
    EXPECT_EQ(norm(silent), 0.0f);

    // A file gives the embedding of the samples the converter makes of it.
    const auto samples = tone(16000, 0.4f);
    const auto wav = AudioWAV::data(samples, 16000, false);
    const fs::path file = home.path() / "voice.wav";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const auto fromFile = embedder.embed(file);
    const auto fromSamples = embedder.embed(AudioConverter().resampleAudioFile(file));
    EXPECT_EQ(fromFile, fromSamples);
}

TEST_F(CampPlusTest, TheEmbeddingIsTheNetworksOutputForTheFeaturesOfTheScaledWaveform) {
    // The stand-in preprocessor divides by 32768 again, so its features are the samples; the
    // network's output for them is a * mean + b * mean square (the weights of network()),
    // divided by its length. A waveform fed unscaled, or fed to the network in place of the
    // features, changes the balance of the two terms and so the direction.
    const fs::path folder = home.path() / "pinned";
    writeModel(folder / "CamPlusPreprocessor.mlmodelc", preprocessor());
    writeModel(folder / "CamPlusPlus.mlmodelc", network());
    CampPlusEmbedder embedder(CampPlusModels::load(folder));
    for (float amplitude : {0.05f, 0.3f, 0.9f}) {
        const auto samples = tone(16000, amplitude);
        double mean = 0, power = 0;
        for (float x : samples) mean += x, power += static_cast<double>(x) * x;
        mean /= static_cast<double>(samples.size());
        power /= static_cast<double>(samples.size());
        std::vector<double> expected(192);
        double length = 0;
        for (int i = 0; i < 192; ++i) {
            expected[static_cast<std::size_t>(i)] = (i % 7 + 1.0) * mean + (i % 5) * 3.0 * power;
            length += expected[static_cast<std::size_t>(i)] * expected[static_cast<std::size_t>(i)];
        }
        length = std::sqrt(length);
        const auto e = embedder.embed(samples);
        ASSERT_EQ(e.size(), 192u);
        for (std::size_t i = 0; i < 192; ++i) EXPECT_NEAR(e[i], expected[i] / length, 2e-6) << amplitude << " " << i;
    }
}

TEST_F(CampPlusTest, TheFirstAndLastSamplesReachTheNetwork) {
    // A click at either end of an otherwise silent take is all the network hears: its mean and mean
    // square are the click's alone, so the direction is the weights a + b * click.
    const fs::path folder = home.path() / "pinned";
    writeModel(folder / "CamPlusPreprocessor.mlmodelc", preprocessor());
    writeModel(folder / "CamPlusPlus.mlmodelc", network());
    CampPlusEmbedder embedder(CampPlusModels::load(folder));
    for (std::size_t at : {std::size_t{0}, std::size_t{7}}) {
        std::vector<float> samples(8, 0.0f);
        samples[at] = 0.5f;
        std::vector<double> expected(192);
        double length = 0;
        for (int i = 0; i < 192; ++i) {
            const double v = (i % 7 + 1.0) * 0.5 / 8 + (i % 5) * 3.0 * 0.25 / 8;
            expected[static_cast<std::size_t>(i)] = v;
            length += v * v;
        }
        length = std::sqrt(length);
        const auto e = embedder.embed(samples);
        ASSERT_EQ(e.size(), 192u);
        for (std::size_t i = 0; i < 192; ++i) EXPECT_NEAR(e[i], expected[i] / length, 2e-6) << "click at " << at << ", value " << i;
    }
}

TEST_F(CampPlusTest, NonFiniteSamplesAreHeardAsSilence) {
    // The stand-in's embedding is its features' mean and mean square: one lie kept would make it NaN.
    const fs::path folder = home.path() / "pinned";
    writeModel(folder / "CamPlusPreprocessor.mlmodelc", preprocessor());
    writeModel(folder / "CamPlusPlus.mlmodelc", network());
    CampPlusEmbedder embedder(CampPlusModels::load(folder));
    const auto [lying, silent] = withNonFiniteSamples(tone(16000, 0.3f));
    const auto twin = embedder.embed(silent);
    ASSERT_EQ(twin.size(), 192u);
    EXPECT_EQ(embedder.embed(lying), twin);
}

TEST_F(CampPlusTest, MissingModelsAndCosine) {
    const fs::path folder = home.path() / "empty";
    writeModel(folder / "CamPlusPlus.mlmodelc", network());
    try {
        CampPlusModels::load(folder);
        FAIL() << "loaded without a preprocessor";
    } catch (const ASRError& e) {
        EXPECT_STREQ(e.what(), "ASR processing failed: CAM++ model not found: CamPlusPreprocessor");
    }
    EXPECT_FLOAT_EQ(CampPlusEmbedder::cosine(std::vector<float>{1, 0, 0}, std::vector<float>{1, 1}), 1.0f);
    EXPECT_EQ(CampPlusEmbedder::cosine(std::vector<float>{}, std::vector<float>{1, 2}), 0.0f);
}

TEST_F(CampPlusTest, LoadingWithModelsInTheCacheFetchesNothing) {
    // Both entry points download only what is missing: with both models cached, no request.
    const fs::path folder = CampPlusModels::modelFolder();
    writeModel(folder / "CamPlusPreprocessor.mlmodelc", preprocessor());
    writeModel(folder / "CamPlusPlus.mlmodelc", network());
    auto embedder = CampPlusEmbedder::load();
    EXPECT_EQ(embedder.embed(tone(16000, 0.3f)).size(), 192u);
    CampPlusModels::downloadAndLoad();
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(CampPlusTest, AHalfPrecisionEmbeddingIsReadValueByValue) {
    // The same network with its output cast to 16-bit floats gives the same direction, to
    // half precision.
    const fs::path full = home.path() / "full", half = home.path() / "half";
    writeModel(full / "CamPlusPreprocessor.mlmodelc", preprocessor());
    writeModel(full / "CamPlusPlus.mlmodelc", network());
    std::vector<float> a(192), b(192);
    for (int i = 0; i < 192; ++i) a[i] = static_cast<float>(i % 7) + 1.0f, b[i] = static_cast<float>(i % 5) * 3.0f;
    const auto halfNetwork =
        OnnxModelBuilder()
            .input("feats", TensorType::float32, {1, -1})
            .constant("a", {1, 192}, a)
            .constant("b", {1, 192}, b)
            .node("ReduceMean", {"feats"}, {"mean"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{1}}})
            .node("Mul", {"feats", "feats"}, {"squares"})
            .node("ReduceMean", {"squares"}, {"power"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{1}}})
            .node("Mul", {"mean", "a"}, {"first"})
            .node("Mul", {"power", "b"}, {"second"})
            .node("Add", {"first", "second"}, {"sum"})
            .node("Cast", {"sum"}, {"embedding"}, {{"to", std::int64_t{10}}})
            .output("embedding", TensorType::float16, {1, 192})
            .bytes();
    writeModel(half / "CamPlusPreprocessor.mlmodelc", preprocessor());
    writeModel(half / "CamPlusPlus.mlmodelc", halfNetwork);
    const auto samples = tone(16000, 0.3f);
    const auto expected = CampPlusEmbedder(CampPlusModels::load(full)).embed(samples);
    const auto got = CampPlusEmbedder(CampPlusModels::load(half)).embed(samples);
    ASSERT_EQ(got.size(), 192u);
    for (std::size_t i = 0; i < 192; ++i) EXPECT_NEAR(got[i], expected[i], 2e-3) << i;
}
