// Every number a synthesiser reads from its model set, set in turn to the values that wrap, divide by
// zero or size a buffer past memory: each is loaded and used as the engine uses it, and must end in
// the engine's error or in sizes within its bounds, never in a signal or an allocation past them.
// Run under the address and undefined-behaviour sanitizers as well as in the normal build.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneVocab.hpp"
#include "speech/TTS/LuxTts/LuxTtsTokenizer.hpp"
#include "speech/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "speech/TTS/NeuTts/Tokenizer/NeuTtsBpeTokenizer.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConstantsLoader.hpp"
#include "speech/TTS/PocketTTS/PocketTtsKVCache.hpp"
#include "speech/TTS/PocketTTS/PocketTtsStateEngine.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Manager.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Types.hpp"
#include "speech/tests/TTS/Supertonic3/support/Supertonic3Fixtures.hpp"
#include "support/TestEnvironment.hpp"
#include "TTS/NeuTts/support/TinyNeuTts.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::ml::testing::TempFolder;

// 0, -1, 2^31, 2^62 and 10^18, as JSON numbers.
const std::vector<std::string> kValues{"0", "-1", "2147483648", "4611686018427387904", "1000000000000000000"};

// "refused: <message>" or "accepted".
std::string outcome(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return std::string("refused: ") + e.what();
    }
    return "accepted";
}

struct Tally {
    int runs = 0, refused = 0;
    void add(const std::string& result) {
        ++runs;
        refused += result.rfind("refused: ", 0) == 0;
    }
};

// Replaces the number at a JSON pointer with `value` (kept as its literal text).
std::string withNumber(const std::string& text, const std::string& pointer, const std::string& value) {
    auto j = json::parse(text);
    j[json::json_pointer(pointer)] = json::parse(value);
    return j.dump();
}

TEST(SynthesiserConfigurationValues, Supertonic3SizesAndStyleDims) {
    TempFolder tmp;
    const fs::path repo = tmp.path() / "supertonic-3";
    testing::writeSupertonic3Repo(repo);
    const std::string config = testing::readFile(repo / "tts.json");
    const std::string style = testing::readFile(repo / "voice_styles" / "M1.json");
    Tally tally;
    for (const char* field : {"/ae/sample_rate", "/ae/base_chunk_size", "/ttl/chunk_compress_factor", "/ttl/latent_dim"})
        for (const auto& v : kValues) {
            std::ofstream(repo / "tts.json", std::ios::trunc) << withNumber(config, field, v);
            Supertonic3Manager m(tmp.path(), platform::ml::ComputeUnits::cpuOnly);
            const auto result = outcome([&] { m.initialize(); });
            tally.add(result);
            // Every one of these values lies outside its field's bounds.
            EXPECT_EQ(result.rfind("refused: Supertonic3 tts.json load failed: " + (repo / "tts.json").string() + ": \"" +
                                       std::string(field + 1).replace(std::string(field + 1).find('/'), 1, ".") + "\" is " + v,
                                   0),
                      0u)
                << field << " " << v << ": " << result;
        }
    std::ofstream(repo / "tts.json", std::ios::trunc) << config;
    for (const char* component : {"/style_ttl/dims/", "/style_dp/dims/"})
        for (int k = 0; k < 3; ++k)
            for (const auto& v : kValues) {
                std::ofstream(repo / "voice_styles" / "X.json", std::ios::trunc)
                    << withNumber(style, component + std::to_string(k), v);
                const auto result = outcome([&] { Supertonic3VoiceStyle::load(repo / "voice_styles" / "X.json"); });
                tally.add(result);
                EXPECT_EQ(result.rfind("refused: ", 0), 0u) << component << k << " " << v << ": " << result;
            }
    EXPECT_EQ(tally.runs, 50);
    EXPECT_EQ(tally.refused, 50);
}

// The voice file's header names every tensor's shape and byte span, and its offset tensor the model
// position: each is read and the snapshot made into both cache layouts.
TEST(SynthesiserConfigurationValues, PocketTtsVoiceHeaderAndOffset) {
    const std::string image = testing::voiceSafetensors(2, 2, 2);
    std::uint64_t headerLength = 0;
    for (int k = 0; k < 8; ++k) headerLength |= std::uint64_t(std::uint8_t(image[std::size_t(k)])) << (8 * k);
    const auto header = json::parse(image.substr(8, headerLength));
    const std::string data = image.substr(8 + headerLength);
    const auto use = [](const std::string& bytes) {
        const auto snapshot = PocketTtsConstantsLoader::loadVoiceSnapshot(bytes, "v");
        PocketTtsSynthesizer::kvCacheStateFromSnapshot(snapshot, 2, false);
        PocketTtsSynthesizer::kvCacheStateFromSnapshot(snapshot, 2, true);
        PocketTtsStateEngine::fp16Snapshot(snapshot, 2);
    };
    ASSERT_EQ(outcome([&] { use(image); }), "accepted");
    Tally tally;
    std::map<std::string, int> refusedBy;
    for (const auto& [name, entry] : header.items()) {
        if (name == "__metadata__") continue;
        std::vector<std::string> pointers;
        for (std::size_t k = 0; k < entry["shape"].size(); ++k) pointers.push_back("/" + name + "/shape/" + std::to_string(k));
        pointers.push_back("/" + name + "/data_offsets/0");
        pointers.push_back("/" + name + "/data_offsets/1");
        for (auto& p : pointers) {
            // A JSON pointer spells "/" inside a name as "~1".
            std::string escaped = "/";
            for (char c : p.substr(1, name.size())) escaped += c == '/' ? std::string("~1") : std::string(1, c);
            p = escaped + p.substr(1 + name.size());
            for (const auto& v : kValues) {
                const auto changed = withNumber(header.dump(), p, v);
                const auto result = outcome([&] { use(testing::safetensorsImage(changed, data)); });
                tally.add(result);
                // Every value here is out of its place, but for the first tensor's start, which is 0.
                const bool unchanged = header[json::json_pointer(p)] == json::parse(v);
                if (unchanged) EXPECT_EQ(result, "accepted") << p;
                else EXPECT_EQ(result.rfind("refused: ", 0), 0u) << p << " " << v << ": " << result;
            }
        }
    }
    for (const std::int64_t offset : {std::int64_t(0), std::int64_t(-1), std::int64_t(1) << 31, std::int64_t(1) << 62,
                                      std::int64_t(1000000000000000000)}) {
        const auto result = outcome([&] { use(testing::voiceSafetensors(2, 2, offset)); });
        tally.add(result);
        EXPECT_EQ(result, offset == 0 ? "accepted" : "refused: Processing failed: voice snapshot layer 0 offset " +
                                                         std::to_string(offset) + " is outside 0...2")
            << offset;
    }
    // 4 tensors: two caches of 5 dimensions and two offsets of 1, each with 2 byte offsets.
    EXPECT_EQ(tally.runs, (2 * (5 + 2) + 2 * (1 + 2)) * 5 + 5);
    EXPECT_EQ(tally.refused, tally.runs - 2);
}

TEST(SynthesiserConfigurationValues, NeuTtsSpeakerCodesAndTokenizerIds) {
    const auto tokenizer = NeuTtsBpeTokenizer::fromJsonText(testing::neutts::tokenizerJson());
    Tally tally;
    for (const auto& v : kValues) {
        const auto result = outcome([&] {
            const auto reference = NeuTtsPrompt::SpeakerReference::fromJson(R"({"codes":[)" + v + R"(],"text":"a"})");
            NeuTtsPrompt::buildIds(*tokenizer, "hi", reference, "neutral");
        });
        tally.add(result);
        EXPECT_EQ(result, v == "0" ? "accepted" : "refused: Reference code " + v + " is outside 0 to 65535")
            << v;
    }
    // Numbers no 64-bit code can be are refused as such, not wrapped into the codebook.
    for (const std::string v : {"1e30", "18446744073709551615", "2.5"})
        EXPECT_EQ(outcome([&] { NeuTtsPrompt::SpeakerReference::fromJson(R"({"codes":[)" + v + R"(],"text":"a"})"); }),
                  "refused: code " + json::parse(v).dump() + " is not a whole number");
    // A token's id in the vocabulary and among the added tokens: an id outside 32 bits is not an id.
    const auto base = json::parse(testing::neutts::tokenizerJson());
    for (const auto& v : kValues) {
        auto vocab = base;
        vocab["model"]["vocab"]["h"] = json::parse(v);
        auto added = base;
        added["added_tokens"][0]["id"] = json::parse(v);
        for (const auto& j : {vocab, added}) {
            const auto result = outcome([&] {
                const auto t = NeuTtsBpeTokenizer::fromJsonText(j.dump());
                t->encode("hi");
                NeuTtsPrompt::buildIds(*t, "hi", {{1}, "a"}, "neutral");
            });
            tally.add(result);
        }
    }
    EXPECT_EQ(tally.runs, 15);
    EXPECT_GE(tally.refused, 4);
}

TEST(SynthesiserConfigurationValues, KokoroVocabAndLuxTokenIds) {
    TempFolder tmp;
    Tally tally;
    for (const auto& v : kValues) {
        std::ofstream(tmp.path() / "vocab.json", std::ios::trunc) << R"({"a":)" + v + R"(,"b":3})";
        std::vector<std::int32_t> ids;
        const auto result = outcome([&] { ids = KokoroAneVocab::load(tmp.path() / "vocab.json").encode("ab"); });
        tally.add(result);
        // Ids past 32 bits are no ids and are left out of the table; 2^31 is one of them.
        const bool fits = v == "0" || v == "-1";
        EXPECT_EQ(result, "accepted") << v;
        EXPECT_EQ(ids.size(), fits ? 4u : 3u) << v;

        const auto lux = outcome([&] { LuxTtsTokenizer::fromText("_\t0\na\t" + v + "\n").tokenIds("a"); });
        tally.add(lux);
        EXPECT_EQ(lux, "accepted") << v;
    }
    EXPECT_EQ(tally.runs, 10);
}

}  // namespace
}  // namespace ostrel
