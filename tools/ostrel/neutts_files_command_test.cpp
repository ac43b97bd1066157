// `ostrel speak --engine neutts` over a cache whose files cannot be used: each error names the file.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include "TTS/NeuTts/support/TinyNeuTts.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;

struct DamagedFile {
    const char* name;
    const char* file;  // below the repository folder
    const char* content;
    const char* says;
};

void PrintTo(const DamagedFile& d, std::ostream* os) { *os << d.name; }

class NeuTtsFilesCommandTest : public ::testing::TestWithParam<DamagedFile> {
protected:
    fs::path repo() const { return home.path() / ".cache/ostrel/Models/neutts-2e"; }
    platform::ml::testing::TempFolder home;
};

// A speaker sample of the wrong shape and a tokenizer.json that is not one used to show the JSON
// parser's bare words; now the line says which file, and nothing is written.
TEST_P(NeuTtsFilesCommandTest, TheErrorNamesTheFile) {
    const auto& c = GetParam();
    ostrel::testing::neutts::writeRepo(repo());
    std::ofstream(repo() / c.file, std::ios::trunc) << c.content;
    const fs::path out = home / "out.wav";
    const auto r = ostrel::tool::testing::runCommand("env HOME=" + home.path().string() +
                                                     " REGISTRY_URL=http://127.0.0.1:9 " + OSTREL_TOOL +
                                                     " speak Hello --engine neutts --offline --top-k 1 -o " +
                                                     out.string() + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find((repo() / c.file).string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Files, NeuTtsFilesCommandTest,
    ::testing::Values(
        DamagedFile{"SampleOfTheWrongShape", "samples/emily.json", R"({"codes": "1 2 3", "text": "Hi."})",
                    "is not a speaker reference"},
        DamagedFile{"SampleWithoutText", "samples/emily.json", R"({"codes": [1, 2, 3]})", "is not a speaker reference"},
        DamagedFile{"SampleThatIsNoJson", "samples/emily.json", "codes: 1 2 3", "is not a speaker reference"},
        DamagedFile{"TokenizerThatIsNoJson", "tokenizer.json", "{\"model\": ", "Malformed tokenizer.json: "},
        DamagedFile{"TokenizerWithoutVocabulary", "tokenizer.json", R"({"model": {"merges": []}})",
                    "Malformed tokenizer.json: missing model.vocab"}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });

}  // namespace
