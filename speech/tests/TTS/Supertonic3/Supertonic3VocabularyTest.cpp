#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Types.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

template <class F>
std::string errorOf(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A style component of the given dims filled with 0.25 (a three-level nesting of the last two dims).
std::string component(const std::vector<int>& dims, bool withType = true) {
    const int rows = dims.size() == 3 ? dims[1] : dims[0];
    const int cols = dims.back();
    std::string data = "[[";
    for (int r = 0; r < rows; ++r) {
        data += r ? ",[" : "[";
        for (int c = 0; c < cols; ++c) data += c ? ",0.25" : "0.25";
        data += "]";
    }
    data += "]]";
    std::string d = "[";
    for (std::size_t i = 0; i < dims.size(); ++i) d += (i ? "," : "") + std::to_string(dims[i]);
    d += "]";
    return "{\"data\":" + data + ",\"dims\":" + d + (withType ? ",\"type\":\"float32\"}" : "}");
}

TEST(Supertonic3ErrorTest, DescriptionsListLanguagesAndShapes) {
    EXPECT_EQ(Supertonic3Error::unsupportedLanguage("xx").errorDescription(),
              "Supertonic3 unsupported language 'xx'. Available: en, ko, ja, ar, bg, cs, da, de, el, es, et, fi, fr, hi, "
              "hr, hu, id, it, lt, lv, nl, pl, pt, ro, ru, sk, sl, sv, tr, uk, vi, na");
    EXPECT_EQ(Supertonic3Error::voiceStyleShapeMismatch("style_ttl", {1, 50, 256}, {1, 50, 128}).errorDescription(),
              "Supertonic3 voice style style_ttl shape mismatch: expected [1, 50, 256], got [1, 50, 128]");
    const std::vector<std::pair<Supertonic3Error, std::string>> cases{
        {Supertonic3Error::modelFileNotFound("a"), "Supertonic3 model file not found: a"},
        {Supertonic3Error::corruptedModel("a", "b"), "Supertonic3 model appears corrupted: a (b)"},
        {Supertonic3Error::downloadFailed("d"), "Supertonic3 download failed: d"},
        {Supertonic3Error::voiceStyleLoadFailed("/p", "u"), "Supertonic3 voice style load failed at /p: u"},
        {Supertonic3Error::unicodeIndexerLoadFailed("t"), "Supertonic3 unicode_indexer.json load failed: t"},
        {Supertonic3Error::configLoadFailed("t"), "Supertonic3 tts.json load failed: t"},
        {Supertonic3Error::textTooLong(130, 128), "Supertonic3 input chunk has 130 chars; max chunk length is 128."},
        {Supertonic3Error::inferenceFailed("vocoder", "x"), "Supertonic3 vocoder inference failed: x"},
        {Supertonic3Error::invalidTensorShape("s", "e", "g"), "Supertonic3 s tensor shape mismatch: expected e, got g"},
        {Supertonic3Error::notInitialized(), "Supertonic3 manager has not been initialized. Call initialize() first."},
        {Supertonic3Error::emptyText(), "Supertonic3 received empty text after normalization."},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(e.errorDescription(), text);
}

TEST(Supertonic3TypesTest, VoicesQuantizationsAndVariants) {
    using namespace supertonic3;
    EXPECT_EQ(voiceFromName("m3"), Supertonic3Voice::m3);
    EXPECT_FALSE(voiceFromRawValue("m3"));
    EXPECT_EQ(voiceFromRawValue("M3"), Supertonic3Voice::m3);
    EXPECT_EQ(fileName(Supertonic3Voice::f5), "voice_styles/F5.json");
    ASSERT_EQ(allVoices().size(), 10u);
    EXPECT_EQ(rawValue(allVoices().front()), "F1");
    EXPECT_EQ(rawValue(allVoices().back()), "M5");
    EXPECT_EQ(defaultVoice, Supertonic3Voice::m1);
    EXPECT_EQ(quantizationFromRawValue("int6"), Supertonic3Quantization::int6);
    EXPECT_FALSE(quantizationFromRawValue("int2"));

    using VE = Supertonic3VectorEstimator;
    EXPECT_EQ(VE::dynamic(Supertonic3Quantization::int6).downloadVariant(), "dyn-int6");
    EXPECT_EQ(VE::aneBucketed(Supertonic3Quantization::int8).downloadVariant(), "ane-int8");
    EXPECT_FALSE(VE::fp16Dynamic().downloadVariant());
    EXPECT_EQ(VE::defaultValue().downloadVariant(), "ane-int4");
    EXPECT_FALSE(VE::dynamic(Supertonic3Quantization::int8) == VE::aneBucketed(Supertonic3Quantization::int8));
    EXPECT_TRUE(VE::fp16Dynamic() == VE::fp16Dynamic());
    EXPECT_FALSE(VE::fp16Dynamic() == VE::defaultValue());
}

TEST(Supertonic3TypesTest, ConfigNeedsAllFourKeys) {
    const auto c = Supertonic3Config::decode(
        R"({"ae":{"sample_rate":24000,"base_chunk_size":512,"extra":1},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})");
    EXPECT_EQ(c.ae.sampleRate, 24000);
    EXPECT_EQ(Supertonic3Config::decode(c.encode()), c);
    EXPECT_EQ(Supertonic3Config::defaults().ae.sampleRate, 44100);
    // Without a usable tts.json the model's published sizes stand.
    EXPECT_EQ(Supertonic3Config::defaults(),
              Supertonic3Config::decode(
                  R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})"));
    EXPECT_ANY_THROW(
        Supertonic3Config::decode(R"({"ae":{"sample_rate":24000,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6}})"));
}

class Supertonic3VoiceStyleTest : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& ttl, const std::string& dp) {
        const fs::path p = dir_.path() / "voice_styles" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "{\"style_ttl\":" << ttl << ",\"style_dp\":" << dp << "}";
        return p;
    }
    platform::ml::testing::TempFolder dir_;
};

TEST_F(Supertonic3VoiceStyleTest, LoadsAndChecksShapes) {
    const auto style = Supertonic3VoiceStyle::load(write("F2.json", component({1, 50, 256}), component({1, 8, 16})));
    EXPECT_EQ(style.name, "F2");
    EXPECT_EQ(style.ttlValues.size(), 12800u);
    EXPECT_EQ(style.dpValues.size(), 128u);
    EXPECT_EQ(style.dpDims, (std::vector<std::int64_t>{1, 8, 16}));

    const auto ttlBad = write("a.json", component({50, 256}), component({1, 8, 16}));
    EXPECT_EQ(errorOf([&] { Supertonic3VoiceStyle::load(ttlBad); }),
              "Supertonic3 voice style style_ttl shape mismatch: expected [1, 50, 256], got [50, 256]");
    const auto dpBad = write("b.json", component({1, 50, 256}), component({1, 16, 8}));
    EXPECT_EQ(errorOf([&] { Supertonic3VoiceStyle::load(dpBad); }),
              "Supertonic3 voice style style_dp shape mismatch: expected [1, 8, 16], got [1, 16, 8]");
    const auto noType = write("c.json", component({1, 50, 256}), component({1, 8, 16}, false));
    EXPECT_EQ(errorOf([&] { Supertonic3VoiceStyle::load(noType); })
                  .rfind("Supertonic3 voice style load failed at " + noType.string() + ": decode: ", 0),
              0u);
    const auto missing = dir_.path() / "none.json";
    EXPECT_EQ(errorOf([&] { Supertonic3VoiceStyle::load(missing); })
                  .rfind("Supertonic3 voice style load failed at " + missing.string() + ": ", 0),
              0u);
}

}  // namespace
}  // namespace ostrel
