#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "speech/TTS/Kestril/KestrilConstants.hpp"
#include "speech/TTS/Kestril/KestrilError.hpp"
#include "speech/TTS/Kestril/KestrilSymbols.hpp"
#include "speech/TTS/Kestril/KestrilVariant.hpp"
#include "speech/TTS/Kestril/Pipeline/KestrilNoise.hpp"

namespace ostrel {
namespace {

TEST(KestrilVariantTest, RawValuesMatchExactlyAndFixTheChannels) {
    EXPECT_EQ(kestril::variantFromRawValue("nano"), KestrilVariant::nano);
    EXPECT_EQ(kestril::variantFromRawValue("micro"), KestrilVariant::micro);
    EXPECT_FALSE(kestril::variantFromRawValue("Micro"));
    EXPECT_FALSE(kestril::variantFromRawValue("micro "));
    EXPECT_EQ(kestril::allVariants(), (std::vector<KestrilVariant>{KestrilVariant::micro, KestrilVariant::nano}));
    EXPECT_EQ(kestril::subdirectory(KestrilVariant::nano), "nano");
    EXPECT_EQ(KestrilConstants::interChannels(KestrilVariant::micro), 192);
    EXPECT_EQ(KestrilConstants::interChannels(KestrilVariant::nano), 128);
}

TEST(KestrilErrorTest, EveryCaseHasItsDescription) {
    const std::vector<std::pair<KestrilError, std::string>> cases{
        {KestrilError::downloadFailed("x"), "Kestril model download failed: x"},
        {KestrilError::modelFileNotFound("encoder.mlmodelc"), "Kestril model file not found: encoder.mlmodelc"},
        {KestrilError::corruptedModel("a", "b"), "Kestril model a failed to load: b"},
        {KestrilError::phonemizationFailed("p"), "Kestril phonemization failed: p"},
        {KestrilError::inputProcessingFailed("i"), "Kestril input processing failed: i"},
        {KestrilError::durationOverflow(2100, 2048),
         "Predicted duration 2100 frames exceeds the largest bucket (2048); shorten the input chunk."},
        {KestrilError::predictionFailed("q"), "Kestril CoreML prediction failed: q"},
        {KestrilError::notInitialized(), "Kestril backend is not initialized; call initialize() first."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.errorDescription(), text);
    EXPECT_EQ(KestrilError::durationOverflow(2100, 2048).frames(), 2100);
}

TEST(KestrilSymbolsTest, TableHoldsTheUnderscorePadAndTheLaterApostrophe) {
    const auto& symbols = KestrilSymbols::symbols();
    ASSERT_EQ(symbols.size(), 178u);
    EXPECT_EQ(symbols[0], U'_');
    EXPECT_EQ(symbols[16], U' ');
    EXPECT_EQ(symbols[175], U'\u0329');
    EXPECT_EQ(symbols[177], U'\u1D7B');
    EXPECT_EQ(KestrilSymbols::scalarToID().at(U'\''), 176);
    EXPECT_EQ(KestrilSymbols::scalarToID().at(U'\u1D7B'), 177);
    // Every id names its own symbol of the table; there is none past it.
    for (const auto& [scalar, id] : KestrilSymbols::scalarToID()) {
        ASSERT_LT(id, 178) << std::uint32_t(scalar);
        EXPECT_EQ(symbols[std::size_t(id)], scalar) << id;
    }
}

TEST(KestrilSymbolsTest, SequenceSkipsUnknownScalars) {
    const std::vector<std::pair<std::string, std::vector<std::int32_t>>> cases{
        {"h\u0259", {50, 83}},
        {"a'b", {43, 176, 44}},
        {"a1\tb", {43, 44}},
        {"", {}},
    };
    for (const auto& [text, ids] : cases) EXPECT_EQ(KestrilSymbols::sequence(text), ids) << text;
}

TEST(KestrilSymbolsTest, IntersperseWrapsEveryIdInBlanks) {
    EXPECT_EQ(KestrilSymbols::intersperse({}), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(KestrilSymbols::intersperse({5}), (std::vector<std::int32_t>{0, 5, 0}));
    EXPECT_EQ(KestrilSymbols::intersperse({5, 7}), (std::vector<std::int32_t>{0, 5, 0, 7, 0}));
}

TEST(KestrilNoiseTest, ZeroSeedIsReplacedAndTheSineHalfIsKept) {
    KestrilNoiseSource zero(0), replaced(0x9E3779B97F4A7C15ull);
    // The cosine half of the first pair, then the cached sine half.
    EXPECT_FLOAT_EQ(zero.nextGaussian(), 1.27863347530365f);
    EXPECT_FLOAT_EQ(zero.nextGaussian(), 0.21434099972248077f);
    EXPECT_FLOAT_EQ(replaced.nextGaussian(), 1.27863347530365f);
    EXPECT_FLOAT_EQ(replaced.nextGaussian(), 0.21434099972248077f);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(zero.nextGaussian(), replaced.nextGaussian());
    KestrilNoiseSource other(7);
    EXPECT_NE(other.nextGaussian(), 1.27863347530365f);
    for (int i = 0; i < 1000; ++i) {
        const float u = other.nextUniform();
        ASSERT_GT(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
}

}  // namespace
}  // namespace ostrel
