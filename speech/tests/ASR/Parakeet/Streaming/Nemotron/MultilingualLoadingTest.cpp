#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "ASR/Parakeet/Streaming/Nemotron/MultilingualTestSupport.hpp"
#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using Level = platform::SystemLog::Level;
// The speech library writes its warnings to the system log with the error type.
constexpr Level kWarning = Level::error;
using Manager = StreamingNemotronMultilingualAsrManager;
using platform::ml::ComputeUnits;

class MultilingualLoading : public MultilingualFixture {
protected:
    fs::path folder(const std::set<std::string>& models, const std::string& name = "variant") {
        MultilingualModelSetOptions o;
        o.models = models;
        const fs::path f = temp / name;
        writeMultilingualModelSet(f, o);
        return f;
    }
    static void toPackage(const fs::path& f, const std::string& stem) {
        fs::rename(f / (stem + ".mlmodelc"), f / (stem + ".mlpackage"));
    }
};

TEST_F(MultilingualLoading, BareDecoderAndJointLoadWithTheAssetsMissingLine) {
    const auto f = folder({"decoder", "joint"});
    auto m = makeManager();
    m->loadModels(f);
    const auto models = m->models();
    EXPECT_TRUE(models.encoder && models.decoder && models.joint);
    EXPECT_FALSE(models.decoderJoint || models.decoderJointArgmax || models.decoderJointNoEncProj || models.jointNoEncProjBatched);
    EXPECT_FALSE(logged("Loaded decoder_joint"));
    const std::string missing =
        "Smart-spec: assets missing (joint_noencproj_batched.mlpackage); falling back to legacy inner loop";
    EXPECT_EQ(levelOf(missing), Level::info);
    EXPECT_TRUE(logged("Model warm-up complete"));
    EXPECT_TRUE(logged("Nemotron multilingual models loaded successfully (160ms chunks)."));
    EXPECT_TRUE(logged("Loaded multilingual config: 160ms chunks, vocab=16, 128 prompts, default=101"));
    EXPECT_EQ(m->modelDirectory(), f);

    clearLog();
    env.set("OSTREL_ENABLE_SMART_SPECULATIVE", "1");
    makeManager()->loadModels(f);
    EXPECT_EQ(levelOf(missing), kWarning);
    clearLog();
    env.set("OSTREL_ENABLE_SMART_SPECULATIVE", "No");
    makeManager()->loadModels(f);
    EXPECT_FALSE(logged("assets missing"));
    EXPECT_EQ(levelOf("Smart-spec: explicitly disabled via OSTREL_ENABLE_SMART_SPECULATIVE=No"), Level::info);
}

TEST_F(MultilingualLoading, OnlyTheFirstFusedModelOfTheChainIsLoaded) {
    struct Case {
        std::set<std::string> models;
        bool argmax, noEncProj, joint;
        const char* line;
    };
    const std::vector<Case> table{
        {{"decoder_joint_argmax", "decoder_joint_noencproj", "decoder_joint"}, true, false, false,
         "Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path"},
        {{"decoder_joint_noencproj", "decoder_joint"}, false, true, false,
         "Loaded decoder_joint_noencproj \u2014 using B3+B1 inner-loop path"},
        {{"decoder_joint"}, false, false, true, "Loaded decoder_joint \u2014 using merged inner-loop path"},
    };
    int n = 0;
    for (const auto& c : table) {
        clearLog();
        auto m = makeManager();
        m->loadModels(folder(c.models, "v" + std::to_string(n++)));
        const auto models = m->models();
        EXPECT_EQ(models.decoderJointArgmax != nullptr, c.argmax);
        EXPECT_EQ(models.decoderJointNoEncProj != nullptr, c.noEncProj);
        EXPECT_EQ(models.decoderJoint != nullptr, c.joint);
        EXPECT_TRUE(logged(c.line)) << c.line;
        EXPECT_EQ(countLogged("Loaded decoder_joint"), 1);
    }
}

TEST_F(MultilingualLoading, APackageIsCompiledOnceAndKeptNextToIt) {
    const auto f = folder({"decoder_joint_argmax"});
    toPackage(f, "decoder_joint_argmax");
    auto m = makeManager();
    m->loadModels(f);
    EXPECT_TRUE(m->models().decoderJointArgmax);
    EXPECT_TRUE(logged("Compiling decoder_joint_argmax.mlpackage to .mlmodelc (first run only)..."));
    EXPECT_TRUE(fs::exists(f / "decoder_joint_argmax.mlmodelc" / "model.onnx"));
    clearLog();
    EXPECT_EQ(m->locateModelBundle(f, "decoder_joint_argmax.mlmodelc", "decoder_joint_argmax.mlpackage"),
              f / "decoder_joint_argmax.mlmodelc");
    EXPECT_FALSE(logged("Compiling"));
    EXPECT_EQ(m->locateOptionalModelBundle(f, "nothing.mlmodelc", "nothing.mlpackage"), std::nullopt);
    try {
        m->locateModelBundle(f, "decoder_joint.mlmodelc", "decoder_joint.mlpackage");
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(std::string(e.what()), "ASR processing failed: Could not find decoder_joint.mlmodelc or "
                                         "decoder_joint.mlpackage in " + f.string());
    }
}

TEST_F(MultilingualLoading, AFolderThatCannotKeepTheCompiledModelWarnsAndCompilesEveryTime) {
    const auto f = folder({"decoder", "joint"});
    toPackage(f, "encoder");
    // The compiled copy cannot be moved into place: a non-folder (a dangling link, which even
    // the super-user cannot replace by a folder) holds its name, and the folder is read-only.
    fs::create_symlink("nowhere", f / "encoder.mlmodelc");
    ::chmod(f.c_str(), 0555);
    auto m = makeManager();
    for (int load = 0; load < 2; ++load) {
        clearLog();
        const auto found = m->locateModelBundle(f, "encoder.mlmodelc", "encoder.mlpackage");
        EXPECT_NE(found.parent_path(), f);
        EXPECT_TRUE(fs::exists(found / "model.onnx"));
        EXPECT_TRUE(logged("Compiling encoder.mlpackage"));
        EXPECT_EQ(levelOf("Could not cache compiled model next to .mlpackage ("), kWarning);
        EXPECT_TRUE(logged("); using temp path."));
        fs::remove_all(found.parent_path());
    }
    ::chmod(f.c_str(), 0755);
}

TEST_F(MultilingualLoading, FailuresOfTheFolderMatrix) {
    auto m = makeManager();
    const fs::path empty = temp / "empty";
    fs::create_directories(empty);
    try {
        m->loadModels(empty);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(std::string(e.what()), "ASR processing failed: metadata.json not found at " + (empty / "metadata.json").string() +
                                             ". The multilingual variant requires it for prompt_dictionary and lang_tag_token_ids.");
    }
    EXPECT_EQ(m->modelDirectory(), empty);
    EXPECT_FALSE(m->models().encoder);

    const auto corrupt = folder({"decoder", "joint", "decoder_joint"}, "corrupt");
    std::ofstream(corrupt / "decoder.mlmodelc" / "model.onnx", std::ios::trunc) << "not a model";
    EXPECT_ANY_THROW(makeManager()->loadModels(corrupt)) << "a present optional model that fails fails the load";

    const auto noTokenizer = folder({"decoder", "joint"}, "notok");
    fs::remove(noTokenizer / "tokenizer.json");
    auto t = makeManager();
    EXPECT_ANY_THROW(t->loadModels(noTokenizer));
    EXPECT_TRUE(t->models().encoder && t->models().decoder && t->models().joint) << "models loaded before stay loaded";

    const auto noDecoder = folder({}, "nodecoder");
    auto d = makeManager();
    d->loadModels(noDecoder);
    MultilingualModelSetOptions o;
    try {
        d->process(multilingualChunk(o));
        FAIL() << "no decode path";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRError::Case::notInitialized);
    }
}

TEST_F(MultilingualLoading, ReloadingFromAnotherVariantKeepsEveryModelTheNewFolderLacks) {
    auto m = makeManager();
    m->loadModels(folder({"decoder", "joint", "decoder_joint_argmax", "joint_noencproj_batched"}, "full"));
    const auto before = m->models();
    ASSERT_TRUE(before.decoder && before.joint && before.decoderJointArgmax && before.jointNoEncProjBatched);
    m->loadModels(folder({"decoder_joint_noencproj", "decoder_joint"}, "lean"));
    const auto after = m->models();
    EXPECT_NE(after.encoder, before.encoder) << "the new folder's encoder";
    EXPECT_EQ(after.decoder, before.decoder);
    EXPECT_EQ(after.joint, before.joint);
    EXPECT_EQ(after.decoderJointArgmax, before.decoderJointArgmax);
    EXPECT_EQ(after.jointNoEncProjBatched, before.jointNoEncProjBatched);
    EXPECT_FALSE(after.decoderJointNoEncProj || after.decoderJoint)
        << "the earlier arg-max model keeps the two later fused models from being looked for";
    EXPECT_EQ(m->modelDirectory(), temp / "lean");

    MultilingualModelSetOptions o;
    o.script = {{0, {4}}, {2, {5}}};
    auto d = makeManager();
    writeMultilingualModelSet(temp / "script", o);
    d->loadModels(temp / "script");
    const auto tokenizer = d->tokenizer();
    fs::path noTokenizer = folder({"decoder", "joint"}, "notok");
    fs::remove(noTokenizer / "tokenizer.json");
    EXPECT_ANY_THROW(d->loadModels(noTokenizer));
    EXPECT_EQ(d->tokenizer(), tokenizer) << "a failed reload keeps the fields it did not reach";
    EXPECT_TRUE(d->models().decoder && d->models().joint);
}

TEST_F(MultilingualLoading, AStatelessVariantAfterAStatefulOneDropsTheEncoderState) {
    MultilingualModelSetOptions stateful;
    stateful.script = {{0, {4}}, {2, {5}}};
    stateful.stateful = true;
    writeMultilingualModelSet(temp / "stateful", stateful);
    MultilingualModelSetOptions stateless = stateful;
    stateless.stateful = false;
    writeMultilingualModelSet(temp / "stateless", stateless);
    auto m = makeManager();
    m->loadModels(temp / "stateful");
    ASSERT_TRUE(m->stream().encoderState);
    m->loadModels(temp / "stateless");
    EXPECT_FALSE(m->stream().encoderState) << "a state of another encoder would be fed to this one";
    const auto chunk = multilingualChunk(stateless);
    m->process(join({chunk, chunk}));
    EXPECT_EQ(m->finish(), "hallo welt");
}

TEST_F(MultilingualLoading, TheBatchedJointSetsTheWindowFromItsInputShape) {
    auto m = makeManager();
    EXPECT_EQ(m->jointNoEncProjBatchedK(), 8);
    m->loadModels(folder({"decoder", "joint", "joint_noencproj_batched"}));
    EXPECT_EQ(m->jointNoEncProjBatchedK(), 4);
    EXPECT_TRUE(logged("Smart-spec K = 4 (from joint_noencproj_batched encoder_proj input shape)"));
    EXPECT_TRUE(logged("Smart-spec: enabled (default-on; assets present; K=4)"));
}

TEST_F(MultilingualLoading, TheDecoderJointSwitchPinsOnlyTheArgmaxModel) {
    env.set("OSTREL_DECODERJOINT_CU", "cpu_only");
    env.set("OSTREL_ENCODER_CU", "cpu_and_gpu");
    auto m = makeManager();
    m->loadModels(folder({"decoder_joint_argmax"}, "a"));
    EXPECT_EQ(m->models().decoderJointArgmax->configuration().computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(m->models().encoder->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    auto b = makeManager();
    b->loadModels(folder({"decoder_joint_noencproj"}, "b"));
    EXPECT_EQ(b->models().decoderJointNoEncProj->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(b->models().decoderJointNoEncProj->configuration().allowLowPrecisionAccumulationOnGPU);
}

// A switch is read when the model it governs is loaded, so one for a model the folder lacks says nothing,
// whether its value is known or not; the switches of present models still apply and warn.
TEST_F(MultilingualLoading, SwitchesForModelsNotInTheFolderAreNotRead) {
    const std::vector<std::string> absent{"OSTREL_DECODER_CU", "OSTREL_JOINT_CU", "OSTREL_DECODERJOINT_CU",
                                          "OSTREL_JOINT_BATCHED_CU"};
    const auto lean = folder({"decoder_joint"}, "lean");
    for (const std::string& value : std::vector<std::string>{"gpu", "cpu"}) {
        for (const auto& name : absent) env.set(name, value);
        env.set("OSTREL_ENCODER_CU", value);
        clearLog();
        auto m = makeManager();
        m->loadModels(lean);
        ASSERT_TRUE(m->models().decoderJoint);
        for (const auto& name : absent) EXPECT_FALSE(logged(name)) << name << "=" << value;
        EXPECT_TRUE(logged("OSTREL_ENCODER_CU")) << "the encoder is there, so its switch is read";
        clearLog();
        (void)Manager::preloadShared(lean, std::nullopt, env);
        EXPECT_FALSE(logged("OSTREL_JOINT_BATCHED_CU")) << value;
    }
    clearLog();
    env.set("OSTREL_JOINT_BATCHED_CU", "gpu");
    const auto batched = folder({"decoder", "joint", "joint_noencproj_batched"}, "batched");
    makeManager()->loadModels(batched);
    EXPECT_EQ(levelOf("Unknown value for OSTREL_JOINT_BATCHED_CU: GPU; ignoring"), kWarning);
    clearLog();
    (void)Manager::preloadShared(batched, std::nullopt, env);
    EXPECT_EQ(levelOf("Unknown value for OSTREL_JOINT_BATCHED_CU: GPU; ignoring"), kWarning);
}

TEST_F(MultilingualLoading, ComputeUnitOverrideTable) {
    platform::ml::ModelConfiguration base;
    base.computeUnits = ComputeUnits::cpuAndNeuralEngine;
    base.allowLowPrecisionAccumulationOnGPU = true;
    base.threadCount = 3;
    const AppLogger logger("NemotronMultilingualStreaming");
    const std::vector<std::pair<std::string, ComputeUnits>> accepted{
        {"cpu", ComputeUnits::cpuOnly},         {"CPU_ONLY", ComputeUnits::cpuOnly}, {"Cpu_And_Gpu", ComputeUnits::cpuAndGPU},
        {"all", ComputeUnits::all},             {"cpu_and_ne", ComputeUnits::cpuAndNeuralEngine}};
    const std::map<ComputeUnits, int> codes{{ComputeUnits::cpuOnly, 0}, {ComputeUnits::cpuAndGPU, 1}, {ComputeUnits::all, 2},
                                            {ComputeUnits::cpuAndNeuralEngine, 3}};
    for (const auto& [value, units] : accepted) {
        clearLog();
        platform::MapEnvironment e({{"OSTREL_JOINT_CU", value}});
        const auto c = Manager::computeUnitOverride("OSTREL_JOINT_CU", base, logger, e);
        EXPECT_EQ(c.computeUnits, units) << value;
        EXPECT_FALSE(c.allowLowPrecisionAccumulationOnGPU) << "nothing else comes from the base";
        EXPECT_EQ(c.threadCount, 0);
        std::string upper = value;
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(levelOf("OSTREL_JOINT_CU=" + upper + " \u2192 MLComputeUnits." + std::to_string(codes.at(units))), Level::info);
    }
    for (const std::string value : {"GPU", "NE", " CPU", ""}) {
        clearLog();
        platform::MapEnvironment e({{"OSTREL_JOINT_CU", value}});
        const auto c = Manager::computeUnitOverride("OSTREL_JOINT_CU", base, logger, e);
        EXPECT_EQ(c.threadCount, 3) << "the base itself comes back";
        EXPECT_EQ(levelOf("Unknown value for OSTREL_JOINT_CU: " + value + "; ignoring"), kWarning) << value;
    }
    clearLog();
    platform::MapEnvironment none;
    EXPECT_EQ(Manager::computeUnitOverride("OSTREL_JOINT_CU", base, logger, none).threadCount, 3);
    EXPECT_TRUE(lines().empty());
}

TEST_F(MultilingualLoading, PredictionOptionsBackEveryFixedOutputButTheLoopedBackState) {
    using platform::ml::testing::OnnxModelBuilder;
    using platform::ml::testing::TensorType;
    OnnxModelBuilder state;
    state.input("h_in", TensorType::float32, {1, 4})
        .node("Identity", {"h_in"}, {"h_out"})
        .node("Identity", {"h_in"}, {"c_out"})
        .output("h_out", TensorType::float32, {1, 4})
        .output("c_out", TensorType::float32, {1, 4});
    state.saveModelFolder(temp / "state.mlmodelc");
    EXPECT_FALSE(Manager::makePredictionOptions(platform::ml::Model::load(temp / "state.mlmodelc")));
    OnnxModelBuilder mixed;
    mixed.input("x", TensorType::float32, {1, -1, 640})
        .node("Identity", {"x"}, {"open"})
        .node("ReduceSum", {"x"}, {"fixed"}, {{"keepdims", std::int64_t{1}}})
        .node("Identity", {"x"}, {"h_out"})
        .input("none", TensorType::float32, {1, 0, 4})
        .node("Identity", {"none"}, {"empty"})
        .output("open", TensorType::float32, {1, -1, 640})
        .output("fixed", TensorType::float32, {1, 1, 1})
        .output("h_out", TensorType::float32, {1, -1, 640})
        .output("empty", TensorType::float32, {1, 0, 4});  // fixed, but with no element to back
    mixed.saveModelFolder(temp / "mixed.mlmodelc");
    const auto options = Manager::makePredictionOptions(platform::ml::Model::load(temp / "mixed.mlmodelc"));
    ASSERT_TRUE(options);
    EXPECT_EQ(options->outputBackings.size(), 1u);
    EXPECT_TRUE(options->outputBackings.count("fixed"));
    EXPECT_FALSE(Manager::makePredictionOptions(nullptr));
}

TEST_F(MultilingualLoading, LoadingLeavesOptionsBuffersAndAWarmedUpStateUntouched) {
    auto m = makeManager();
    m->setLanguage("de");
    m->loadModels(folder({"decoder_joint_noencproj", "decoder", "joint", "joint_noencproj_batched"}));
    EXPECT_EQ(m->currentLanguageCode(), "de") << "loading keeps the language";
    EXPECT_EQ(m->promptId(), 101) << "but not its prompt";
    const auto b = m->buffers();
    ASSERT_TRUE(b.encoderStepBuf && b.encoderProjStepBuf && b.tokenInputBuf && b.tokenLenBuf);
    EXPECT_EQ(b.encoderStepBuf->shape(), (std::vector<std::int64_t>{1, 4, 1}));
    EXPECT_EQ(b.encoderProjStepBuf->shape(), (std::vector<std::int64_t>{1, 1, 640}));
    EXPECT_EQ(b.tokenLenBuf->dataAs<std::int32_t>()[0], 1);
    EXPECT_TRUE(b.hasPredictionOptions.at("encoder"));
    EXPECT_FALSE(b.hasPredictionOptions.at("decoderJoint"));
    EXPECT_TRUE(logged("Model warm-up complete"));
    const auto s = m->stream();
    EXPECT_EQ(s.cacheLen->dataAs<std::int32_t>()[0], 1);
    EXPECT_EQ(s.lastToken, 16);
    for (std::int64_t i = 0; i < s.hState->count(); ++i) ASSERT_EQ((*s.hState)[i], 0.0);
    for (std::int64_t i = 0; i < s.cacheChannel->count(); ++i) ASSERT_EQ((*s.cacheChannel)[i], 0.0);
    EXPECT_TRUE(m->predictionCounts().empty()) << "warm-up runs are not counted";
}

class MultilingualShared : public MultilingualLoading {};

TEST_F(MultilingualShared, PreloadFolderMatrix) {
    const auto lean = folder({"decoder_joint"}, "lean");
    auto set = Manager::preloadShared(lean);
    EXPECT_TRUE(set.decoderJoint);
    EXPECT_FALSE(set.decoder || set.joint || set.decoderJointArgmax || set.decoderJointNoEncProj || set.jointNoEncProjBatched);
    EXPECT_TRUE(logged("Lean B1 ship: bare decoder/joint omitted; using fused decode path only."));
    EXPECT_TRUE(logged("Loaded shared decoder_joint.mlmodelc"));
    EXPECT_TRUE(logged("Shared models preload complete \u2014 ready for N consumers"));

    clearLog();
    Manager::preloadShared(folder({"decoder", "joint"}, "bare"));
    EXPECT_FALSE(logged("Lean B1 ship"));

    const auto decoderOnly = folder({"decoder"}, "decoderonly");
    try {
        Manager::preloadShared(decoderOnly);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(std::string(e.what()), "ASR processing failed: No decode path in " + decoderOnly.string() +
                                             ": provide a fused decoder_joint (B1/B3) or both bare decoder.mlmodelc + joint.mlmodelc.");
    }
    try {
        Manager::preloadShared(folder({"decoder_joint", "joint_noencproj_batched"}, "smart"));
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_NE(std::string(e.what()).find("Smart-spec asset joint_noencproj_batched present but bare decoder/joint missing"),
                  std::string::npos);
    }
    EXPECT_TRUE(Manager::preloadShared(folder({"decoder_joint_argmax"}, "argmax")).decoderJointArgmax);

    clearLog();
    const auto three = Manager::preloadShared(folder({"decoder_joint_argmax", "decoder_joint_noencproj", "decoder_joint"}, "three"));
    EXPECT_TRUE(three.decoderJointArgmax);
    EXPECT_FALSE(three.decoderJointNoEncProj || three.decoderJoint);
    EXPECT_EQ(countLogged("Loaded shared decoder_joint"), 1);

    clearLog();
    const auto pkg = folder({"decoder_joint_noencproj", "decoder_joint"}, "pkg");
    toPackage(pkg, "decoder_joint_noencproj");
    const auto fromPackage = Manager::preloadShared(pkg);
    EXPECT_TRUE(fromPackage.decoderJointNoEncProj);
    EXPECT_FALSE(fromPackage.decoderJoint);
    EXPECT_TRUE(logged("Compiled + loaded shared decoder_joint_noencproj.mlpackage"));
    EXPECT_FALSE(fs::exists(pkg / "decoder_joint_noencproj.mlmodelc")) << "the shared load keeps no compiled copy";

    const auto noMeta = folder({"decoder_joint"}, "nometa");
    fs::remove(noMeta / "metadata.json");
    try {
        Manager::preloadShared(noMeta);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(std::string(e.what()), "ASR processing failed: metadata.json not found at " + (noMeta / "metadata.json").string() + ".");
    }
}

TEST_F(MultilingualShared, TwoRecognisersShareTheModelsButNotTheirState) {
    MultilingualModelSetOptions o;
    o.models = {"decoder", "joint", "joint_noencproj_batched"};
    o.stateful = true;
    writeMultilingualModelSet(temp / "v", o);
    const auto set = Manager::preloadShared(temp / "v");
    EXPECT_TRUE(set.encoderIsStateful);
    EXPECT_TRUE(logged("Encoder has MLState \u2014 per-stream state will be allocated on consumer init"));
    auto a = makeManager(), b = makeManager();
    a->loadFromShared(set);
    b->loadFromShared(set);
    EXPECT_EQ(a->models().encoder, b->models().encoder);
    EXPECT_EQ(a->tokenizer(), b->tokenizer());
    EXPECT_EQ(a->jointNoEncProjBatchedK(), 4);
    ASSERT_TRUE(a->stream().encoderState && b->stream().encoderState);
    EXPECT_NE(a->stream().encoderState, b->stream().encoderState);
    EXPECT_NE(a->buffers().encoderStepBuf, b->buffers().encoderStepBuf);
    EXPECT_NE(a->buffers().tokenLenBuf, b->buffers().tokenLenBuf);
    EXPECT_NE(a->stream().hState, b->stream().hState);
    EXPECT_TRUE(logged("Nemotron multilingual manager initialized from shared models (160ms chunks)."));
    EXPECT_FALSE(logged("Model warm-up complete"));
}

}  // namespace
}  // namespace ostrel::testing
