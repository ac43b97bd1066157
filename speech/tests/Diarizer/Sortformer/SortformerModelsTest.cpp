#include <gtest/gtest.h>

#include "Diarizer/support/ScriptedSortformer.hpp"
#include "Diarizer/support/Voices.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Diarizer/Sortformer/SortformerModels.hpp"

#include <limits>

using namespace ostrel;
using ModelNames::Sortformer::ModelPrecision;
using ModelNames::Sortformer::Variant;
using platform::ml::testing::TempFolder;

namespace {
SortformerModels::PhysicalMemoryReader gib(double g) {
    return [g] { return static_cast<std::uint64_t>(g * 1073741824.0); };
}
std::size_t warnings() {
    std::size_t n = 0;
    for (const auto& m : ostrel::testing::loggedMessages("SortformerModels")) n += m.rfind("Loading large fp16 ", 0) == 0;
    return n;
}
}  // namespace

TEST(SortformerModels, ComputeUnitsForLargeHeadsOnSmallMachines) {
    platform::SystemLog::shared().clear();
    auto high = SortformerConfig::highContextV2_1();
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(high, gib(8.0)), ComputeUnits::all);
    EXPECT_EQ(warnings(), 0u);
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(high, gib(7.9)), ComputeUnits::cpuOnly);
    ASSERT_EQ(warnings(), 1u);
    EXPECT_TRUE(ostrel::testing::logged(
        "SortformerModels",
        "Loading large fp16 highContextV2_1 head on a 7.9GB device with .cpuOnly to avoid the multi-minute ANE compile "
        "hang. Use SortformerConfig.precision = .palettized for an ANE-friendly ~330MB build, or pass computeUnits "
        "explicitly to override."));
    high.precision = ModelPrecision::palettized;
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(high, gib(7.9)), ComputeUnits::all);
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(SortformerConfig::fastV2_1(), gib(2)), ComputeUnits::all);
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(SortformerConfig{}, gib(2)), ComputeUnits::all);
    EXPECT_EQ(warnings(), 1u);

    // An explicit choice wins and logs nothing.
    TempFolder tmp;
    ostrel::testing::ScriptedSortformerOptions o;
    o.chunkMelFrames = SortformerConfig::highContextV2_1().chunkMelFrames();
    o.metadata.reset();
    const auto folder = ostrel::testing::writeScriptedSortformer(tmp / "High.mlmodelc", o);
    const auto m = SortformerModels::load(SortformerConfig::highContextV2_1(), folder, ComputeUnits::cpuAndGPU, gib(4));
    EXPECT_EQ(m.mainModel->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(warnings(), 1u);
    // Without one, the load takes the recommendation for the machine.
    const auto chosen = SortformerModels::load(SortformerConfig::highContextV2_1(), folder, std::nullopt, gib(4));
    EXPECT_EQ(chosen.mainModel->configuration().computeUnits, ComputeUnits::cpuOnly);
    // The time the load took, not a point on the clock.
    EXPECT_GE(chosen.compilationDuration, 0.0);
    EXPECT_LT(chosen.compilationDuration, 3600.0);
    EXPECT_EQ(warnings(), 2u);
    EXPECT_EQ(chosen.chunkArray->shape(), (std::vector<std::int64_t>{1, 3048, 128}));
    EXPECT_EQ(chosen.fifoArray->shape(), (std::vector<std::int64_t>{1, 40, 512}));
    EXPECT_EQ(chosen.spkcacheArray->shape(), (std::vector<std::int64_t>{1, 188, 512}));
}

TEST(SortformerModels, DefaultConfigurationFollowsCI) {
    platform::MapEnvironment ci, none;
    ci.set("CI", "");
    EXPECT_EQ(SortformerModels::defaultConfiguration(ci).computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(SortformerModels::defaultConfiguration(none).computeUnits, ComputeUnits::all);
    EXPECT_TRUE(SortformerModels::defaultConfiguration(none).allowLowPrecisionAccumulationOnGPU);
}

TEST(SortformerModels, EmbeddedGeometryFromTheMetadata) {
    struct Case {
        std::vector<std::string> values;
        bool present;
    } cases[] = {
        {{"6", "1", "7", "40", "188"}, true}, {{"+6", "1", "7", "40", "188"}, true}, {{"6.0", "1", "7", "40", "188"}, false},
        {{" 6", "1", "7", "40", "188"}, false}, {{"6 ", "1", "7", "40", "188"}, false}, {{"", "1", "7", "40", "188"}, false},
        {{"+", "1", "7", "40", "188"}, false},  {{"6", "1", "7", "40"}, false},
    };
    TempFolder tmp;
    int i = 0;
    for (const auto& c : cases) {
        ostrel::testing::ScriptedSortformerOptions o;
        o.metadata = c.values;
        const auto folder = ostrel::testing::writeScriptedSortformer(tmp / ("M" + std::to_string(i++) + ".mlmodelc"), o);
        const auto m = SortformerModels::load(SortformerConfig::defaultConfig(), folder);
        const auto e = m.embeddedConfig();
        EXPECT_EQ(e.has_value(), c.present) << c.values[0];
        if (e) {
            EXPECT_EQ(*e, (SortformerModels::EmbeddedConfig{6, 1, 7, 40, 188}));
        }
    }
    EXPECT_EQ(parseMetadataInteger("-12"), -12);
    EXPECT_FALSE(parseMetadataInteger("99999999999999999999"));
    // Every digit, an optional sign, and the 64-bit range to its last value on both sides.
    const std::pair<const char*, std::optional<std::int64_t>> integers[] = {
        {"0", 0},
        {"-0", 0},
        {"0123456789", 123456789},
        {"9", 9},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", std::nullopt},
        {"-9223372036854775807", -9223372036854775807LL},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"1/", std::nullopt},
        {":1", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const auto& [text, value] : integers) EXPECT_EQ(parseMetadataInteger(text), value) << text;
}

TEST(SortformerModels, OneStepFillsTheArraysAndReadsTheOutputs) {
    TempFolder tmp;
    const auto config = SortformerConfig::defaultConfig();
    const auto m = SortformerModels::load(config, ostrel::testing::writeScriptedSortformer(tmp / "S.mlmodelc"));
    std::vector<float> fifo(3 * 512, 0.0f);
    fifo[0] = 0.25f;                                  // row 0's speaker 0
    std::vector<float> cache(200 * 512, 0.5f);      // longer than the array: cut
    const auto out = m.runMainModel({}, 104, cache, 2, fifo, 3, config);
    EXPECT_EQ((*m.chunkArray)[0], 0.0f);             // empty source: zeros
    EXPECT_EQ((*m.chunkLengthArray)[0], 104);
    EXPECT_EQ((*m.fifoLengthArray)[0], 3);
    EXPECT_EQ((*m.spkcacheArray)[187 * 512 + 511], 0.5f);
    EXPECT_EQ((*m.fifoArray)[3 * 512], 0.0f);
    EXPECT_EQ(out.chunkLength, 13);
    // 2 cache rows, 3 FIFO rows, 14 chunk rows of 4 values.
    ASSERT_EQ(out.predictions.size(), (2u + 3u + 14u) * 4u);
    EXPECT_EQ(out.predictions[0], 0.9f * 0.5f);  // memory rows are judged anew
    EXPECT_EQ(out.predictions[2 * 4], 0.9f * 0.25f);
    // Embeddings arrive as 16-bit floats and are widened.
    ASSERT_EQ(out.chunkEmbeddings.size(), 14u * 512u);
    EXPECT_GT(out.chunkEmbeddings[0], 0.99f);  // an all-zero chunk reads as log energy 0: loud
}

TEST(SortformerModels, OutputFallbacksAndMissingOutputs) {
    TempFolder tmp;
    const auto config = SortformerConfig::defaultConfig();
    auto run = [&](const ostrel::testing::ScriptedSortformerOptions& o, const std::string& name) {
        const auto m = SortformerModels::load(config, ostrel::testing::writeScriptedSortformer(tmp / name, o));
        return m.runMainModel({}, 112, {}, 0, {}, 0, config);
    };
    ostrel::testing::ScriptedSortformerOptions plain;
    plain.predsName = "speaker_preds_out";
    plain.embsName = "chunk_pre_encoder_embs";
    plain.embsAsFloat16 = false;
    plain.lengthsName = "chunk_pre_encoder_lengths";
    EXPECT_EQ(run(plain, "A.mlmodelc").chunkLength, 14);

    ostrel::testing::ScriptedSortformerOptions halfWithoutOut;
    halfWithoutOut.embsName = "chunk_pre_encoder_embs";
    try {
        run(halfWithoutOut, "B.mlmodelc");
        FAIL();
    } catch (const SortformerError& e) {
        EXPECT_STREQ(e.what(), "Inference failed: Missing chunk_pre_encoder_embs_out");
    }
    ostrel::testing::ScriptedSortformerOptions noPreds;
    noPreds.predsName = "other";
    EXPECT_THROW(
        {
            try {
                run(noPreds, "C.mlmodelc");
            } catch (const SortformerError& e) {
                EXPECT_STREQ(e.what(), "Inference failed: Missing speaker_preds or speaker_preds_out");
                throw;
            }
        },
        SortformerError);
    ostrel::testing::ScriptedSortformerOptions noLengths;
    noLengths.lengthsName = "chunk_lengths_out";
    try {
        run(noLengths, "D.mlmodelc");
        FAIL() << "a run without the chunk's valid length was taken";
    } catch (const SortformerError& e) {
        EXPECT_EQ(e.errorCase(), SortformerErrorCase::inferenceFailed);
        EXPECT_STREQ(e.what(), "Inference failed: Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out");
    }
}

TEST(SortformerModels, HubLoadNeedsAVariant) {
    TempFolder tmp;
    try {
        SortformerModels::loadFromHuggingFace(SortformerConfig{}, tmp.path());
        FAIL();
    } catch (const SortformerError& e) {
        EXPECT_STREQ(e.what(), "Failed to load Sortformer model: Unsupported Sortformer configuration");
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(SortformerModels, APlainHolderAndGeometryAreEmpty) {
    const SortformerModels m;
    EXPECT_EQ(m.compilationDuration, 0.0);
    EXPECT_FALSE(m.mainModel);
    EXPECT_FALSE(m.embeddedConfig());
    EXPECT_EQ(SortformerModels::EmbeddedConfig{}, (SortformerModels::EmbeddedConfig{0, 0, 0, 0, 0}));
    const SortformerModels::MainModelOutput out;
    EXPECT_EQ(out.chunkLength, 0);
    EXPECT_TRUE(out.predictions.empty());
}
