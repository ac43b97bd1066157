// Damaged model folders of the cache-aware recognisers: every geometry value of "metadata.json"
// is checked when the file is read (a negative mel cache used to write before its array), and
// each error names the file to replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/Streaming/support/ScriptedMultilingualModels.hpp"
#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "speech/ASR/Parakeet/Streaming/ModelJsonFile.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "support/HubFixture.hpp"
#include "support/TestEnvironment.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

class NemotronModelFiles : public HubFixture {
protected:
    struct Family {
        const char* name;
        std::function<void(const fs::path&)> write;
        std::function<void(const fs::path&)> load;  // loads, then decodes a few chunks
    };
    static std::vector<Family> families() {
        return {
            {"English",
             [](const fs::path& f) { writeNemotronModelSet(f, NemotronModelSetOptions{}); },
             [](const fs::path& f) {
                 StreamingNemotronAsrManager m(platform::ml::ModelConfiguration{});
                 m.loadModels(f);
                 m.appendSamples(std::vector<float>(16 * 160 * 3, 0.1f));
                 m.processBufferedAudio();
             }},
            {"multilingual",
             [](const fs::path& f) { writeMultilingualModelSet(f, MultilingualModelSetOptions{}); },
             [](const fs::path& f) {
                 StreamingNemotronMultilingualAsrManager m;
                 m.loadModels(f);
                 m.process(std::span<const float>(std::vector<float>(2 * 1280 * 3, 0.1f)));
             }},
        };
    }
    static void edit(const fs::path& metadata, const std::function<void(nlohmann::json&)>& change) {
        auto j = nlohmann::json::parse(readFile(metadata));
        change(j);
        std::ofstream(metadata, std::ios::trunc) << j.dump();
    }
    // The message of what `load` throws ("" when it does not throw).
    static std::string failure(const std::function<void()>& load) {
        try {
            load();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

}  // namespace

TEST_F(NemotronModelFiles, EveryGeometryValueOfTheMetadataIsCheckedWithTheFileNamed) {
    struct Fault {
        const char* key;
        nlohmann::json value;
    };
    const std::vector<Fault> faults{{"pre_encode_cache", -5},          {"pre_encode_cache", 100000},
                                    {"total_mel_frames", 0},           {"chunk_mel_frames", 0},
                                    {"chunk_mel_frames", -112},        {"mel_features", -1},
                                    {"sample_rate", 0},                {"chunk_ms", -1},
                                    {"encoder_dim", 0},                {"decoder_hidden", -8},
                                    {"decoder_layers", 0},             {"vocab_size", 0},
                                    {"blank_idx", -1},                 {"cache_channel_shape", {1, -2, 3, 4}},
                                    {"cache_time_shape", {1, 2, 0, 2}}, {"cache_channel_shape", {1 << 20, 1 << 20, 1, 1}}};
    for (const auto& family : families()) {
        const fs::path folder = home.path() / family.name;
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(family.name) + ": " + fault.key + " = " + fault.value.dump());
            fs::remove_all(folder);
            family.write(folder);
            edit(folder / "metadata.json", [&](nlohmann::json& j) { j[fault.key] = fault.value; });
            const std::string message = failure([&] { family.load(folder); });
            EXPECT_NE(message.find((folder / "metadata.json").string()), std::string::npos) << message;
            EXPECT_NE(message.find(std::string("\u201c") + fault.key + "\u201d"), std::string::npos) << message;
        }
        // The limits themselves are sound geometry: a cache of 0 and a cache as long as the input.
        for (const bool whole : {false, true}) {
            fs::remove_all(folder);
            family.write(folder);
            edit(folder / "metadata.json", [&](nlohmann::json& j) {
                j["pre_encode_cache"] = whole ? j["total_mel_frames"].get<int>() : 0;
            });
            EXPECT_EQ(failure([&] { family.load(folder); }), "") << family.name << (whole ? ": whole cache" : ": no cache");
        }
    }
}

TEST_F(NemotronModelFiles, AValueOnePastItsLargestIsRefusedAndTheMessageGivesTheRange) {
    // The user reads the range a value must lie in; the largest value itself is taken (the
    // sound-geometry check above), the next one is not.
    struct Limit {
        const char* key;
        std::int64_t largest;
        std::int64_t smallest;
    };
    const std::vector<Limit> limits{{"sample_rate", 192000, 1},     {"mel_features", 1024, 1},
                                    {"chunk_mel_frames", 200000, 1}, {"chunk_ms", 2000000, 1},
                                    {"total_mel_frames", 200000, 1}, {"vocab_size", 1 << 20, 1},
                                    {"encoder_dim", 1 << 16, 1},     {"decoder_hidden", 1 << 16, 1},
                                    {"decoder_layers", 64, 1}};
    for (const auto& family : families()) {
        const fs::path folder = home.path() / family.name;
        for (const auto& limit : limits) {
            SCOPED_TRACE(std::string(family.name) + ": " + limit.key);
            fs::remove_all(folder);
            family.write(folder);
            edit(folder / "metadata.json", [&](nlohmann::json& j) { j[limit.key] = limit.largest + 1; });
            const std::string message = failure([&] { family.load(folder); });
            EXPECT_NE(message.find(std::string("\u201c") + limit.key + "\u201d as " + std::to_string(limit.largest + 1) +
                                   "; it must be from " + std::to_string(limit.smallest) + " to " +
                                   std::to_string(limit.largest) + "."),
                      std::string::npos)
                << message;
        }
    }
}

TEST(NemotronModelFilesShape, AShapeMayHoldExactlyTheLargestElementCount) {
    const fs::path file = "/models/metadata.json";
    const auto fits = [&](const std::vector<std::int64_t>& shape) {
        try {
            modelJsonFile::requireShape(file, "cache_time_shape", shape, 1024);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    EXPECT_TRUE(fits({1024}));
    EXPECT_TRUE(fits({1, 1024, 1}));
    EXPECT_TRUE(fits({32, 32}));
    EXPECT_FALSE(fits({1025}));
    EXPECT_FALSE(fits({32, 33}));
    EXPECT_FALSE(fits({}));
    EXPECT_FALSE(fits({4, 0, 4}));
}

TEST_F(NemotronModelFiles, AMissingOrCutShortFileIsNamedWithItsPath) {
    for (const auto& family : families()) {
        const fs::path folder = home.path() / family.name;
        for (const char* file : {"metadata.json", "tokenizer.json"}) {
            SCOPED_TRACE(std::string(family.name) + ": " + file);
            fs::remove_all(folder);
            family.write(folder);
            const std::string text = readFile(folder / file);
            std::ofstream(folder / file, std::ios::trunc) << text.substr(0, text.size() / 2);
            const std::string message = failure([&] { family.load(folder); });
            EXPECT_NE(message.find((folder / file).string()), std::string::npos) << "cut short: " << message;
        }
        fs::remove_all(folder);
        family.write(folder);
        fs::remove(folder / "tokenizer.json");
        const std::string message = failure([&] { family.load(folder); });
        EXPECT_NE(message.find("The file \u201ctokenizer.json\u201d couldn\u2019t be opened. It should be at " +
                               (folder / "tokenizer.json").string()),
                  std::string::npos)
            << family.name << ": " << message;
    }
    EouModelSetOptions o;
    o.vocabulary = sampleStreamingVocabulary();
    writeEouModelSet(home.path() / "eou", o);
    fs::remove(home.path() / "eou" / "vocab.json");
    StreamingEouAsrManager eou;
    const std::string message = failure([&] { eou.loadModels(home.path() / "eou"); });
    EXPECT_NE(message.find((home.path() / "eou" / "vocab.json").string()), std::string::npos) << message;
}
