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
    // The optional row before a cloned voice holds exactly 1024 values when it is there.
    for (const auto& [bytes, actual] : std::vector<std::pair<std::size_t, std::int64_t>>{{4092, 1023}, {4100, 1025}}) {
        writeBytes(bin() / "bos_before_voice.bin", std::string(bytes, '\0'));
        auto b = failure([&] { load(tmp.path()); });
        ASSERT_TRUE(b) << bytes;
        EXPECT_EQ(b->errorCase, LoadErrorCase::invalidSize);
        EXPECT_EQ(b->message, "bos_before_voice");
        EXPECT_EQ(b->expected, 1024);
        EXPECT_EQ(b->actual, actual);
    }
    writeBytes(bin() / "bos_before_voice.bin", testing::floatBytes(std::vector<float>(1024, 0.5f)) + "xyz");
    ASSERT_TRUE(load(tmp.path()).bosBeforeVoice);
    EXPECT_EQ(load(tmp.path()).bosBeforeVoice->at(1023), 0.5f);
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

// One layer's cache and offset entries with the given header fields; the cache holds 2 x 1024 values
// (k + 1 in entry k) and the offset the eight bytes given.
std::string oneLayerEntries(const std::string& cacheFields, const std::string& offsetFields, const std::string& data) {
    return testing::safetensorsImage("{\"transformer.layers.0.self_attn/cache\":{" + cacheFields +
                                         "},\"transformer.layers.0.self_attn/offset\":{" + offsetFields + "}}",
                                     data);
}

TEST(PocketTtsSafetensors, EveryBadEntryIsRefusedWithItsMessage) {
    struct Row {
        std::string header;
        std::string message;
        LoadErrorCase errorCase;
    };
    const std::string ok = R"("dtype":"F32","shape":[1],"data_offsets":[0,4])";
    const std::vector<Row> rows = {
        {R"({"a":{"shape":[1],"data_offsets":[0,4]}})", "v.safetensors: malformed entry 'a'", LoadErrorCase::malformed},
        {R"({"a":{"dtype":3,"shape":[1],"data_offsets":[0,4]}})", "v.safetensors: malformed entry 'a'",
         LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","data_offsets":[0,4]}})", "v.safetensors: malformed entry 'a'", LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":1,"data_offsets":[0,4]}})", "v.safetensors: malformed entry 'a'",
         LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[1]}})", "v.safetensors: malformed entry 'a'", LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[1],"data_offsets":4}})", "v.safetensors: malformed entry 'a'",
         LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,2,4]}})", "v.safetensors: malformed entry 'a'",
         LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[1,"2"],"data_offsets":[0,4]}})", "v.safetensors: bad shape for 'a'",
         LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[1,1e30],"data_offsets":[0,4]}})", "v.safetensors: bad shape for 'a'",
         LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[18446744073709551615],"data_offsets":[0,4]}})", "v.safetensors: bad shape for 'a'",
         LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[-9.1e18],"data_offsets":[0,4]}})", "v.safetensors: bad shape for 'a'",
         LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,-4]}})", "v.safetensors: bad offsets for 'a'",
         LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[9100000000000000000,4]}})",
         "v.safetensors: bad offsets for 'a'", LoadErrorCase::malformed},
        {R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[4,9100000000000000000]}})",
         "v.safetensors: bad offsets for 'a'", LoadErrorCase::malformed},
        {R"({"b":{)" + ok + R"(},"a":{"dtype":"F32","shape":[1],"data_offsets":[4,2]}})",
         "v.safetensors: negative span for 'a'", LoadErrorCase::invalidSize},
    };
    for (const auto& r : rows) {
        auto f = failure([&] { parseSafetensors(testing::safetensorsImage(r.header, "abcd"), "v"); });
        ASSERT_TRUE(f) << r.header;
        EXPECT_EQ(f->message, r.message) << r.header;
        EXPECT_EQ(f->errorCase, r.errorCase) << r.header;
    }
    auto span = failure([&] {
        parseSafetensors(testing::safetensorsImage(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[4,2]}})", "abcd"),
                         "v");
    });
    ASSERT_TRUE(span);
    EXPECT_EQ(span->expected, 4);
    EXPECT_EQ(span->actual, 2);
    auto json = failure([&] { parseSafetensors(testing::safetensorsImage("{\"a\":", ""), "v"); });
    ASSERT_TRUE(json);
    EXPECT_EQ(json->errorCase, LoadErrorCase::malformed);
    EXPECT_EQ(json->message.rfind("v.safetensors: header JSON parse failed: ", 0), 0u) << json->message;
    EXPECT_GT(json->message.size(), std::string("v.safetensors: header JSON parse failed: ").size());

    // A good entry: its place counts from the end of the header, fractions of a dimension are cut,
    // and a span that ends exactly at the end of the file fits.
    const std::string header = R"({"a":{"dtype":"X9","shape":[2.7,3],"data_offsets":[1,4]},"e":{"dtype":"F32","shape":[],"data_offsets":[4,4]}})";
    const auto image = testing::safetensorsImage(header, "abcd");
    const auto tensors = parseSafetensors(image, "v");
    ASSERT_EQ(tensors.size(), 2u);
    const auto headerLength = static_cast<std::int64_t>(image.size()) - 8 - 4;
    EXPECT_EQ(tensors.at("a").dtype, "X9");
    EXPECT_EQ(tensors.at("a").shape, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(tensors.at("a").byteOffset, 8 + headerLength + 1);
    EXPECT_EQ(tensors.at("a").byteCount, 3);
    EXPECT_EQ(tensors.at("e").byteOffset, 8 + headerLength + 4);
    EXPECT_EQ(tensors.at("e").byteCount, 0);
}

TEST(PocketTtsSafetensors, VoiceCachesOfAnotherShapeOrLayoutAreRefused) {
    const std::string cacheData = testing::floatBytes(std::vector<float>(2048, 1.0f));
    const std::string data = cacheData + std::string(8, '\0');
    const std::string offset = R"("dtype":"I64","shape":[1],"data_offsets":[8192,8200])";
    for (const char* shape : {"[3,1,1,16,64]", "[2,2,1,16,64]", "[2,1,-1,16,64]", "[2,1,1,15,64]", "[2,1,1,16,63]",
                              "[2,1,1,16]", "[2,1,1,16,64,1]"}) {
        const auto image =
            oneLayerEntries(std::string(R"("dtype":"F32","shape":)") + shape + R"(,"data_offsets":[0,8192])", offset, data);
        auto f = failure([&] { loadVoiceSnapshot(image, "v"); });
        ASSERT_TRUE(f) << shape;
        EXPECT_EQ(f->errorCase, LoadErrorCase::malformed) << shape;
        std::string listed = shape;
        std::string spaced;
        for (char c : listed) spaced += c == ',' ? std::string(", ") : std::string(1, c);
        EXPECT_EQ(f->message, "v.safetensors: unexpected cache shape " + spaced) << shape;
    }
    // A sequence capacity of 0 is a shape like any other.
    const auto empty = oneLayerEntries(R"("dtype":"F32","shape":[2,1,0,16,64],"data_offsets":[0,0])",
                                       R"("dtype":"I64","shape":[1],"data_offsets":[8192,8200])", data);
    const auto none = loadVoiceSnapshot(empty, "v");
    EXPECT_EQ(none.cacheSeqLen, 0);
    ASSERT_EQ(none.layers.size(), 1u);
    EXPECT_TRUE(none.layers[0].cache.empty());

    // The offset must be I64 of shape [1] with eight bytes behind it.
    for (const char* fields : {R"("dtype":"I32","shape":[1],"data_offsets":[8192,8200])",
                               R"("dtype":"I64","shape":[],"data_offsets":[8192,8200])",
                               R"("dtype":"I64","shape":[1,1],"data_offsets":[8192,8200])",
                               R"("dtype":"I64","shape":[1],"data_offsets":[8192,8199])"}) {
        const auto image = oneLayerEntries(R"("dtype":"F32","shape":[2,1,1,16,64],"data_offsets":[0,8192])", fields, data);
        auto f = failure([&] { loadVoiceSnapshot(image, "v"); });
        ASSERT_TRUE(f) << fields;
        EXPECT_EQ(f->errorCase, LoadErrorCase::malformed) << fields;
        EXPECT_EQ(f->message.rfind("v.safetensors: layer 0 offset shape/dtype unexpected (", 0), 0u) << f->message;
    }
    auto i32 = failure([&] {
        loadVoiceSnapshot(oneLayerEntries(R"("dtype":"F32","shape":[2,1,1,16,64],"data_offsets":[0,8192])",
                                          R"("dtype":"I32","shape":[1],"data_offsets":[8192,8200])", data),
                          "v");
    });
    ASSERT_TRUE(i32);
    EXPECT_EQ(i32->message, "v.safetensors: layer 0 offset shape/dtype unexpected ([1], I32)");

    // Layers whose caches differ in shape, and layer sets that differ between caches and offsets.
    auto twoLayers = [&](const std::string& shape1) {
        const std::string d = cacheData + cacheData + std::string(16, '\0');
        return testing::safetensorsImage(
            R"({"transformer.layers.0.self_attn/cache":{"dtype":"F32","shape":[2,1,1,16,64],"data_offsets":[0,8192]},)"
            R"("transformer.layers.1.self_attn/cache":{"dtype":"F32","shape":)" + shape1 +
                R"(,"data_offsets":[8192,16384]},)"
                R"("transformer.layers.0.self_attn/offset":{"dtype":"I64","shape":[1],"data_offsets":[16384,16392]},)"
                R"("transformer.layers.1.self_attn/offset":{"dtype":"I64","shape":[1],"data_offsets":[16392,16400]}})",
            d);
    };
    EXPECT_EQ(failure([&] { loadVoiceSnapshot(twoLayers("[2,1,2,16,64]"), "v"); })->message,
              "v.safetensors: cache shape mismatch at layer 1 ([2, 1, 2, 16, 64] vs [2, 1, 1, 16, 64])");
    EXPECT_EQ(failure([&] { loadVoiceSnapshot(twoLayers("[2,1,1,16,64,1]"), "v"); })->message,
              "v.safetensors: cache shape mismatch at layer 1 ([2, 1, 1, 16, 64, 1] vs [2, 1, 1, 16, 64])");
    EXPECT_EQ(loadVoiceSnapshot(twoLayers("[2,1,1,16,64]"), "v").layers.size(), 2u);
    const auto missingOffset = testing::safetensorsImage(
        R"({"transformer.layers.0.self_attn/cache":{"dtype":"F32","shape":[2,1,1,16,64],"data_offsets":[0,8192]},)"
        R"("transformer.layers.1.self_attn/cache":{"dtype":"F32","shape":[2,1,1,16,64],"data_offsets":[0,8192]},)"
        R"("transformer.layers.0.self_attn/offset":{"dtype":"I64","shape":[1],"data_offsets":[8192,8200]},)"
        R"("transformer.layers.2.self_attn/offset":{"dtype":"I64","shape":[1],"data_offsets":[8192,8200]}})",
        data);
    auto differ = failure([&] { loadVoiceSnapshot(missingOffset, "v"); });
    ASSERT_TRUE(differ);
    EXPECT_EQ(differ->errorCase, LoadErrorCase::malformed);
    EXPECT_EQ(differ->message, "v.safetensors: cache/offset layer indices differ (caches: [0, 1], offsets: [0, 2])");
}

TEST(PocketTtsSafetensors, OffsetsAreSignedLittleEndianAndCachesAreReadFromTheirSpan) {
    struct Row {
        std::string bytes;
        std::int64_t offset;
    };
    const std::vector<Row> rows = {
        {std::string("\x02\x01\0\0\0\0\0\0", 8), 258},
        {std::string("\0\0\0\0\0\0\0\x01", 8), 72057594037927936LL},
        {std::string(8, '\xFF'), -1},
        {std::string("\x7F\0\0\0\0\0\0\0", 8), 127},
    };
    // A few bytes before the cache, so its place in the file matters.
    std::vector<float> values(2048);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k);
    for (const auto& r : rows) {
        const std::string data = "xyz!" + testing::floatBytes(values) + "pq" + r.bytes;
        const auto image = oneLayerEntries(R"("dtype":"F32","shape":[2,1,1,16,64],"data_offsets":[4,8196])",
                                           R"("dtype":"I64","shape":[1],"data_offsets":[8198,8206])", data);
        const auto snapshot = loadVoiceSnapshot(image, "v");
        ASSERT_EQ(snapshot.layers.size(), 1u);
        EXPECT_EQ(snapshot.layers[0].offset, r.offset);
        EXPECT_EQ(snapshot.cacheSeqLen, 1);
        ASSERT_EQ(snapshot.layers[0].cache.size(), 2048u);
        EXPECT_EQ(snapshot.layers[0].cache[0], 0.0f);
        EXPECT_EQ(snapshot.layers[0].cache[1024], 1024.0f);
        EXPECT_EQ(snapshot.layers[0].cache[2047], 2047.0f);
    }
    // The values are the span's bytes / 4, whatever the shape says.
    const std::string data = testing::floatBytes(values) + "ab" + std::string(8, '\0');
    const auto shortCache = oneLayerEntries(R"("dtype":"F32","shape":[2,1,3,16,64],"data_offsets":[0,4098])",
                                            R"("dtype":"I64","shape":[1],"data_offsets":[8194,8202])", data);
    const auto snapshot = loadVoiceSnapshot(shortCache, "v");
    EXPECT_EQ(snapshot.cacheSeqLen, 3);
    EXPECT_EQ(snapshot.layers[0].cache.size(), 1024u);
    EXPECT_EQ(snapshot.layers[0].cache[1023], 1023.0f);
}

// Only names "transformer.layers.<i>.self_attn/cache" and ".../offset" are layers; others are ignored,
// and a capacity beyond a 32-bit integer is no cache shape.
TEST(PocketTtsSafetensors, OnlyTheLayersCacheAndOffsetEntriesCount) {
    const std::string cacheData = testing::floatBytes(std::vector<float>(2048, 1.0f));
    const std::string data = cacheData + std::string("\x05\0\0\0\0\0\0\0", 8) + testing::floatBytes(std::vector<float>(2048, 9.0f));
    const std::string layer0 =
        R"("transformer.layers.0.self_attn/cache":{"dtype":"F32","shape":[2,1,1,16,64],"data_offsets":[0,8192]},)"
        R"("transformer.layers.0.self_attn/offset":{"dtype":"I64","shape":[1],"data_offsets":[8192,8200]})";
    const std::string decoy = R"({"dtype":"F32","shape":[2,1,1,16,64],"data_offsets":[8200,16392]})";
    const auto image = testing::safetensorsImage(
        "{" + layer0 + R"(,"transformer.layers.1.self_attn/value":)" + decoy + R"(,"transformer.layers.1":)" + decoy +
            R"(,"xtransformer.layers.1.self_attn/cache":)" + decoy + R"(,"transformer.layers.1.self_attn/cache.x":)" +
            decoy + R"(,"transformer.layers.1.self_attn/cachex":)" + decoy + "}",
        data);
    const auto snapshot = loadVoiceSnapshot(image, "v");
    ASSERT_EQ(snapshot.layers.size(), 1u);
    EXPECT_EQ(snapshot.layers[0].offset, 5);
    EXPECT_EQ(snapshot.layers[0].cache.back(), 1.0f);
    const auto huge = oneLayerEntries(R"("dtype":"F32","shape":[2,1,3000000000,16,64],"data_offsets":[0,8192])",
                                      R"("dtype":"I64","shape":[1],"data_offsets":[8192,8200])", data);
    auto f = failure([&] { loadVoiceSnapshot(huge, "v"); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, "v.safetensors: unexpected cache shape [2, 1, 3000000000, 16, 64]");
}

TEST(PocketTtsSafetensors, VoiceNamesKeepLettersNumbersAndUnderscoresOfEveryScript) {
    // Upper, lower, title-case, modifier and other letters; decimal, letter and other numbers; "_".
    EXPECT_EQ(sanitizedVoiceName("A b\u01C5\u02B0\u4E2D-\u0663\u216B\u00B2_.!?\u00A0"),
              "Ab\u01C5\u02B0\u4E2D\u0663\u216B\u00B2_");
    EXPECT_EQ(sanitizedVoiceName("\U0001D400x"), "\U0001D400x");
    EXPECT_EQ(sanitizedVoiceName("\u0301\u2028/\\"), "");
}

}  // namespace
}  // namespace ostrel
