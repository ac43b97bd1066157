#include "platform/SystemLog.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {
class ModelCacheTest : public ::testing::Test {
protected:
    ModelCacheTest() { platform::SystemLog::shared().setEcho([](const std::string&) {}); }
    ~ModelCacheTest() override { platform::SystemLog::shared().setEcho(nullptr); }
    fs::path repo() const { return home.path() / "models" / "repo"; }
    TempHome home;
};
}  // namespace

TEST_F(ModelCacheTest, IncompleteAndMissingNames) {
    writeFile(repo() / "Encoder.mlmodelc" / "coremldata.bin", "x");
    writeFile(repo() / "Encoder.mlmodelc" / "weights" / "weight.bin.partial", "x");
    writeFile(repo() / "Joint.mlmodelc" / "coremldata.bin", "x");
    writeFile(repo() / "Decoder.mlmodelc", "plain file");
    writeFile(repo() / "Empty.mlmodelc" / "model.mil", "x");
    writeFile(repo() / "vocab.json.partial", "x");
    const std::set<std::string> names{"Encoder.mlmodelc", "Joint.mlmodelc", "Decoder.mlmodelc", "Empty.mlmodelc", "vocab.json"};
    EXPECT_EQ(ModelCache::incompleteFiles(repo(), names),
              (std::vector<std::string>{"Decoder.mlmodelc", "Empty.mlmodelc", "Encoder.mlmodelc", "vocab.json"}));
    EXPECT_EQ(ModelCache::missingModels(repo(), names), (std::vector<std::string>{"vocab.json"}));
    fs::remove(repo() / "Encoder.mlmodelc" / "weights" / "weight.bin.partial");
    EXPECT_EQ(ModelCache::incompleteFiles(repo(), {"Encoder.mlmodelc"}), std::vector<std::string>{});
    try {
        ModelCache::verifyModelsPresent(repo(), {"b.bin", "a.bin"});
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(std::string(e.what()), "Model file not found: a.bin");
    }
}

// One rule for every engine: a compiled model is complete with a file the runtime loads or
// with the published marker, never with anything else.
TEST_F(ModelCacheTest, ACompiledModelIsCompleteWithAModelFileTheRuntimeLoadsOrTheMarker) {
    struct Case {
        std::vector<std::string> files;
        bool complete;
    };
    const std::vector<Case> cases{
        {{"model.onnx"}, true},
        {{"prefill.onnx", "generate.onnx", "state.json"}, true},
        {{"coremldata.bin"}, true},
        {{"model.onnx", "coremldata.bin", "weights/weight.bin"}, true},
        {{"model.mil", "weights/weight.bin"}, false},
        {{"model.onnx.partial"}, false},
        {{"model.onnx", "weights/weight.bin.partial"}, false},
        {{"weights/model.onnx"}, false},
        {{}, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "M" + std::to_string(i++) + ".mlmodelc";
        fs::create_directories(repo() / name);
        std::string listed;
        for (const auto& f : c.files) {
            writeFile(repo() / name / f, "x");
            listed += f + " ";
        }
        EXPECT_EQ(ModelCache::incompleteFiles(repo(), {name}).empty(), c.complete) << listed;
        if (c.complete) EXPECT_NO_THROW(ModelCache::validateCompiledModelLayout(repo() / name, name)) << listed;
    }
}

TEST_F(ModelCacheTest, CompiledModelLayoutErrors) {
    writeFile(repo() / "Decoder.mlmodelc", "plain");
    fs::create_directories(repo() / "Bare.mlmodelc");
    struct Case {
        std::string name;
        long code;
        std::string text, filePath;
    };
    const std::vector<Case> cases{
        {"Gone.mlmodelc", DomainError::fileNoSuchFileCode, "Model file not found: Gone.mlmodelc", (repo() / "Gone.mlmodelc").string()},
        {"Decoder.mlmodelc", DomainError::fileReadCorruptFileCode, "Model path is not a directory: Decoder.mlmodelc",
         (repo() / "Decoder.mlmodelc").string()},
        {"Bare.mlmodelc", DomainError::fileReadCorruptFileCode, "Missing model.onnx in model: Bare.mlmodelc",
         (repo() / "Bare.mlmodelc" / "model.onnx").string()},
    };
    for (const auto& c : cases) {
        try {
            ModelCache::validateCompiledModelLayout(repo() / c.name, c.name);
            FAIL() << c.name;
        } catch (const DomainError& e) {
            EXPECT_EQ(e.domain(), DomainError::cocoaDomain);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.filePath(), c.filePath);
        }
    }
}

TEST_F(ModelCacheTest, UndersizedFiles) {
    writeFile(repo() / "Encoder.mlmodelc" / "coremldata.bin", std::string(1000, 'x'));
    writeFile(repo() / "short.bin", std::string(10, 'x'));
    const std::vector<RemoteFile> remote{{"fp16/Encoder.mlmodelc/coremldata.bin", 1000},
                                         {"fp16/short.bin", 20},
                                         {"absent.bin", 1000},
                                         {"nosize.bin", -1},
                                         {"fp16/../../../etc/passwd", 5}};
    EXPECT_EQ(ModelCache::undersizedFiles(remote, repo(), "fp16"),
              (std::vector<std::string>{"../../../etc/passwd (0/5 bytes)", "absent.bin (0/1000 bytes)", "short.bin (10/20 bytes)"}));
}

TEST_F(ModelCacheTest, RobustFolderCreationRepairsOnlyInsideItsCache) {
    const fs::path root = home.path() / "models";
    writeFile(root / "repo", "a stray file");
    ModelCache::createDirectoryRobustly(root / "repo" / "Encoder.mlmodelc" / "weights", root);
    EXPECT_TRUE(fs::is_directory(root / "repo" / "Encoder.mlmodelc" / "weights"));

    // A file above the cache root is never removed.
    writeFile(home.path() / "blocker", "user data");
    EXPECT_THROW(ModelCache::createDirectoryRobustly(home.path() / "blocker" / "Models" / "repo", home.path() / "blocker" / "Models"),
                 fs::filesystem_error);
    EXPECT_EQ(readFile(home.path() / "blocker"), "user data");
}

TEST_F(ModelCacheTest, PurgeDeletesOnlyInsideTheCacheRoot) {
    const fs::path root = home.path() / "models";
    writeFile(root / "repo" / "a.bin", "x");
    platform::SystemLog::shared().clear();
    ModelCache::purgeCorruptedCache(root / "repo", root);
    EXPECT_FALSE(fs::exists(root / "repo"));
    std::vector<std::string> lines;
    for (const auto& e : platform::SystemLog::shared().entries()) lines.push_back(e.message);
    EXPECT_EQ(lines, std::vector<std::string>{"Successfully deleted corrupted cache at " + (root / "repo").string()});
    EXPECT_NO_THROW(ModelCache::purgeCorruptedCache(root / "repo", root));
    writeFile(home.path() / "precious.txt", "keep");
    ModelCache::purgeCorruptedCache(root / ".." / "precious.txt", root);
    ModelCache::purgeCorruptedCache(root, root);
    EXPECT_TRUE(fs::exists(home.path() / "precious.txt"));
    EXPECT_TRUE(fs::exists(root));
}

TEST_F(ModelCacheTest, ContainedPaths) {
    const fs::path root = home.path() / "models" / "repo";
    fs::create_directories(root);
    fs::create_directory_symlink(home.path(), root / "link");
    EXPECT_EQ(ModelCache::containedPath(root, "a/b.bin"), root / "a" / "b.bin");
    for (const char* bad : {"../x", "a/../../x", "/etc/passwd", "a//b", "./a", "a/", "", "link/x", "a\\..\\x"})
        EXPECT_FALSE(ModelCache::containedPath(root, bad)) << bad;
}

TEST_F(ModelCacheTest, DefaultFolders) {
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(), home.path() / "data" / "Ostrel" / "Models");
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetEou160),
              home.path() / "data" / "Ostrel" / "Models" / "parakeet-eou-streaming/160ms");
    const auto c = MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(c.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(c.allowLowPrecisionAccumulationOnGPU);
}
