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
    const char* key;
    const char* json;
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

// A zero or negative rate, chunk size or factor is refused when tts.json is read, with the file and the
// key named, and nothing is written; it used to stop the command with a floating-point exception.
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
    EXPECT_NE(r.out.find("it must be at least 1"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SupertonicConfigCommandTest,
    ::testing::Values(
        BadValue{"ae.base_chunk_size",
                 R"({"ae":{"sample_rate":44100,"base_chunk_size":0},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})"},
        BadValue{"ttl.chunk_compress_factor",
                 R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":0,"latent_dim":24}})"},
        BadValue{"ae.sample_rate",
                 R"({"ae":{"sample_rate":-44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})"},
        BadValue{"ttl.latent_dim",
                 R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":0}})"}),
    [](const ::testing::TestParamInfo<BadValue>& info) {
        std::string name = info.param.key;
        for (auto& c : name)
            if (c == '.' || c == '_') c = 'X';
        return name;
    });

}  // namespace
