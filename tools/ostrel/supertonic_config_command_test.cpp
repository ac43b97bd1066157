// `ostrel speak --engine supertonic` over a repository whose tts.json holds a size that cannot be used.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TTS/Supertonic3/support/Supertonic3Fixtures.hpp"
#include "command_test_support.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;

struct BadValue {
    const char* name;
    const char* key;
    const char* json;
    const char* rule = "it must be at least 1";
};

class SupertonicConfigCommandTest : public ::testing::TestWithParam<BadValue> {
protected:
    SupertonicConfigCommandTest() {
        if (const char* old = std::getenv("HOME")) oldHome_ = old;
        ::setenv("HOME", dir_.path().c_str(), 1);
    }
    ~SupertonicConfigCommandTest() override {
        if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
        else ::unsetenv("HOME");
    }
    fs::path repo() const { return dir_.path() / ".cache" / "ostrel" / "Models" / "supertonic-3"; }

    platform::ml::testing::TempFolder dir_;
    std::optional<std::string> oldHome_;
};

// A zero or negative rate, chunk size or factor, or one so large that the latent's sizes would wrap or
// exhaust memory, is refused when tts.json is read, with the file and the key named, and nothing is
// written; such values used to stop the command with a floating-point exception or bad_alloc.
TEST_P(SupertonicConfigCommandTest, AValueThatCannotSizeTheLatentIsRefusedWithTheFileNamed) {
    ostrel::testing::Supertonic3ModelOptions options;
    options.ttsJson = GetParam().json;
    ostrel::testing::writeSupertonic3Repo(repo(), options);
    const fs::path out = dir_.path() / "out.wav";
    const auto r = ostrel::tool::testing::runTool("speak Hello --engine supertonic --offline --cpu --steps 1 -o '" +
                                                  out.string() + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Supertonic3 tts.json load failed: " + (repo() / "tts.json").string() + ": \"" +
                         GetParam().key + "\" is "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(GetParam().rule), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SupertonicConfigCommandTest,
    ::testing::Values(
        BadValue{"BaseChunkZero", "ae.base_chunk_size",
                 R"({"ae":{"sample_rate":44100,"base_chunk_size":0},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})"},
        BadValue{"CompressZero", "ttl.chunk_compress_factor",
                 R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":0,"latent_dim":24}})"},
        BadValue{"RateNegative", "ae.sample_rate",
                 R"({"ae":{"sample_rate":-44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})"},
        BadValue{"LatentDimZero", "ttl.latent_dim",
                 R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":0}})"},
        BadValue{"BaseChunkTwoToThe62", "ae.base_chunk_size",
                 R"({"ae":{"sample_rate":44100,"base_chunk_size":4611686018427387904},"ttl":{"chunk_compress_factor":4,"latent_dim":24}})",
                 "it must be at most 65536"},
        BadValue{"LatentDimBillion", "ttl.latent_dim",
                 R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":1000000000}})",
                 "it must be at most 4096"},
        BadValue{"RateTwoToThe31", "ae.sample_rate",
                 R"({"ae":{"sample_rate":2147483648,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})",
                 "it must be at most 384000"}),
    [](const ::testing::TestParamInfo<BadValue>& info) { return std::string(info.param.name); });

}  // namespace
