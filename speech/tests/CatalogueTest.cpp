#include "speech/ModelNames.hpp"
#include "speech/Repo.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace ostrel;
using namespace ostrel::ModelNames;

TEST(Repo, RawValuesRoundTripAndAreExact) {
    ASSERT_EQ(repo::allCases().size(), 39u);
    std::set<std::string> raws;
    for (Repo r : repo::allCases()) {
        EXPECT_EQ(repo::fromRawValue(repo::rawValue(r)), r);
        raws.insert(repo::rawValue(r));
        EXPECT_EQ(repo::rawValue(r).rfind("Brenvale/", 0), 0u);
    }
    EXPECT_EQ(raws.size(), 39u);
    EXPECT_EQ(repo::fromRawValue("Brenvale/parakeet-tdt-0.6b-v3-coreml"), Repo::parakeetV3);
    for (const char* bad : {"Brenvale/parakeet-tdt-0.6b-v3-coreml/", "brenvale/parakeet-tdt-0.6b-v3-coreml",
                            "parakeet-tdt-0.6b-v3-coreml", "Brenvale/parakeet-realtime-eou-120m-coreml"})
        EXPECT_FALSE(repo::fromRawValue(bad)) << bad;
}

TEST(Repo, FoldersRemotePathsAndSubPaths) {
    struct Row {
        Repo r;
        std::string name, folder, remote;
        std::optional<std::string> sub;
    };
    const std::vector<Row> rows{
        {Repo::vad, "silero-vad-coreml", "silero-vad", "Brenvale/silero-vad-coreml", std::nullopt},
        {Repo::parakeetCtc110m, "parakeet-ctc-110m-coreml", "parakeet-ctc-110m-coreml", "Brenvale/parakeet-ctc-110m-coreml",
         std::nullopt},
        {Repo::parakeetEou160, "parakeet-realtime-eou-120m-coreml/160ms", "parakeet-eou-streaming/160ms",
         "Brenvale/parakeet-realtime-eou-120m-coreml", "160ms"},
        {Repo::nemotronStreaming560, "nemotron-speech-streaming-en-0.6b-coreml/560ms", "nemotron-streaming/560ms",
         "Brenvale/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_560ms"},
        {Repo::kokoro, "kokoro-82m-coreml", "kokoro", "Brenvale/kokoro-82m-coreml", std::nullopt},
        {Repo::kokoroAne, "kokoro-82m-coreml/ANE", "kokoro-82m-coreml/ANE", "Brenvale/kokoro-82m-coreml", "ANE"},
        {Repo::nemotronMultilingual, "Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", "nemotron-multilingual",
         "Brenvale/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", std::nullopt},
        {Repo::styletts2, "StyleTTS-2-coreml/iteration_3/compiled", "styletts2", "Brenvale/StyleTTS-2-coreml",
         "iteration_3/compiled"},
        {Repo::parakeetUnified, "parakeet-unified-en-0.6b-coreml", "parakeet-unified-en-0.6b",
         "Brenvale/parakeet-unified-en-0.6b-coreml", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(repo::name(row.r), row.name);
        EXPECT_EQ(repo::folderName(row.r), row.folder);
        EXPECT_EQ(repo::remotePath(row.r), row.remote);
        EXPECT_EQ(repo::subPath(row.r), row.sub);
    }
    int withSub = 0;
    for (Repo r : repo::allCases()) withSub += repo::subPath(r).has_value();
    EXPECT_EQ(withSub, 17);
}

TEST(ModelNames, RequiredSetsByVariant) {
    struct Row {
        Repo r;
        std::optional<std::string> variant;
        NameSet expected;
    };
    const std::vector<Row> rows{
        {Repo::parakeetV3, std::nullopt, {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetV3, "fp16", {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetV3, "int8-v2", {"Preprocessor.mlmodelc", "Encoder_v2.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetV3, "int4", {"Preprocessor.mlmodelc", "EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetV3, "INT4", {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetV2, std::nullopt, {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
        {Repo::canary1bV2, std::nullopt, {"Preprocessor.mlmodelc", "Projection.mlmodelc", "EncoderInt4.mlmodelc", "DecoderInt4.mlmodelc", "vocab.json"}},
        {Repo::canary1bV2, "fp16", {"Preprocessor.mlmodelc", "Projection.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "vocab.json"}},
        {Repo::diarizer, "Offline", {"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}},
        {Repo::diarizer, "offline", {"Segmentation.mlmodelc", "FBank.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc", "plda-parameters.json"}},
        {Repo::sortformer, "v3/palettized/SortformerOffline_v2.1.mlmodelc", {"v3/palettized/SortformerOffline_v2.1.mlmodelc"}},
        {Repo::lseendDihard3, "100ms/ls_eend_dih3_100ms", {"100ms/ls_eend_dih3_100ms.mlmodelc"}},
        {Repo::senseVoiceSmall, "fp16", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}},
        {Repo::senseVoiceSmall, "int8", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_int8.mlmodelc"}},
        {Repo::parakeetUnified, "offline-fp16", {"parakeet_unified_decoder.mlmodelc", "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json", "metadata.json", "parakeet_unified_encoder.mlmodelc"}},
        {Repo::parakeetUnified, "offline", {"parakeet_unified_decoder.mlmodelc", "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json", "metadata.json", "parakeet_unified_encoder_int8.mlmodelc"}},
        {Repo::parakeetUnified, "streaming-fp16", {"parakeet_unified_decoder.mlmodelc", "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json", "metadata.json"}},
        {Repo::styletts2, "t128", {"bert_fp16_t128.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(getRequiredModelNames(row.r, row.variant), row.expected)
            << repo::rawValue(row.r) << " " << row.variant.value_or("(none)");
    EXPECT_EQ(getRequiredModelNames(Repo::sortformer).size(), 7u);
    EXPECT_EQ(getRequiredModelNames(Repo::lseendDihard3).size(), 20u);
    EXPECT_TRUE(getRequiredModelNames(Repo::lseendDihard3).count("300ms/ls_eend_dih2_300ms.mlmodelc"));
    EXPECT_EQ(getRequiredModelNames(Repo::styletts2, "all").size(), 14u);
    EXPECT_EQ(getRequiredModelNames(Repo::kestrilNano).size(), 9u);
    for (Repo r : repo::allCases()) EXPECT_FALSE(getRequiredModelNames(r).empty()) << repo::rawValue(r);
}

TEST(ModelNames, SortformerAndLseendHelpers) {
    using namespace Sortformer;
    for (Variant v : allVariants()) EXPECT_TRUE(isCompatible(v, defaultConfiguration(v)));
    EXPECT_TRUE(isCompatible(Variant::fastV2_1, defaultConfiguration(Variant::fastV2)));
    EXPECT_FALSE(isCompatible(Variant::efficientV2_1, defaultConfiguration(Variant::fastV2)));
    SortformerConfig none;
    EXPECT_FALSE(bundle(none));
    EXPECT_EQ(fileName(Variant::balancedV2, ModelPrecision::palettized), "v3/palettized/SortformerNvidiaLow_v2.mlmodelc");
    EXPECT_EQ(defaultBundle, bundle(defaultVariant));
    EXPECT_FALSE(LSEEND::stepSizeFromRaw(0));
    EXPECT_FALSE(LSEEND::stepSizeFromRaw(6));
    EXPECT_EQ(static_cast<int>(LSEEND::StepSize::step500ms), 5);
    EXPECT_EQ(LSEEND::fileName(LSEEND::Variant::dihard2, LSEEND::StepSize::step300ms), "300ms/ls_eend_dih2_300ms.mlmodelc");
    EXPECT_EQ(LSEEND::defaultBundle(), std::vector<std::string>{"100ms/ls_eend_dih3_100ms.mlmodelc"});
}

TEST(ModelNames, SynthesiserNames) {
    using ostrel::testing::ScopedEnv;
    {
        ScopedEnv env("OSTREL_LUXTTS_VARIANT", " ANE\n");
        EXPECT_EQ(LuxTts::defaultVariant(), "ane");
        EXPECT_TRUE(LuxTts::requiredFiles(std::nullopt).count("ane/TextEncoder.mlmodelc"));
    }
    {
        ScopedEnv env("OSTREL_LUXTTS_VARIANT", "cpu");
        EXPECT_TRUE(LuxTts::requiredFiles(std::nullopt).count("gpu/FmDecoder.mlmodelc"));
        EXPECT_TRUE(LuxTts::requiredFiles("GPU").count("GPU/TextEncoder.mlmodelc"));
    }
    const auto ane = Supertonic3::requiredFiles("ane-int8");
    EXPECT_EQ(ane.size(), 8u);
    EXPECT_TRUE(ane.count("VectorEstimatorVariants/VectorEstimator_L256_int8.mlmodelc"));
    EXPECT_TRUE(Supertonic3::requiredFiles("dyn-fp16").count("VectorEstimatorVariants/VectorEstimator_fp16.mlmodelc"));
    EXPECT_TRUE(Supertonic3::requiredFiles("ANE-int8").count("VectorEstimator.mlmodelc"));
    EXPECT_EQ(Supertonic3::vectorEstimatorName("int8", 256), "VectorEstimator_L256_int8");
    EXPECT_EQ(Supertonic3::vectorEstimatorFile(std::nullopt, 128), "VectorEstimatorVariants/VectorEstimator_L128.mlmodelc");
    EXPECT_TRUE(StyleTTS2::bucketModels(100).empty());
    EXPECT_TRUE(PocketTTS::requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu).count("flowlm_stepv2.mlmodelc"));
    EXPECT_EQ(PocketTTS::requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::ane),
              PocketTTS::requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::ane));
    EXPECT_EQ(Kestril::synthesizerFile(2048), "synthesizer_f2048.mlmodelc");
    EXPECT_TRUE(KokoroAne::requiredModelsZh().count("voices/zf_001.bin"));
    EXPECT_TRUE(KokoroAne::requiredModels().count("af_heart.bin"));
}
