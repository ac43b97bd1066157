#include <gtest/gtest.h>

#include "Diarizer/support/ScriptedLSEEND.hpp"
#include "Diarizer/support/Voices.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDError.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDFeatureProvider.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDModel.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

using namespace ostrel;
using platform::ml::testing::TempFolder;


TEST(LSEENDMetadata, SnakeAndCamelCaseKeysDecodeAlike) {
    const auto m = ostrel::testing::scriptedLSEENDMetadata();
    const auto snake = LSEENDMetadata::fromJSON(ostrel::testing::snakeCaseMetadataJSON(m));
    const auto camel = LSEENDMetadata::fromJSON(m.toJSON());
    EXPECT_EQ(snake.toJSON(), camel.toJSON());
    EXPECT_EQ(snake.maxNspks, 6);
    EXPECT_EQ(snake.encNLayers, 2);
    EXPECT_FLOAT_EQ(snake.frameDurationSeconds, 0.1f);
    EXPECT_EQ(m.toJSON().rfind("{\"chunkSize\":5,\"frameDurationSeconds\":", 0), 0u);

    auto broken = nlohmann::json::parse(m.toJSON());
    broken.erase("convDelay");
    EXPECT_THROW(LSEENDMetadata::fromJSON(broken.dump()), LSEENDMetadataDecodingError);
    broken = nlohmann::json::parse(m.toJSON());
    broken["chunkSize"] = 2.5;
    EXPECT_THROW(LSEENDMetadata::fromJSON(broken.dump()), LSEENDMetadataDecodingError);
    broken["chunkSize"] = 5;
    broken["nHeads"] = 0;
    EXPECT_THROW(LSEENDMetadata::fromJSON(broken.dump()), LSEENDMetadataDecodingError);
}

TEST(LSEENDMetadata, TheSmallestGeometryDecodesAndNothingSmaller) {
    // One output frame per chunk from a single mel frame, no context, one attention head: a
    // usable model.
    auto smallest = nlohmann::json::parse(ostrel::testing::scriptedLSEENDMetadata().toJSON());
    smallest["nHeads"] = 1;
    smallest["chunkSize"] = 1;
    smallest["subsampling"] = 1;
    smallest["contextSize"] = 0;
    smallest["convDelay"] = 0;
    const auto m = LSEENDMetadata::fromJSON(smallest.dump());
    EXPECT_EQ(m.chunkSize, 1);
    EXPECT_EQ(m.nHeads, 1);
    EXPECT_EQ(m.melFrames(), 1);
    // A frame of no duration has no frame rate.
    for (const char* key : {"chunkSize", "subsampling", "hopLength", "winLength", "nMels", "sampleRate",
                            "frameDurationSeconds"}) {
        auto broken = smallest;
        broken[key] = 0;
        EXPECT_THROW(LSEENDMetadata::fromJSON(broken.dump()), LSEENDMetadataDecodingError) << key;
    }
}

// Sizes that may be none (no speakers of either count, no context, delay, units, layers or
// kernel) decode as zero, and the state gets its empty shapes; below zero is refused.
TEST(LSEENDMetadata, SizesThatMayBeNoneDecodeAsZero) {
    const auto base = nlohmann::json::parse(ostrel::testing::scriptedLSEENDMetadata().toJSON());
    for (const char* key : {"maxSpeakers", "maxNspks", "contextSize", "convDelay", "nUnits", "encNLayers", "decNLayers",
                            "convKernelSize"}) {
        auto zero = base;
        zero[key] = 0;
        const auto m = LSEENDMetadata::fromJSON(zero.dump());
        EXPECT_EQ(nlohmann::json::parse(m.toJSON())[key], 0) << key;
        auto below = base;
        below[key] = -1;
        EXPECT_THROW(LSEENDMetadata::fromJSON(below.dump()), LSEENDMetadataDecodingError) << key;
    }
    auto none = base;
    none["maxNspks"] = 0;
    const auto state = LSEENDState::make(LSEENDMetadata::fromJSON(none.dump()));
    EXPECT_EQ(state.decRetKv->shape(), (std::vector<std::int64_t>{1, 0, 2, 4, 4}));
}

TEST(LSEENDMetadata, DerivedSizes) {
    LSEENDMetadata m = ostrel::testing::scriptedLSEENDMetadata();
    m.chunkSize = 1;
    EXPECT_EQ(m.melFrames(), 15);
    m.chunkSize = 5;
    EXPECT_EQ(m.melFrames(), 55);
    for (auto [win, fft] : {std::pair{400, 512}, {512, 512}, {513, 1024}, {1, 1}}) {
        m.winLength = win;
        EXPECT_EQ(m.nFFT(), fft) << win;
    }
    m.nUnits = 256;
    m.nHeads = 4;
    EXPECT_EQ(m.headDim(), 64);
    m.nUnits = 250;
    EXPECT_EQ(m.headDim(), 62);
}

TEST(LSEENDState, CopiesAreIndependentAssignmentsShare) {
    const auto m = ostrel::testing::scriptedLSEENDMetadata();
    auto a = LSEENDState::make(m);
    EXPECT_EQ(a.encRetKv->shape(), (std::vector<std::int64_t>{2, 1, 2, 4, 4}));
    EXPECT_EQ(a.decRetKv->shape(), (std::vector<std::int64_t>{1, 6, 2, 4, 4}));
    EXPECT_EQ(a.cnnWindow->shape(), (std::vector<std::int64_t>{1, 8, 4}));
    auto copy = a.copy();
    auto shared = a;
    copy.encRetKv->setValue(0, 3.0);
    EXPECT_EQ((*a.encRetKv)[0], 0.0);
    shared.encRetKv->setValue(0, 5.0);
    EXPECT_EQ((*a.encRetKv)[0], 5.0);
    a.copy(copy);
    a.reset();
    EXPECT_EQ((*copy.encRetKv)[0], 5.0);
    EXPECT_EQ((*a.encRetKv)[0], 0.0);
}

TEST(LSEENDModel, StepsAdvanceTheStateInPlace) {
    TempFolder tmp;
    LSEENDModel model(ostrel::testing::writeScriptedLSEEND(tmp / "Step.mlmodelc"), ComputeUnits::cpuOnly);
    const auto& m = model.metadata();
    EXPECT_EQ(m.melFrames(), 55);
    LSEENDInput input(m);
    std::vector<float> mel(static_cast<std::size_t>(55 * 23), 0.0f);
    input.loadInputs(mel, std::vector<float>{0, 0, 1, 1, 1});
    EXPECT_EQ(input.warmupFrames, 2);
    const auto rows = model.predict(input);
    EXPECT_EQ(rows.size(), 12u);  // rows 2, 3 and 4 of four speakers
    EXPECT_EQ((*input.state().encRetScale)[0], 1.0);
    EXPECT_EQ((*input.state().decRetKv)[17], 1.0);
    // The output rows are padded to 16 values; only the four speakers are read.
    EXPECT_EQ(input.outputProbs()->strides(), (std::vector<std::int64_t>{80, 16, 1}));
    for (float v : rows) EXPECT_GE(v, 0.0f);

    input.warmupFrames = 5;
    EXPECT_TRUE(model.predict(input).empty());
    EXPECT_EQ((*input.state().encRetScale)[0], 2.0);

    // A replaced state is what the next step reads and writes.
    auto other = LSEENDState::make(m);
    input.setState(other);
    input.warmupFrames = 0;
    EXPECT_EQ(model.predict(input).size(), 20u);
    EXPECT_EQ((*other.encRetScale)[0], 1.0);

    input.loadInputs(mel, std::vector<float>{1, 0, 1, 0, 1});
    EXPECT_EQ(input.warmupFrames, 2);
    try {
        input.loadInputs(mel, std::vector<float>{1, 1, 1});
        FAIL();
    } catch (const LSEENDError& e) {
        EXPECT_STREQ(e.what(), "Input size mismatch: new=3 expected=5");
        EXPECT_EQ(e.errorCase(), LSEENDErrorCase::invalidInputSize);
    }
    EXPECT_EQ(input.featureNames().size(), 8u);
    EXPECT_FALSE(input.featureValue("probs"));
}

TEST(LSEENDModel, ConfigMetadataIsRequired) {
    TempFolder tmp;
    ostrel::testing::ScriptedLSEENDOptions o;
    o.writeConfig = false;
    try {
        LSEENDModel model(ostrel::testing::writeScriptedLSEEND(tmp / "Bare.mlmodelc", o), ComputeUnits::cpuOnly);
        FAIL();
    } catch (const LSEENDError& e) {
        EXPECT_STREQ(e.what(), "No `config` found in model metadata");
    }
}

TEST(LSEENDModel, AModelWhoseShapesDisagreeWithItsConfigIsRefused) {
    TempFolder tmp;
    ostrel::testing::ScriptedLSEENDOptions o;
    o.metadata.contextSize = 8;  // the model is built for 57 mel frames
    const auto folder = ostrel::testing::writeScriptedLSEEND(tmp / "Wide.mlmodelc", o);
    // The same model described by a config of 55 frames.
    auto config = ostrel::testing::scriptedLSEENDMetadata();
    try {
        LSEENDModel wrong(ostrel::testing::writeScriptedLSEEND(tmp / "Mismatch.mlmodelc",
                                                               [&] {
                                                                   auto p = o;
                                                                   p.configOverride = config;
                                                                   return p;
                                                               }()),
                          ComputeUnits::cpuOnly);
        FAIL();
    } catch (const LSEENDError& e) {
        EXPECT_STREQ(e.what(), "Model feature features has shape [1, 57, 23] but its config gives [1, 55, 23]");
    }
    EXPECT_NO_THROW(LSEENDModel(folder, ComputeUnits::cpuOnly));
}

TEST(LSEENDModel, ACachedModelLoadsWithoutTheNetwork) {
    TempFolder tmp;
    const auto folder = tmp / "ls-eend/dih3/optimized/dih3/500ms/ls_eend_dih3_500ms.mlmodelc";
    ostrel::testing::writeScriptedLSEEND(folder);
    platform::SystemLog::shared().clear();
    const bool wasOffline = ModelHub::offlineMode();
    ModelHub::setOfflineMode(true);
    const auto model = LSEENDModel::loadFromHuggingFace(ModelNames::LSEEND::Variant::dihard3,
                                                        ModelNames::LSEEND::StepSize::step500ms, tmp.path(),
                                                        ComputeUnits::cpuOnly);
    ModelHub::setOfflineMode(wasOffline);
    EXPECT_EQ(model->metadata().chunkSize, 5);
    EXPECT_TRUE(ostrel::testing::loggedMessages("LS-EEND Model").empty());
}

TEST(StreamingChunkQueue, ChunksOverlapByTheirContextAndCompactRarely) {
    StreamingChunkQueue q(4, 2, 1, 1);
    EXPECT_EQ(q.paddedChunkFloats(), 7);
    EXPECT_EQ(q.unreadFloats(), 2);  // the zero left context
    std::vector<float> data(10);
    for (int i = 0; i < 10; ++i) data[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    q.append(data);
    EXPECT_EQ(q.readyChunks(), 2);
    EXPECT_EQ(*q.popNextChunk(), (std::vector<float>{0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(*q.popNextChunk(), (std::vector<float>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(q.popNextChunk());
    const auto capacity = q.capacity();
    q.append(std::vector<float>{11, 12});  // fits: no compaction
    EXPECT_EQ(q.head(), 8);
    q.append(std::vector<float>(static_cast<std::size_t>(capacity), 0.5f));  // would outgrow: compacts first
    EXPECT_EQ(q.head(), 0);
    EXPECT_EQ(q.popNextChunk()->front(), 7.0f);
    q.reset();
    EXPECT_EQ(q.unreadFloats(), 2);
    EXPECT_FALSE(StreamingChunkQueue(2, 1, 0, 1).popAllChunks());
}

namespace {
LSEENDMetadata withDelay(std::int64_t delay) {
    auto m = ostrel::testing::scriptedLSEENDMetadata();
    m.convDelay = delay;
    return m;
}
}  // namespace

TEST(LSEENDFeatureProvider, DecoderMasksAndWarmUpForEachDelay) {
    struct Case {
        std::int64_t delay;
        std::vector<std::vector<float>> masks;
        std::vector<std::int64_t> warmups;
    } cases[] = {
        {2, {{0, 0, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}}, {2, 0, 0}},
        {7, {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 1}, {1, 1, 1, 1, 1}}, {5, 2, 0}},
    };
    for (const auto& c : cases) {
        LSEENDFeatureProvider p(withDelay(c.delay));
        p.enqueueAudio(std::vector<float>(40000, 0.01f), 16000.0, true);
        for (std::size_t k = 0; k < c.masks.size(); ++k) {
            auto* input = p.emitNextChunk();
            ASSERT_NE(input, nullptr);
            const auto mask = input->decoderMask()->toFloats();
            EXPECT_EQ(mask, c.masks[k]) << "delay " << c.delay << " chunk " << k;
            EXPECT_EQ(input->warmupFrames, c.warmups[k]);
        }
    }
}

TEST(LSEENDFeatureProvider, FramesStartWithTheZeroContextAndRepeatAfterReset) {
    const auto m = ostrel::testing::scriptedLSEENDMetadata();
    LSEENDFeatureProvider p(m);
    p.enqueueAudio(std::vector<float>(8095, 0.1f), std::nullopt, true);
    EXPECT_EQ(p.readyChunks(), 0);
    p.enqueueAudio(std::vector<float>(1, 0.1f), std::nullopt, true);
    EXPECT_EQ(p.readyChunks(), 1);

    std::vector<float> audio(20000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    auto inputs = [&](LSEENDFeatureProvider& provider) {
        provider.enqueueAudio(audio, 16000.0, true);
        std::vector<std::vector<float>> out;
        while (auto* in = provider.emitNextChunk()) out.push_back(in->melFeatures()->toFloats());
        return out;
    };
    LSEENDFeatureProvider fresh(m);
    const auto first = inputs(fresh);
    ASSERT_EQ(first.size(), 2u);
    for (std::size_t i = 0; i < 7u * 23u; ++i) ASSERT_EQ(first[0][i], 0.0f) << i;
    // The first real frame is its own mean (all zeros); the next ones are not.
    float spread = 0;
    for (std::size_t i = 8u * 23u; i < 9u * 23u; ++i) spread += std::fabs(first[0][i]);
    EXPECT_GT(spread, 0.0f);
    fresh.reset();
    EXPECT_EQ(inputs(fresh), first);
}

namespace {
// The LS-EEND front end written out plainly: frame t windows the samples [160 t - 200,
// 160 t + 200) (zeros before the stream) with a periodic Hann window of 400, a 512-point DFT
// of the window centred in the frame, the shared mel bands, log10 of the energy floored at
// 1e-10, then the running mean of all frames so far (this one included) taken off.
std::vector<std::vector<double>> lseendReferenceFrames(const std::vector<float>& audio, int frames, int nMels) {
    const int nFFT = 512, hop = 160, win = 400, bins = nFFT / 2 + 1;
    const auto bands = AudioMelSpectrogram::melFilterbank(nFFT, nMels, 16000, 0.0f, 8000.0f);
    std::vector<double> cosines(nFFT), sines(nFFT);
    for (int n = 0; n < nFFT; ++n) cosines[static_cast<std::size_t>(n)] = std::cos(2 * M_PI * n / nFFT), sines[static_cast<std::size_t>(n)] = std::sin(2 * M_PI * n / nFFT);
    std::vector<double> mean(static_cast<std::size_t>(nMels), 0.0);
    std::vector<std::vector<double>> out;
    for (int t = 0; t < frames; ++t) {
        std::vector<double> frame(nFFT, 0.0);
        for (int j = 0; j < win; ++j) {
            const long r = static_cast<long>(t) * hop - win / 2 + j;
            const double x = r >= 0 && r < static_cast<long>(audio.size()) ? audio[static_cast<std::size_t>(r)] : 0.0;
            frame[static_cast<std::size_t>((nFFT - win) / 2 + j)] = x * (0.5 - 0.5 * std::cos(2 * M_PI * j / win));
        }
        std::vector<double> power(bins);
        for (int b = 0; b < bins; ++b) {
            double re = 0, im = 0;
            for (int n = 0; n < nFFT; ++n) {
                const auto k = static_cast<std::size_t>(b * n % nFFT);
                re += frame[static_cast<std::size_t>(n)] * cosines[k];
                im -= frame[static_cast<std::size_t>(n)] * sines[k];
            }
            power[static_cast<std::size_t>(b)] = re * re + im * im;
        }
        std::vector<double> row(static_cast<std::size_t>(nMels));
        for (int m = 0; m < nMels; ++m) {
            double energy = 0;
            for (int b = 0; b < bins; ++b) energy += bands[static_cast<std::size_t>(m)][static_cast<std::size_t>(b)] * power[static_cast<std::size_t>(b)];
            const double value = std::log10(std::max(energy, 1e-10));
            auto& mu = mean[static_cast<std::size_t>(m)];
            mu += (value - mu) / (t + 1);
            row[static_cast<std::size_t>(m)] = value - mu;
        }
        out.push_back(std::move(row));
    }
    return out;
}
}  // namespace

TEST(LSEENDFeatureProvider, FramesAreLog10MelOfPeriodicHannWindowsLessTheRunningMean) {
    // Silence, then faint noise, then a click in the last samples of frame 5's window, where
    // a periodic Hann window still weighs them and a symmetric one has all but reached zero.
    const auto m = ostrel::testing::scriptedLSEENDMetadata();
    std::vector<float> audio(8200, 0.0f);
    std::uint32_t seed = 81;
    for (std::size_t i = 300; i < audio.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        audio[i] = 1e-4f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
    for (int r = 160 * 5 + 196; r < 160 * 5 + 200; ++r) audio[static_cast<std::size_t>(r)] = 1.0f;
    LSEENDFeatureProvider p(m);
    p.enqueueAudio(audio, std::nullopt, true);
    auto* input = p.emitNextChunk();
    ASSERT_NE(input, nullptr);
    const auto features = input->melFeatures()->toFloats();
    const int frames = 30;
    const auto nMels = static_cast<int>(m.nMels);
    const auto expected = lseendReferenceFrames(audio, frames, nMels);
    for (int t = 0; t < frames; ++t)
        for (int b = 0; b < nMels; ++b)
            ASSERT_NEAR(features[static_cast<std::size_t>((m.contextSize + t) * nMels + b)],
                        expected[static_cast<std::size_t>(t)][static_cast<std::size_t>(b)], 1e-4)
                << "frame " << t << " band " << b;
}

TEST(LSEENDFeatureProvider, SnapshotsRollBackQueuesAndOptionallyTheState) {
    const auto m = ostrel::testing::scriptedLSEENDMetadata();
    LSEENDFeatureProvider p(m);
    p.enqueueAudio(std::vector<float>(9000, 0.2f), std::nullopt, true);
    const auto snap = p.takeSnapshot();
    auto* input = p.emitNextChunk();
    ASSERT_NE(input, nullptr);
    input->state().encRetScale->setValue(0, 9.0);
    p.rollback(snap, true);
    EXPECT_EQ((*input->state().encRetScale)[0], 9.0);
    EXPECT_EQ(p.readyChunks(), 1);
    p.rollback(snap, false);
    EXPECT_EQ((*input->state().encRetScale)[0], 0.0);
    // A drain on an empty stream still adds its silence, completing whole chunks.
    LSEENDFeatureProvider empty(m);
    empty.drainRightContextWithSilence(true);
    EXPECT_EQ(p.flushSampleCount(), 160 * (7 + 2 * 10) + 256);
    EXPECT_EQ(empty.readyChunks(), 1);
}

// The drain pads the unread audio less its context to whole chunks and adds none when it is
// whole already. With the stand-in geometry: 256 samples of left context, 4,576 of silence,
// 352 of context and chunks of 8,000 samples, so 3,520 or 11,520 samples end on a chunk.
TEST(LSEENDFeatureProvider, ADrainCompletesTheLastChunkAndAddsNoneToAWholeOne) {
    const auto m = ostrel::testing::scriptedLSEENDMetadata();
    struct Case {
        std::size_t samples;
        std::int64_t chunks;
    } cases[] = {{0, 1}, {3519, 1}, {3520, 1}, {3521, 2}, {11519, 2}, {11520, 2}, {11521, 3}};
    for (const auto& c : cases) {
        LSEENDFeatureProvider p(m);
        if (c.samples > 0) p.enqueueAudio(std::vector<float>(c.samples, 0.05f), std::nullopt, true);
        p.drainRightContextWithSilence(true);
        EXPECT_EQ(p.readyChunks(), c.chunks) << c.samples << " samples";
        std::int64_t emitted = 0;
        while (p.emitNextChunk()) ++emitted;
        EXPECT_EQ(emitted, c.chunks) << c.samples << " samples";
    }
}
