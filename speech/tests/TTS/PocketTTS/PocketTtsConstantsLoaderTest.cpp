#include <gtest/gtest.h>

#include <limits>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConstantsLoader.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace PocketTtsConstantsLoader;
using platform::ml::testing::TempFolder;
using testing::writeBytes;

struct Failure {
    LoadErrorCase errorCase;
    std::string message;
    std::int64_t expected = 0, actual = 0;
};

template <class F>
std::optional<Failure> failure(F&& f) {
    try {
        f();
    } catch (const LoadError& e) {
        return Failure{e.errorCase(), e.message(), e.expected(), e.actual()};
    }
    return std::nullopt;
}

class ConstantsLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { testing::writeConstants(tmp.path()); }
    fs::path bin() const { return tmp.path() / "constants_bin"; }
    TempFolder tmp;
};

TEST_F(ConstantsLoaderTest, LoadsAPackAndChecksEverySize) {
    const auto bundle = load(tmp.path());
    EXPECT_EQ(bundle.bosEmbedding.size(), 32u);
    EXPECT_EQ(bundle.textEmbedTable.size() % 1024, 0u);
    EXPECT_TRUE(bundle.bosBeforeVoice);

    writeBytes(bin() / "bos_emb.bin", std::string(130, '\0'));
    EXPECT_NO_THROW(load(tmp.path()));
    writeBytes(bin() / "bos_emb.bin", std::string(132, '\0'));
    auto f = failure([&] { load(tmp.path()); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, "bos_emb");
    EXPECT_EQ(f->expected, 32);
    EXPECT_EQ(f->actual, 33);
    writeBytes(bin() / "bos_emb.bin", std::string(128, '\0'));

    struct Row {
        std::size_t bytes;
        std::optional<std::int64_t> actual;
    };
    for (const Row& r : {Row{4096, std::nullopt}, Row{3, 0}, Row{8192 + 4, 2049}}) {
        writeBytes(bin() / "text_embed_table.bin", std::string(r.bytes, '\0'));
        auto g = failure([&] { load(tmp.path()); });
        if (!r.actual) {
            EXPECT_FALSE(g) << r.bytes;
        } else {
            ASSERT_TRUE(g) << r.bytes;
            EXPECT_EQ(g->message, "text_embed_table");
            EXPECT_EQ(g->actual, *r.actual);
        }
    }
    writeBytes(bin() / "text_embed_table.bin", std::string(4096, '\0'));
    fs::remove(bin() / "bos_before_voice.bin");
    EXPECT_FALSE(load(tmp.path()).bosBeforeVoice);
    writeBytes(bin() / "tokenizer.model", "\x0B");
    auto t = failure([&] { load(tmp.path()); });
    ASSERT_TRUE(t);
    EXPECT_EQ(t->errorCase, LoadErrorCase::tokenizerLoadFailed);
    fs::remove(bin() / "tokenizer.model");
    auto m = failure([&] { load(tmp.path()); });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->errorCase, LoadErrorCase::fileNotFound);
    EXPECT_EQ(m->message, "tokenizer.model");
}

TEST_F(ConstantsLoaderTest, VoiceNamesAreSanitised) {
    const auto voice = loadVoice("al ba!", tmp.path());
    ASSERT_TRUE(voice.cacheSnapshot);
    EXPECT_EQ(voice.cacheSnapshot->layers.size(), 6u);
    EXPECT_EQ(voice.cacheSnapshot->cacheSeqLen, 2);
    EXPECT_EQ(voice.cacheSnapshot->layers[3].cache.size(), 4096u);
    EXPECT_EQ(voice.cacheSnapshot->layers[3].cache[0], 4.0f);
    EXPECT_EQ(voice.cacheSnapshot->layers[0].offset, 2);
    EXPECT_EQ(voice.promptLength, 0);
    auto f = failure([&] { loadVoice("!!", tmp.path()); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, "invalid voice name: !!");
    auto g = failure([&] { loadVoice("../x", tmp.path()); });
    ASSERT_TRUE(g);
    EXPECT_EQ(g->message, "x.safetensors");
}

TEST(PocketTtsSafetensors, SizesFromTheFileAreCheckedBeforeUse) {
    EXPECT_EQ(failure([] { parseSafetensors(std::string(7, '\0'), "v"); })->message, "v.safetensors: too small");
    std::string huge(16, '\0');
    huge[7] = '\x80';  // 2^63
    auto f = failure([&] { parseSafetensors(huge, "v"); });
    EXPECT_EQ(f->message, "v.safetensors: header length 9223372036854775808 exceeds Int.max");
    EXPECT_EQ(f->expected, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(f->actual, 16);
    // The largest signed value itself is a length, only longer than the file.
    std::string largest(16, '\xFF');
    largest[7] = '\x7F';  // 2^63 - 1
    auto l = failure([&] { parseSafetensors(largest, "v"); });
    ASSERT_TRUE(l);
    EXPECT_EQ(l->message, "v.safetensors: header overflow");
    EXPECT_EQ(l->expected, 16);
    EXPECT_EQ(l->actual, std::numeric_limits<std::int64_t>::max());
    std::string overflow(16, '\0');
    overflow[0] = 100;
    EXPECT_EQ(failure([&] { parseSafetensors(overflow, "v"); })->message, "v.safetensors: header overflow");
    const auto over = testing::safetensorsImage(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,8]}})", "abcd");
    EXPECT_EQ(failure([&] { parseSafetensors(over, "v"); })->message, "v.safetensors: tensor 'a' overflows file");
    // An end of 9e18 is a number like any other: the tensor reaches past the file.
    const auto far = testing::safetensorsImage(
        R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,9000000000000000000]}})", "abcd");
    auto beyond = failure([&] { parseSafetensors(far, "v"); });
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->message, "v.safetensors: tensor 'a' overflows file");
    EXPECT_EQ(beyond->expected, static_cast<std::int64_t>(far.size()));
    EXPECT_EQ(beyond->actual, static_cast<std::int64_t>(far.size()) - 4 + 9000000000000000000LL);
    const auto negative = testing::safetensorsImage(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[-4,0]}})", "abcd");
    EXPECT_EQ(failure([&] { parseSafetensors(negative, "v"); })->message, "v.safetensors: bad offsets for 'a'");
    // Either offset that is not a number makes the entry's offsets bad.
    for (const char* offsets : {R"(["0",4])", R"([0,null])", R"([[0],4])"}) {
        const auto image = testing::safetensorsImage(
            std::string(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":)") + offsets + "}}", "abcd");
        auto bad = failure([&] { parseSafetensors(image, "v"); });
        ASSERT_TRUE(bad) << offsets;
        EXPECT_EQ(bad->message, "v.safetensors: bad offsets for 'a'") << offsets;
    }
    const auto ignored = testing::safetensorsImage(R"({"__metadata__":{"x":"y"},"n":3})", "");
    EXPECT_TRUE(parseSafetensors(ignored, "v").empty());
    EXPECT_EQ(failure([&] { parseSafetensors(testing::safetensorsImage("[1]", ""), "v"); })->message,
              "v.safetensors: header is not a JSON object");
}

// A voice file with a cache and an offset for each layer part (the text between "transformer.layers."
// and ".self_attn"); every cache value of entry k is k + 1, so the entry a layer came from is known.
std::string namedLayerEntries(const std::vector<std::string>& layers, const std::string& cacheDtype = "F32",
                              const std::string& offsetShape = "[1]") {
    std::string header = "{";
    std::string data;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const std::string& i = layers[k];
        const auto b = data.size();
        data += testing::floatBytes(std::vector<float>(2 * 1024, static_cast<float>(k + 1)));
        header += (header.size() > 1 ? "," : "") + std::string("\"transformer.layers.") + i +
                  ".self_attn/cache\":{\"dtype\":\"" + cacheDtype + "\",\"shape\":[2,1,1,16,64],\"data_offsets\":[" +
                  std::to_string(b) + "," + std::to_string(data.size()) + "]}";
        const auto o = data.size();
        data += std::string(8, '\0');
        header += ",\"transformer.layers." + i + ".self_attn/offset\":{\"dtype\":\"I64\",\"shape\":" +
                  offsetShape + ",\"data_offsets\":[" + std::to_string(o) + "," + std::to_string(data.size()) + "]}";
    }
    return testing::safetensorsImage(header + "}", data);
}

std::string layerEntries(const std::vector<int>& layers, const std::string& cacheDtype = "F32",
                         const std::string& offsetShape = "[1]") {
    std::vector<std::string> names;
    for (int i : layers) names.push_back(std::to_string(i));
    return namedLayerEntries(names, cacheDtype, offsetShape);
}

TEST(PocketTtsSafetensors, VoiceSnapshotLayoutIsChecked) {
    auto f = failure([] { loadVoiceSnapshot(layerEntries({0, 2}), "v"); });
    EXPECT_EQ(f->message, "v.safetensors: layer indices not contiguous (gap at 1)");
    EXPECT_EQ(f->expected, 1);
    EXPECT_EQ(f->actual, 2);
    EXPECT_EQ(failure([] { loadVoiceSnapshot(layerEntries({1, 2}), "v"); })->message,
              "v.safetensors: layer indices not contiguous (gap at 0)");
    EXPECT_EQ(failure([] { loadVoiceSnapshot(layerEntries({0}, "F16"), "v"); })->message,
              "v.safetensors: layer 0 cache dtype F16 (want F32)");
    EXPECT_EQ(failure([] { loadVoiceSnapshot(layerEntries({0}, "F32", "[2]"), "v"); })->message,
              "v.safetensors: layer 0 offset shape/dtype unexpected ([2], I64)");
    EXPECT_EQ(failure([] { loadVoiceSnapshot(layerEntries({}), "v"); })->message,
              "v.safetensors: no transformer.layers.*.self_attn/cache entries");
    EXPECT_EQ(loadVoiceSnapshot(layerEntries({0, 1}), "v").layers.size(), 2u);
}

// A layer part that is not a whole number leaves the name out, whatever follows its digits; a sign
// before the digits is accepted.
TEST(PocketTtsSafetensors, NamesWhoseLayerIsNotAWholeNumberAreLeftOut) {
    const auto snapshot = loadVoiceSnapshot(namedLayerEntries({"+0", "1", "1x", "2b", "x", "", "-"}), "v");
    ASSERT_EQ(snapshot.layers.size(), 2u);
    EXPECT_EQ(snapshot.layers[0].cache.front(), 1.0f);
    EXPECT_EQ(snapshot.layers[1].cache.front(), 2.0f);
    EXPECT_EQ(snapshot.layers[1].cache.back(), 2.0f);
}

}  // namespace
}  // namespace ostrel
