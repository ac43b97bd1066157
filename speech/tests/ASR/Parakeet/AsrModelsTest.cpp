#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/ml/ComputeTeam.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "support/HubFixture.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using platform::ml::testing::TempFolder;

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

void fillRepository(const fs::path& repoFolder, AsrModelVersion v, ParakeetEncoderPrecision p, bool vocabulary = true) {
    for (const auto& name : asrModelVersion::requiredModels(v, p)) fs::create_directories(repoFolder / name);
    if (vocabulary) touch(repoFolder / asrModelVersion::vocabularyFile(v));
}

TEST(AsrModels, PresenceInfersTheGenerationFromThePath) {
    TempFolder tmp;
    const fs::path v2 = tmp / "PARAKEET-TDT-0.6B-V2";
    fillRepository(tmp / "parakeet-tdt-0.6b-v2", AsrModelVersion::v2, ParakeetEncoderPrecision::int8);
    EXPECT_TRUE(AsrModels::modelsExist(tmp / "parakeet-tdt-0.6b-v2"));
    // The directory's parent is the models root: /x/parakeet-tdt-0.6b-v2/extra is looked up in
    // /x/parakeet-tdt-0.6b-v2/parakeet-tdt-0.6b-v2.
    EXPECT_FALSE(AsrModels::modelsExist(tmp / "parakeet-tdt-0.6b-v2" / "extra"));
    fillRepository(tmp / "parakeet-tdt-0.6b-v2" / "parakeet-tdt-0.6b-v2", AsrModelVersion::v2,
                   ParakeetEncoderPrecision::int8);
    EXPECT_TRUE(AsrModels::modelsExist(tmp / "parakeet-tdt-0.6b-v2" / "extra"));

    const fs::path v3 = tmp / "parakeet-tdt-0.6b-v3";
    fillRepository(v3, AsrModelVersion::v3, ParakeetEncoderPrecision::int4);
    EXPECT_FALSE(AsrModels::modelsExist(v3));
    EXPECT_TRUE(AsrModels::modelsExist(v3, AsrModelVersion::v3, ParakeetEncoderPrecision::int4));

    const fs::path ja = tmp / "parakeet-ja";
    fillRepository(ja, AsrModelVersion::tdtJa, ParakeetEncoderPrecision::int8, false);
    touch(ja / "parakeet_vocab.json");
    EXPECT_FALSE(AsrModels::modelsExist(ja));
    const fs::path fused = tmp / "parakeet-tdt-ctc-110m";
    fillRepository(fused, AsrModelVersion::tdtCtc110m, ParakeetEncoderPrecision::int8);
    EXPECT_TRUE(AsrModels::modelsExist(fused));
}

TEST(AsrModels, ConfigurationsAndErrors) {
    {
        testing::ScopedEnv ci("CI", "");
        EXPECT_EQ(AsrModels::optimizedConfiguration(true).computeUnits, ComputeUnits::cpuOnly);
    }
    {
        testing::ScopedEnv ci("CI", std::nullopt);
        EXPECT_EQ(AsrModels::optimizedConfiguration(true).computeUnits, ComputeUnits::cpuAndNeuralEngine);
    }
    EXPECT_TRUE(AsrModels::defaultConfiguration().allowLowPrecisionAccumulationOnGPU);
    EXPECT_STREQ(AsrModelsError::modelNotFound("vocab.json", "/m/x/vocab.json").what(),
                 "ASR model 'vocab.json' not found at: /m/x/vocab.json");
}

TEST(AsrModels, VocabularyFormats) {
    TempFolder tmp;
    struct Case {
        std::string json;
        std::optional<Vocabulary> expected;
        std::string error;
    };
    const std::vector<Case> cases{
        {R"(["a","b","c"])", Vocabulary{{0, "a"}, {1, "b"}, {2, "c"}}, ""},
        {R"([])", Vocabulary{}, ""},
        {R"({"0":"a","7":"b","x":"c"})", Vocabulary{{0, "a"}, {7, "b"}}, ""},
        {R"({"+3":"a","-1":"b"," 4":"c","3.0":"d","0x3":"e","1234567890123456789012345":"f"})",
         Vocabulary{{3, "a"}, {-1, "b"}}, ""},
        // The largest id is read, one past it is not; a sign alone is no id.
        {R"({"2147483647":"a","2147483648":"b","-2147483647":"c","+":"d","-":"e","":"f"})",
         Vocabulary{{2147483647, "a"}, {-2147483647, "c"}}, ""},
        {R"(42)", std::nullopt, "Failed to load ASR models: Vocabulary file has unexpected format"},
        {R"(["a",1])", std::nullopt, "Failed to load ASR models: Vocabulary file has unexpected format"},
        {R"({"0":1})", std::nullopt, "Failed to load ASR models: Vocabulary file has unexpected format"},
        {R"(["a",)", std::nullopt, "Failed to load ASR models: Vocabulary parsing failed"},
        {"", std::nullopt, "Failed to load ASR models: Vocabulary parsing failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::ofstream(tmp / "v.json") << c.json;
        try {
            const auto v = AsrModels::readVocabularyFile(tmp / "v.json", "v.json");
            ASSERT_TRUE(c.expected);
            EXPECT_EQ(v, *c.expected);
        } catch (const AsrModelsError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    try {
        AsrModels::loadVocabulary(tmp / "parakeet-ja", AsrModelVersion::tdtJa);
        FAIL();
    } catch (const AsrModelsError& e) {
        EXPECT_EQ(e.errorCase(), AsrModelsErrorCase::modelNotFound);
    }
}

struct LoaderCall {
    Repo repo;
    std::string file;
    ComputeUnits units;
    std::optional<std::string> variant;
    int modelThreads = 0;
    bool spin = false;
    bool singleRows = false;
    std::shared_ptr<platform::ml::ComputeTeam> team;
};

// Loads nothing but records what it was asked for; `missing` names files it leaves out.
RepositoryModelLoader recordingLoader(std::vector<LoaderCall>& calls, const std::shared_ptr<platform::ml::Model>& model,
                                      std::set<std::string> missing = {}) {
    return [&calls, model, missing](Repo repo, const std::vector<std::string>& names, const fs::path&, ComputeUnits units,
                                    const std::optional<std::string>& variant, const DownloadConfig& config,
                                    DownloadProgressHandler) {
        std::map<std::string, LoadedModel> out;
        for (const auto& n : names) {
            calls.push_back({repo, n, units, variant, config.modelThreads, config.modelThreadsSpin, config.modelSingleRows,
                             config.modelRowTeam});
            if (!missing.count(n)) out[n] = model;
        }
        return out;
    };
}

class AsrModelsLoad : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeTinyJoint(tmp / "Any.mlmodelc", 4);
        model = platform::ml::Model::load(tmp / "Any.mlmodelc");
    }
    TempFolder tmp;
    std::shared_ptr<platform::ml::Model> model;
    std::vector<LoaderCall> calls;
};

TEST_F(AsrModelsLoad, LoadsOneFilePerCallWithItsComputeUnits) {
    const fs::path dir = tmp / "parakeet-tdt-0.6b-v3";
    fs::create_directories(dir);
    std::ofstream(dir / "parakeet_vocab.json") << R"(["a"])";
    const auto set = AsrModels::load(dir, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
                                     ComputeUnits::cpuAndGPU, {}, recordingLoader(calls, model));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].file, "Preprocessor.mlmodelc");
    EXPECT_EQ(calls[0].units, ComputeUnits::cpuOnly);
    EXPECT_EQ(calls[1].file, "Encoder.mlmodelc");
    EXPECT_EQ(calls[1].units, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(calls[2].units, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(calls[3].file, "JointDecisionv3.mlmodelc");
    EXPECT_EQ(calls[3].variant, "int8");
    EXPECT_TRUE(set.usesSplitFrontend());
    EXPECT_EQ(set.vocabulary.size(), 1u);
}

TEST(AsrModels, ThreadsPerModelSplitTheCoresBetweenTheWorkers) {
    struct Case { int cores, workers, threads; };
    for (const Case c : {Case{8, 4, 2}, Case{2, 4, 1}, Case{4, 4, 1}, Case{16, 4, 4}, Case{7, 2, 3}, Case{1, 1, 1},
                         Case{8, 0, 8}})
        EXPECT_EQ(AsrModels::threadsPerModel(c.cores, c.workers), c.threads) << c.cores << " cores, " << c.workers;
    EXPECT_GE(AsrModels::defaultConfiguration().threadCount, 1);
    EXPECT_EQ(AsrModels::optimizedConfiguration(true).threadCount, AsrModels::defaultConfiguration().threadCount);
}

// The front end takes the configured threads and spins while it predicts; the prediction network
// and the joint, which run once per token or frame, take them too up to a small pool, and block.
TEST_F(AsrModelsLoad, TheFrontEndTakesTheConfiguredThreadsAndTheStepModelsAtMostASmallPool) {
    const fs::path dir = tmp / "parakeet-tdt-0.6b-v3";
    fs::create_directories(dir);
    std::ofstream(dir / "parakeet_vocab.json") << R"(["a"])";
    for (const std::optional<int> threads : {std::optional<int>{}, std::optional<int>{1}, std::optional<int>{3},
                                             std::optional<int>{6}}) {
        calls.clear();
        std::optional<ModelConfiguration> given;
        if (threads) given = ModelConfiguration{}, given->threadCount = *threads;
        (void)AsrModels::load(dir, given, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, std::nullopt, {},
                              recordingLoader(calls, model));
        ASSERT_EQ(calls.size(), 4u);
        const int expected = threads ? *threads : AsrModels::defaultConfiguration().threadCount;
        for (const auto& call : calls) {
            const bool step = call.file == "Decoder.mlmodelc" || call.file == "JointDecisionv3.mlmodelc";
            EXPECT_EQ(call.modelThreads, step ? std::min(expected, AsrModels::maxStepModelThreads) : expected) << call.file;
            EXPECT_EQ(call.spin, !step) << call.file;
            EXPECT_EQ(call.singleRows, step) << call.file;
            EXPECT_EQ(call.team != nullptr, step) << call.file;
        }
        EXPECT_EQ(calls[2].file, "Decoder.mlmodelc");
        EXPECT_EQ(calls[3].file, "JointDecisionv3.mlmodelc");
        // The prediction network and the joint share one team of the step models' threads.
        ASSERT_TRUE(calls[2].team);
        EXPECT_EQ(calls[2].team, calls[3].team);
        EXPECT_EQ(calls[2].team->threads(), calls[2].modelThreads);
    }
    ModelConfiguration base;
    base.threadCount = 6;
    base.computeUnits = ComputeUnits::cpuAndGPU;
    const ModelConfiguration step = AsrModels::stepConfiguration(base);
    EXPECT_EQ(step.threadCount, 4);
    EXPECT_TRUE(step.singleRowProducts);
    ASSERT_TRUE(step.rowKernelTeam);
    EXPECT_EQ(step.rowKernelTeam->threads(), 4);
    EXPECT_FALSE(AsrModels::frontEndConfiguration(base).singleRowProducts);
    EXPECT_EQ(step.computeUnits, ComputeUnits::cpuAndGPU) << "only the threads and the spinning change";
    base.spinWhilePredicting = true;
    EXPECT_FALSE(AsrModels::stepConfiguration(base).spinWhilePredicting);
    const ModelConfiguration front = AsrModels::frontEndConfiguration(base);
    EXPECT_TRUE(front.spinWhilePredicting);
    EXPECT_EQ(front.threadCount, 6);
}

// The step models' pool: the configured threads, or the usable cores for the runtime's
// default, never fewer than one nor more than four.
TEST(AsrModels, StepModelThreadsFollowTheConfigurationUpToFour) {
    EXPECT_EQ(AsrModels::maxStepModelThreads, 4);
    struct Case { int configured, cores, threads; };
    for (const Case c : {Case{1, 16, 1}, Case{3, 16, 3}, Case{4, 2, 4}, Case{5, 16, 4}, Case{12, 16, 4},
                         Case{0, 2, 2}, Case{0, 1, 1}, Case{0, 16, 4}, Case{-1, 3, 3}, Case{0, 0, 1}})
        EXPECT_EQ(AsrModels::stepModelThreads(c.configured, c.cores), c.threads)
            << c.configured << " configured, " << c.cores << " cores";
}

// The fused 110M set's CTC head: with none beside the set it is fetched from its own repository;
// when the hub has none either the set loads without it.
TEST_F(AsrModelsLoad, TheCtcHeadOfTheFusedSetIsFetchedWhenNoneIsBesideIt) {
    const auto v = AsrModelVersion::tdtCtc110m;
    const fs::path dir = tmp / repo::folderName(asrModelVersion::repo(v));
    fs::create_directories(dir);
    std::ofstream(dir / asrModelVersion::vocabularyFile(v)) << R"(["a"])";
    for (const bool served : {true, false}) {
        SCOPED_TRACE(served);
        calls.clear();
        const auto set = AsrModels::load(dir, std::nullopt, v, ParakeetEncoderPrecision::int8, std::nullopt, {},
                                         recordingLoader(calls, model, served ? std::set<std::string>{}
                                                                              : std::set<std::string>{"CtcHead.mlmodelc"}));
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().repo, Repo::parakeetCtc110m);
        EXPECT_EQ(calls.back().file, "CtcHead.mlmodelc");
        EXPECT_EQ(set.ctcHead, served ? model : nullptr);
        EXPECT_TRUE(set.decoder && set.joint);
    }
}

TEST_F(AsrModelsLoad, MissingJointNamesTheFile) {
    for (auto v : {AsrModelVersion::v3, AsrModelVersion::v2}) {
        const fs::path dir = tmp / repo::folderName(asrModelVersion::repo(v));
        const std::string joint = asrModelVersion::jointFile(v);
        try {
            AsrModels::load(dir, std::nullopt, v, ParakeetEncoderPrecision::int8, std::nullopt, {},
                            recordingLoader(calls, model, {joint}));
            FAIL();
        } catch (const AsrModelsError& e) {
            const std::string expected =
                "Failed to load ASR models: Failed to load joint model " + joint +
                (v == AsrModelVersion::v3 ? " (required for v3; delete the models directory to force a fresh download)" : "");
            EXPECT_EQ(e.what(), expected);
        }
    }
}

TEST_F(AsrModelsLoad, MissingVocabularyFailsAfterTheModelsLoaded) {
    const fs::path dir = tmp / "parakeet-tdt-0.6b-v2";
    try {
        AsrModels::load(dir, std::nullopt, AsrModelVersion::v2, ParakeetEncoderPrecision::int8, std::nullopt, {},
                        recordingLoader(calls, model));
        FAIL();
    } catch (const AsrModelsError& e) {
        EXPECT_EQ(e.errorCase(), AsrModelsErrorCase::modelNotFound);
    }
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(AsrModelsLoad, DownloadPassSkipsACompleteFolderAndFetchesAMissingVocabulary) {
    const fs::path dir = tmp / "parakeet-tdt-0.6b-v2";
    int fetches = 0;
    std::string fetchedUrl;
    std::string fetchedName;
    const HubFileFetcher fetcher = [&](const std::string& url, const std::string& name) {
        ++fetches;
        fetchedUrl = url;
        fetchedName = name;
        return std::string(2048, ' ').replace(0, 5, R"(["a"])");
    };
    // Not there: every file is loaded once, then the vocabulary is fetched.
    AsrModels::download(dir, true, AsrModelVersion::v2, ParakeetEncoderPrecision::int8, {}, recordingLoader(calls, model),
                        fetcher);
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].units, ComputeUnits::cpuOnly);
    EXPECT_EQ(fetches, 1);
    EXPECT_NE(fetchedUrl.find("/resolve/main/"), std::string::npos);
    EXPECT_NE(fetchedUrl.find("parakeet_vocab.json"), std::string::npos);
    EXPECT_EQ(fetchedName, "parakeet_vocab.json");
    EXPECT_TRUE(fs::exists(dir / "parakeet_vocab.json"));
    // Complete: nothing is loaded or fetched.
    fillRepository(dir, AsrModelVersion::v2, ParakeetEncoderPrecision::int8);
    calls.clear();
    EXPECT_EQ(AsrModels::download(dir, false, AsrModelVersion::v2, ParakeetEncoderPrecision::int8, {},
                                  recordingLoader(calls, model), fetcher),
              dir);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(fetches, 1);
}

// The fused 110M set has no encoder of its own: the download pass asks for three files, each
// with the default units and no variant; a split set whose encoder does not load fails with it.
TEST_F(AsrModelsLoad, TheFusedSetDownloadsThreeFilesAndASplitSetNeedsItsEncoder) {
    const auto v = AsrModelVersion::tdtCtc110m;
    const fs::path dir = tmp / repo::folderName(asrModelVersion::repo(v));
    const HubFileFetcher fetcher = [](const std::string&, const std::string&) { return std::string(R"(["a"])"); };
    EXPECT_EQ(AsrModels::download(dir, true, v, ParakeetEncoderPrecision::int8, {}, recordingLoader(calls, model), fetcher),
              dir);
    ASSERT_EQ(calls.size(), 3u);
    const char* files[] = {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].file, files[i]);
        EXPECT_EQ(calls[i].repo, Repo::parakeetTdtCtc110m);
        EXPECT_EQ(calls[i].units, AsrModels::defaultConfiguration().computeUnits);
        EXPECT_FALSE(calls[i].variant);
    }
    EXPECT_TRUE(fs::exists(dir / asrModelVersion::vocabularyFile(v)));

    calls.clear();
    const fs::path v2 = tmp / "parakeet-tdt-0.6b-v2";
    try {
        AsrModels::load(v2, std::nullopt, AsrModelVersion::v2, ParakeetEncoderPrecision::int8, std::nullopt, {},
                        recordingLoader(calls, model, {"Encoder.mlmodelc"}));
        FAIL();
    } catch (const AsrModelsError& e) {
        EXPECT_EQ(e.errorCase(), AsrModelsErrorCase::loadingFailed);
        EXPECT_STREQ(e.what(), "Failed to load ASR models: Failed to load encoder model (required for split frontend)");
    }
    EXPECT_EQ(calls.size(), 2u);  // the front end only
}

// A CTC head beside the fused set is loaded from there with the set's units and threads; the hub
// is not asked for one.
TEST_F(AsrModelsLoad, ACtcHeadBesideTheFusedSetIsLoadedFromThere) {
    const auto v = AsrModelVersion::tdtCtc110m;
    const fs::path dir = tmp / repo::folderName(asrModelVersion::repo(v));
    fs::create_directories(dir);
    std::ofstream(dir / asrModelVersion::vocabularyFile(v)) << R"(["a"])";
    testing::writeTinyJoint(dir / "CtcHead.mlmodelc", 4);
    ModelConfiguration configuration;
    configuration.computeUnits = ComputeUnits::cpuOnly;
    configuration.threadCount = 3;
    const auto set = AsrModels::load(dir, configuration, v, ParakeetEncoderPrecision::int8, std::nullopt, {},
                                     recordingLoader(calls, model));
    ASSERT_TRUE(set.ctcHead);
    EXPECT_NE(set.ctcHead, model);
    for (const auto& call : calls) EXPECT_NE(call.file, "CtcHead.mlmodelc");
    EXPECT_EQ(calls.size(), 3u);
}

TEST(AsrModels, GenerationNamesAndErrorTexts) {
    for (auto v : {AsrModelVersion::v2, AsrModelVersion::v3, AsrModelVersion::tdtCtc110m, AsrModelVersion::tdtJa})
        EXPECT_EQ(asrModelVersion::fromName(asrModelVersion::name(v)), v);
    EXPECT_FALSE(asrModelVersion::fromName("v4"));
    EXPECT_FALSE(asrModelVersion::fromName(""));
    EXPECT_EQ(asrModelVersion::blankId(AsrModelVersion::tdtJa), 3072);
    EXPECT_FALSE(asrModelVersion::encoderFile(AsrModelVersion::tdtCtc110m, ParakeetEncoderPrecision::int8));
    EXPECT_EQ(AsrModelsError::downloadFailed("no network").what(), std::string("Failed to download ASR models: no network"));
    const auto compile = AsrModelsError::modelCompilationFailed("bad graph");
    EXPECT_EQ(compile.errorCase(), AsrModelsErrorCase::modelCompilationFailed);
    EXPECT_EQ(compile.what(),
              std::string("Failed to compile ASR models: bad graph. Try deleting the models and re-downloading."));
    EXPECT_EQ(AsrModelsError::downloadFailed("x").errorCase(), AsrModelsErrorCase::downloadFailed);
}

// The default cache lies under the data home; a set there is valid when every model of the
// generation loads, and not when one is missing or damaged.
TEST(AsrModelsCache, ASetInTheDefaultCacheIsValidOnlyWhenEveryModelLoads) {
    TempFolder tmp;
    testing::ScopedEnv home("XDG_DATA_HOME", (tmp / "data").string());
    for (const auto v : {AsrModelVersion::v2, AsrModelVersion::tdtCtc110m}) {
        SCOPED_TRACE(asrModelVersion::name(v));
        const fs::path dir = AsrModels::defaultCacheDirectory(v);
        EXPECT_EQ(dir, tmp / "data" / "Ostrel" / "Models" / repo::folderName(asrModelVersion::repo(v)));
        EXPECT_FALSE(AsrModels::isModelValid(v, ParakeetEncoderPrecision::int8));
        testing::TinySetOptions options;
        options.version = v;
        testing::writeTinyModelSet(dir, options);
        EXPECT_TRUE(AsrModels::isModelValid(v, ParakeetEncoderPrecision::int8));
        // A damaged decoder: the files are there, the model does not load.
        const fs::path decoder = dir / asrModelVersion::decoderFile(v);
        for (const auto& entry : fs::recursive_directory_iterator(decoder))
            if (entry.is_regular_file()) std::ofstream(entry.path(), std::ios::trunc) << "not a model";
        EXPECT_TRUE(AsrModels::modelsExist(dir, v, ParakeetEncoderPrecision::int8));
        EXPECT_FALSE(AsrModels::isModelValid(v, ParakeetEncoderPrecision::int8));
    }
}

TEST(AsrModelsFolder, LoadsALocalFolderAndDetectsItsGeneration) {
    TempFolder tmp;
    for (auto v : {AsrModelVersion::v2, AsrModelVersion::v3, AsrModelVersion::tdtCtc110m, AsrModelVersion::tdtJa}) {
        const fs::path folder = tmp / asrModelVersion::name(v);
        testing::TinySetOptions options;
        options.version = v;
        testing::writeTinyModelSet(folder, options);
        EXPECT_EQ(AsrModels::detectVersion(folder), v);
        const auto set = AsrModels::loadFromFolder(folder, v);
        EXPECT_EQ(set.encoder == nullptr, v == AsrModelVersion::tdtCtc110m);
        EXPECT_EQ(set.vocabulary.at(7), "\u2581world");
    }
    EXPECT_FALSE(AsrModels::detectVersion(tmp / "nothing"));
}

// A folder is of a generation when it holds all of that generation's files: one missing, and it
// is of none (the Japanese pair needs both of its models).
TEST(AsrModelsFolder, AFolderLackingOneOfAGenerationsFilesIsOfNoGeneration) {
    TempFolder tmp;
    namespace asr = ModelNames::ASR;
    namespace ja = ModelNames::TDTJa;
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::optional<AsrModelVersion> version;
    };
    const std::vector<Case> cases{
        {"the Japanese decoder alone", {ja::decoderFile}, std::nullopt},
        {"the Japanese joint alone", {ja::jointFile}, std::nullopt},
        {"no joint", {asr::preprocessorFile, asr::decoderFile, asr::encoderFile}, std::nullopt},
        {"no decoder", {asr::preprocessorFile, asr::jointFile, asr::encoderFile}, std::nullopt},
        {"no preprocessor", {asr::decoderFile, asr::jointFile, asr::encoderFile}, std::nullopt},
        {"all four", {asr::preprocessorFile, asr::decoderFile, asr::jointFile, asr::encoderFile}, AsrModelVersion::v2},
        {"no encoder", {asr::preprocessorFile, asr::decoderFile, asr::jointFile}, AsrModelVersion::tdtCtc110m},
    };
    for (const auto& c : cases) {
        const fs::path folder = tmp / c.name;
        for (const auto& f : c.files) fs::create_directories(folder / f);
        EXPECT_EQ(AsrModels::detectVersion(folder), c.version) << c.name;
    }
}


// The model loading paths through the hub loader: a fake hub on 127.0.0.1 and a private cache.
class AsrModelsHub : public testing::HubFixture {
protected:
    // Publishes a tiny set of the generation under its repository.
    void publishTinySet(AsrModelVersion v) {
        TempFolder set;
        testing::TinySetOptions options;
        options.version = v;
        testing::writeTinyModelSet(set.path(), options);
        for (const auto& entry : fs::recursive_directory_iterator(set.path()))
            if (entry.is_regular_file())
                hub.addFile(repo::remotePath(asrModelVersion::repo(v)),
                            fs::relative(entry.path(), set.path()).generic_string(), testing::readFile(entry.path()));
    }
    int purges() const {
        int n = 0;
        for (const auto& m : logged("DownloadUtils")) n += m.rfind("Replaced the published files of ", 0) == 0;
        return n;
    }
};

TEST_F(AsrModelsHub, DownloadAndLoadFetchesTheSetAndTheCacheThenLoadsWithoutTheHub) {
    publishTinySet(AsrModelVersion::v2);
    const fs::path cache = AsrModels::defaultCacheDirectory(AsrModelVersion::v2);
    const auto fresh = AsrModels::downloadAndLoad(std::nullopt, std::nullopt, AsrModelVersion::v2,
                                                  ParakeetEncoderPrecision::int8, std::nullopt, {});
    EXPECT_EQ(fresh.version, AsrModelVersion::v2);
    EXPECT_TRUE(fresh.encoder && fresh.preprocessor && fresh.decoder && fresh.joint);
    EXPECT_EQ(fresh.vocabulary.at(7), "\u2581world");
    EXPECT_TRUE(AsrModels::modelsExist(cache, AsrModelVersion::v2, ParakeetEncoderPrecision::int8));
    EXPECT_TRUE(loggedContains("AsrModels", "Downloading ASR models to: " + cache.string()));
    EXPECT_TRUE(loggedContains("AsrModels", "Loading ASR models from: " + cache.string()));
    EXPECT_GT(hub.countRequests("/resolve/"), 0);

    // The cached set loads offline, with the caller's configuration and encoder units.
    hub.clearRequests();
    ModelHub::setOfflineMode(true);
    ModelConfiguration configuration;
    configuration.computeUnits = ComputeUnits::cpuOnly;
    configuration.threadCount = 1;
    const auto cached = AsrModels::loadFromCache(configuration, AsrModelVersion::v2, ComputeUnits::cpuAndGPU, {});
    EXPECT_EQ(cached.version, AsrModelVersion::v2);
    EXPECT_EQ(cached.configuration.computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(cached.configuration.threadCount, 1);
    EXPECT_TRUE(cached.encoder && cached.decoder && cached.joint);
    EXPECT_EQ(cached.vocabulary, fresh.vocabulary);
    EXPECT_TRUE(loggedContains("AsrModels", "Loaded Encoder.mlmodelc with compute units: cpuAndGPU"));

    // Download-and-load over the complete cache keeps it and fetches nothing.
    platform::SystemLog::shared().clear();
    const auto again = AsrModels::downloadAndLoad(std::nullopt, configuration, AsrModelVersion::v2,
                                                  ParakeetEncoderPrecision::int8, ComputeUnits::cpuOnly, {});
    EXPECT_EQ(again.configuration.threadCount, 1);
    EXPECT_TRUE(loggedContains("AsrModels", "ASR models already present at: " + cache.string()));
    EXPECT_TRUE(loggedContains("AsrModels", "Loaded Encoder.mlmodelc with compute units: cpuOnly"));
    EXPECT_EQ(again.vocabulary, fresh.vocabulary);
    EXPECT_EQ(hub.requests().size(), 0u);
}

TEST_F(AsrModelsHub, ADamagedV3SetInTheDefaultFolderIsFetchedAgainAndLoads) {
    publishTinySet(AsrModelVersion::v3);
    const fs::path folder = MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetV3);
    {
        testing::TinySetOptions options;
        options.version = AsrModelVersion::v3;
        testing::writeTinyModelSet(folder, options);
    }
    const fs::path joint = folder / "JointDecisionv3.mlmodelc";
    std::string good;
    for (const auto& entry : fs::recursive_directory_iterator(joint))
        if (entry.is_regular_file() && entry.path().extension() == ".onnx") {
            good = testing::readFile(entry.path());
            testing::writeFile(entry.path(), "not a model");
        }
    ASSERT_FALSE(good.empty());
    const auto set = AsrModels::loadWithAutoRecovery(std::nullopt, std::nullopt, std::nullopt, {});
    EXPECT_EQ(set.version, AsrModelVersion::v3);
    EXPECT_TRUE(set.encoder && set.joint);
    EXPECT_EQ(set.vocabulary.at(7), "\u2581world");
    EXPECT_EQ(purges(), 1);
    EXPECT_TRUE(loggedContains("AsrModels", "Loading ASR models from: " + folder.string()));
    for (const auto& entry : fs::recursive_directory_iterator(joint))
        if (entry.is_regular_file() && entry.path().extension() == ".onnx")
            EXPECT_EQ(testing::readFile(entry.path()), good);
}

TEST_F(AsrModelsHub, AFailedDownloadEndsDownloadAndLoadWithTheHubsError) {
    // The hub has no such repository: the first model's fetch fails and nothing is loaded.
    const fs::path to = home.path() / "models" / "parakeet-tdt-0.6b-v2";
    try {
        (void)AsrModels::downloadAndLoad(to, std::nullopt, AsrModelVersion::v2, ParakeetEncoderPrecision::int8,
                                         std::nullopt, {});
        ADD_FAILURE() << "no error";
    } catch (const AsrModelsError& e) {
        ADD_FAILURE() << "the hub's error was replaced: " << e.what();
    } catch (const std::exception& e) {
        EXPECT_TRUE(loggedContains("DownloadUtils", e.what())) << e.what();
    }
    EXPECT_GT(hub.countRequests("parakeet-tdt-0.6b-v2-coreml"), 0);
    EXPECT_FALSE(loggedContains("AsrModels", "Successfully downloaded ASR models"));
    EXPECT_FALSE(loggedContains("AsrModels", "Loading ASR models from: "));
    EXPECT_FALSE(fs::exists(to / "parakeet_vocab.json"));
}

// A vocabulary that cannot be written fails the pass with the write's error and leaves no file.
TEST_F(AsrModelsLoad, AVocabularyThatCannotBeWrittenFailsThePassAndLeavesNoFile) {
    const fs::path dir = tmp / "parakeet-tdt-0.6b-v2";
    fs::create_directories(dir / "parakeet_vocab.json.tmp" / "in-the-way");
    const HubFileFetcher fetcher = [](const std::string&, const std::string&) { return std::string(R"(["a"])"); };
    try {
        AsrModels::ensureVocabularyDownloaded(AsrModelVersion::v2, ParakeetEncoderPrecision::int8, dir, fetcher);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), ("Could not write " + (dir / "parakeet_vocab.json").string()).c_str());
    }
    EXPECT_FALSE(fs::exists(dir / "parakeet_vocab.json"));
    EXPECT_TRUE(fs::exists(dir / "parakeet_vocab.json.tmp" / "in-the-way"));
}

}  // namespace
}  // namespace ostrel
