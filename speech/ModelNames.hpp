#pragma once

#include "speech/ASR/Canary/CanaryPrecision.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedEncoderPrecision.hpp"
#include "speech/Diarizer/Sortformer/SortformerConfig.hpp"
#include "speech/Repo.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTypes.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

using NameSet = std::set<std::string>;

// The v3 Parakeet encoder build.
enum class ParakeetEncoderPrecision { int8, int8V2, int4 };
std::string toString(ParakeetEncoderPrecision p);
std::optional<ParakeetEncoderPrecision> parakeetEncoderPrecisionFromString(const std::string& s);
const std::vector<ParakeetEncoderPrecision>& allParakeetEncoderPrecisions();
std::string encoderFileName(ParakeetEncoderPrecision p);

// File names each model family opens, and the files a repository must hold.
namespace ModelNames {

// Required set of any repository; `variant` means something only where noted.
NameSet getRequiredModelNames(Repo repo, const std::optional<std::string>& variant = std::nullopt);

namespace ASR {
inline const std::string preprocessor = "Preprocessor", encoder = "Encoder", decoder = "Decoder",
                         joint = "JointDecision", ctcHead = "CtcHead";
inline const std::string preprocessorFile = "Preprocessor.mlmodelc", encoderFile = "Encoder.mlmodelc",
                         encoderV2File = "Encoder_v2.mlmodelc", encoderInt4File = "EncoderInt4.mlmodelc",
                         decoderFile = "Decoder.mlmodelc", jointFile = "JointDecision.mlmodelc",
                         jointV3File = "JointDecisionv3.mlmodelc", ctcHeadFile = "CtcHead.mlmodelc",
                         vocabularyFile = "parakeet_vocab.json";
std::string vocabulary(Repo repo);
const NameSet& requiredModels();
const NameSet& requiredModelsFused();
NameSet requiredModelsV3(ParakeetEncoderPrecision precision);
}  // namespace ASR

namespace TDTJa {
inline const std::string preprocessor = "Preprocessor", preprocessorFile = "Preprocessor.mlmodelc", encoder = "Encoder",
                         encoderFile = "Encoder.mlmodelc", decoder = "Decoderv2", decoderFile = "Decoderv2.mlmodelc",
                         joint = "Jointerv2", jointFile = "Jointerv2.mlmodelc", vocabularyFile = "vocab.json";
const NameSet& requiredModels();
}  // namespace TDTJa

namespace CTC {
inline const std::string melSpectrogram = "MelSpectrogram", melSpectrogramPath = "MelSpectrogram.mlmodelc",
                         audioEncoder = "AudioEncoder", audioEncoderPath = "AudioEncoder.mlmodelc",
                         vocabularyPath = "vocab.json";
const NameSet& requiredModels();
}  // namespace CTC

namespace ParakeetEOU {
inline const std::string encoder = "streaming_encoder", encoderFile = "streaming_encoder.mlmodelc", decoder = "decoder",
                         decoderFile = "decoder.mlmodelc", joint = "joint_decision",
                         jointFile = "joint_decision.mlmodelc", vocab = "vocab.json";
const NameSet& requiredModels();
}  // namespace ParakeetEOU

namespace NemotronStreaming {
inline const std::string preprocessor = "preprocessor", preprocessorFile = "preprocessor.mlmodelc", encoder = "encoder",
                         encoderFile = "encoder.mlmodelc", encoderInt8File = "encoder/encoder_int8.mlmodelc",
                         decoder = "decoder", decoderFile = "decoder.mlmodelc", joint = "joint",
                         jointFile = "joint.mlmodelc", decoderJointFile = "decoder_joint.mlmodelc",
                         tokenizer = "tokenizer.json", metadata = "metadata.json";
const NameSet& requiredModels();
}  // namespace NemotronStreaming

namespace ParakeetUnified {
inline const std::string decoderFile = "parakeet_unified_decoder.mlmodelc",
                         jointDecisionFile = "parakeet_unified_joint_decision_single_step.mlmodelc",
                         vocab = "vocab.json", metadata = "metadata.json",
                         streamingEncoderFp16File = "parakeet_unified_encoder_streaming_70_13_13.mlmodelc",
                         streamingEncoderInt8File = "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc",
                         offlineEncoderFp16File = "parakeet_unified_encoder.mlmodelc",
                         offlineEncoderInt8File = "parakeet_unified_encoder_int8.mlmodelc";
std::string streamingEncoderFile(UnifiedEncoderPrecision precision, const std::string& contextSuffix);
std::string offlineEncoderFile(UnifiedEncoderPrecision precision);
NameSet requiredModels(const std::optional<std::string>& variant);
}  // namespace ParakeetUnified

namespace NemotronMultilingualStreaming {
inline const std::string preprocessor = "preprocessor", preprocessorFile = "preprocessor.mlmodelc",
                         preprocessorPackage = "preprocessor.mlpackage", encoder = "encoder",
                         encoderFile = "encoder.mlmodelc", encoderPackage = "encoder.mlpackage", decoder = "decoder",
                         decoderFile = "decoder.mlmodelc", decoderPackage = "decoder.mlpackage", joint = "joint",
                         jointFile = "joint.mlmodelc", jointPackage = "joint.mlpackage", tokenizer = "tokenizer.json",
                         metadata = "metadata.json";
}  // namespace NemotronMultilingualStreaming

namespace Canary {
inline const std::string preprocessor = "Preprocessor", preprocessorFile = "Preprocessor.mlmodelc",
                         projection = "Projection", projectionFile = "Projection.mlmodelc", encoder = "Encoder",
                         encoderInt4 = "EncoderInt4", encoderInt8 = "EncoderInt8", decoder = "Decoder",
                         decoderInt4 = "DecoderInt4", decoderInt8 = "DecoderInt8", vocabularyFile = "vocab.json";
NameSet requiredModels(CanaryPrecision precision);
}  // namespace Canary

namespace CohereTranscribe {
inline const std::string encoder = "cohere_encoder", encoderCompiledFile = "cohere_encoder.mlmodelc",
                         decoderCacheExternal = "cohere_decoder_cache_external",
                         decoderCacheExternalCompiledFile = "cohere_decoder_cache_external.mlmodelc",
                         decoderCacheExternalV2 = "cohere_decoder_cache_external_v2",
                         decoderCacheExternalV2CompiledFile = "cohere_decoder_cache_external_v2.mlmodelc",
                         vocab = "vocab.json";
const NameSet& requiredModels();
const NameSet& requiredModelsLegacy();
}  // namespace CohereTranscribe

namespace ParaformerZh {
inline const std::string preprocessor = "ParaformerPreprocessor", preprocessorFile = "ParaformerPreprocessor.mlmodelc",
                         encoder = "ParaformerEncoder", encoderFile = "ParaformerEncoder.mlmodelc",
                         encoderInt8 = "ParaformerEncoder_int8", encoderInt8File = "ParaformerEncoder_int8.mlmodelc",
                         cifAlphas = "ParaformerCifAlphas", cifAlphasFile = "ParaformerCifAlphas.mlmodelc",
                         decoder = "ParaformerDecoder", decoderFile = "ParaformerDecoder.mlmodelc",
                         decoderInt8 = "ParaformerDecoder_int8", decoderInt8File = "ParaformerDecoder_int8.mlmodelc",
                         vocabularyFile = "vocab.json";
const NameSet& requiredModels();
}  // namespace ParaformerZh

namespace SenseVoice {
inline const std::string preprocessor = "SenseVoicePreprocessor", preprocessorFile = "SenseVoicePreprocessor.mlmodelc",
                         encoder = "SenseVoiceSmall", encoderFile = "SenseVoiceSmall.mlmodelc",
                         encoderInt8 = "SenseVoiceSmall_int8", encoderInt8File = "SenseVoiceSmall_int8.mlmodelc",
                         encoderFp32 = "SenseVoiceSmall_fp32", encoderFp32File = "SenseVoiceSmall_fp32.mlmodelc",
                         vocabularyFile = "vocab.json";
const NameSet& requiredModels();
NameSet requiredModels(const std::optional<std::string>& precision);
}  // namespace SenseVoice

namespace VAD {
inline const std::string sileroVad = "silero-vad-unified-256ms-v6.2.1",
                         sileroVadFile = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
const NameSet& requiredModels();
}  // namespace VAD

namespace FsmnVad {
inline const std::string preprocessor = "FsmnVadPreprocessor", preprocessorFile = "FsmnVadPreprocessor.mlmodelc",
                         scorer = "FsmnVad", scorerFile = "FsmnVad.mlmodelc";
const NameSet& requiredModels();
}  // namespace FsmnVad

namespace Diarizer {
inline const std::string segmentation = "pyannote_segmentation", segmentationFile = "pyannote_segmentation.mlmodelc",
                         embedding = "wespeaker_v2", embeddingFile = "wespeaker_v2.mlmodelc";
const NameSet& requiredModels();
}  // namespace Diarizer

namespace OfflineDiarizer {
inline const std::string segmentation = "Segmentation", segmentationFile = "Segmentation.mlmodelc",
                         segmentationPath = "Segmentation.mlmodelc", fbank = "FBank", fbankFile = "FBank.mlmodelc",
                         fbankPath = "FBank.mlmodelc", embedding = "Embedding", embeddingFile = "Embedding.mlmodelc",
                         embeddingPath = "Embedding.mlmodelc", pldaRho = "PldaRho", pldaRhoFile = "PldaRho.mlmodelc",
                         pldaRhoPath = "PldaRho.mlmodelc", pldaParameters = "plda-parameters.json";
const NameSet& requiredModels();
}  // namespace OfflineDiarizer

namespace CampPlus {
inline const std::string preprocessor = "CamPlusPreprocessor", preprocessorFile = "CamPlusPreprocessor.mlmodelc",
                         model = "CamPlusPlus", modelFile = "CamPlusPlus.mlmodelc";
const NameSet& requiredModels();
}  // namespace CampPlus

namespace Sortformer {
std::string toString(ModelPrecision p);
std::optional<ModelPrecision> modelPrecisionFromString(const std::string& s);
std::string subdirectory(ModelPrecision p);
const std::vector<Variant>& allVariants();
std::string name(Variant v);
std::string fileName(Variant v, ModelPrecision precision = ModelPrecision::fp16);
SortformerConfig defaultConfiguration(Variant v);
bool isCompatible(Variant v, const SortformerConfig& config);
inline const std::string modelsSubdirectory = "v3/fp16";
inline constexpr Variant defaultVariant = Variant::fastV2_1;
inline const std::string defaultBundle = "v3/fp16/Sortformer_v2.1.mlmodelc";
std::string bundle(Variant v);
std::string bundle(Variant v, ModelPrecision precision);
std::optional<std::string> bundle(const SortformerConfig& config);
inline const std::string offlineModelName = "SortformerOffline_v2.1";
std::string offlineBundle(ModelPrecision precision);
const NameSet& requiredModels();
}  // namespace Sortformer

namespace LSEEND {
enum class Variant { ami, callhome, dihard2, dihard3 };
enum class StepSize { step100ms = 1, step200ms = 2, step300ms = 3, step400ms = 4, step500ms = 5 };
const std::vector<Variant>& allVariants();
const std::vector<StepSize>& allStepSizes();
std::optional<StepSize> stepSizeFromRaw(int raw);
std::string description(StepSize s);
std::string name(Variant v);  // also its description
Repo repo(Variant v);
std::string name(Variant v, StepSize step);
std::string fileName(Variant v, StepSize step);
inline constexpr Variant defaultVariant = Variant::dihard3;
inline constexpr StepSize defaultStep = StepSize::step100ms;
std::vector<std::string> bundle(Variant v, StepSize step);
std::vector<std::string> defaultBundle();
const NameSet& requiredModels();
}  // namespace LSEEND

// ---- speech synthesis ----

namespace G2P {
inline const std::string encoder = "G2PEncoder", encoderFile = "G2PEncoder.mlmodelc", decoder = "G2PDecoder",
                         decoderFile = "G2PDecoder.mlmodelc", vocabulary = "g2p_vocab", vocabularyFile = "g2p_vocab.json";
const NameSet& requiredModels();
}  // namespace G2P

namespace MultilingualG2P {
inline const std::string encoder = "MultilingualG2PEncoder", encoderFile = "MultilingualG2PEncoder.mlmodelc",
                         decoder = "MultilingualG2PDecoder", decoderFile = "MultilingualG2PDecoder.mlmodelc";
const NameSet& requiredModels();
}  // namespace MultilingualG2P

namespace KokoroAne {
inline const std::string albert = "KokoroAlbert.mlmodelc", postAlbert = "KokoroPostAlbert.mlmodelc",
                         alignment = "KokoroAlignment.mlmodelc", prosody = "KokoroProsody.mlmodelc",
                         noise = "KokoroNoise_v2.mlmodelc", vocoder = "KokoroVocoder.mlmodelc",
                         tail = "KokoroTail_v2.mlmodelc", vocab = "vocab.json", defaultVoiceFile = "af_heart.bin",
                         defaultVoiceFileZh = "voices/zf_001.bin", defaultVoiceFileJa = "voices/jf_alpha.bin",
                         g2pwModelZh = "g2pw/g2pw.mlmodelc";
const NameSet& requiredCoreMLModels();
const NameSet& requiredModels();
const NameSet& requiredModelsZh();
const NameSet& requiredModelsJa();
}  // namespace KokoroAne

namespace PocketTTS {
inline const std::string condStep = "cond_step", condStepFile = "cond_step.mlmodelc", condPrefill = "cond_prefill",
                         condPrefillFile = "cond_prefill.mlmodelc", condPrefillAne = "cond_prefill_ane",
                         condPrefillAneFile = "cond_prefill_ane.mlmodelc", flowlmStep = "flowlm_step",
                         flowlmStepFileName = "flowlm_step.mlmodelc", flowlmStepV2 = "flowlm_stepv2",
                         flowlmStepV2File = "flowlm_stepv2.mlmodelc", flowlmStepAne = "flowlm_step_ane",
                         flowlmStepAneFile = "flowlm_step_ane.mlmodelc", flowDecoder = "flow_decoder",
                         flowDecoderFile = "flow_decoder.mlmodelc", flowDecoderFused = "flow_decoder_fused",
                         flowDecoderFusedFile = "flow_decoder_fused.mlmodelc", pocketState = "pocket_state",
                         pocketStateFile = "pocket_state.mlmodelc", mimiDecoder = "mimi_decoder",
                         mimiDecoderFile = "mimi_decoder.mlmodelc", mimiEncoder = "mimi_encoderv2",
                         mimiEncoderFile = "mimi_encoderv2.mlmodelc", mimiEncoderV3 = "mimi_encoderv3",
                         mimiEncoderV3File = "mimi_encoderv3.mlmodelc", constantsBinDir = "constants_bin",
                         speakerProjWeightFile = "speaker_proj_weight.bin",
                         encoderRecoverPinvFile = "encoder_recover_pinv.bin";
namespace StateFunction {
inline const std::string writeState = "write_state", prefill = "prefill", generate = "generate";
}
// The flow step of a precision (the constant of the fp16 build is flowlmStepFileName).
std::string flowlmStepFile(PocketTtsPrecision precision);
NameSet requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement);
NameSet requiredModels(PocketTtsPrecision precision);
const NameSet& requiredModels();
}  // namespace PocketTTS

namespace StyleTTS2 {
inline const std::string textEncoder = "text_encoder_fp16", textEncoderFile = "text_encoder_fp16.mlmodelc",
                         bert = "bert_fp16", bertFile = "bert_fp16.mlmodelc", bertT64File = "bert_fp16_t64.mlmodelc",
                         bertT128File = "bert_fp16_t128.mlmodelc", bertT256File = "bert_fp16_t256.mlmodelc",
                         refEncoder = "ref_encoder_fp16", refEncoderFile = "ref_encoder_fp16.mlmodelc",
                         fusedDiffusionSampler = "fused_diffusion_sampler_fp16",
                         fusedDiffusionSamplerFile = "fused_diffusion_sampler_fp16.mlmodelc",
                         fusedDiffusionSamplerT64File = "fused_diffusion_sampler_fp16_t64.mlmodelc",
                         fusedDiffusionSamplerT128File = "fused_diffusion_sampler_fp16_t128.mlmodelc",
                         fusedDiffusionSamplerT256File = "fused_diffusion_sampler_fp16_t256.mlmodelc",
                         durationPredictor = "duration_predictor_fp16",
                         durationPredictorFile = "duration_predictor_fp16.mlmodelc",
                         fusedF0nHarSource = "fused_f0n_har_source", fusedF0nHarSourceFile = "fused_f0n_har_source.mlmodelc",
                         decoderPre = "decoder_pre_fp16", decoderPreFile = "decoder_pre_fp16.mlmodelc",
                         decoderUpsample = "decoder_upsample_fp16", decoderUpsampleFile = "decoder_upsample_fp16.mlmodelc";
const NameSet& requiredModels();
const NameSet& allModels();
NameSet bucketModels(int t);
}  // namespace StyleTTS2

namespace Supertonic3 {
inline const std::string textEncoder = "TextEncoder", textEncoderFile = "TextEncoder.mlmodelc",
                         durationPredictor = "DurationPredictor", durationPredictorFile = "DurationPredictor.mlmodelc",
                         vectorEstimator = "VectorEstimator", vectorEstimatorFileName = "VectorEstimator.mlmodelc",
                         vocoder = "Vocoder", vocoderFile = "Vocoder.mlmodelc", configFile = "tts.json",
                         unicodeIndexerFile = "unicode_indexer.json", variantsSubdir = "VectorEstimatorVariants";
inline const std::vector<int> aneBuckets{128, 256, 512};
const NameSet& requiredModels();
const NameSet& requiredFiles();
const NameSet& sharedModelFiles();
const NameSet& companionFiles();
std::string vectorEstimatorName(const std::optional<std::string>& precisionSuffix, std::optional<int> bucket);
std::string vectorEstimatorFile(const std::optional<std::string>& precisionSuffix, std::optional<int> bucket);
NameSet requiredFiles(const std::optional<std::string>& veVariant);
}  // namespace Supertonic3

namespace Kestril {
inline const std::string encoderFile = "encoder.mlmodelc";
std::string synthesizerFile(int frames);
const NameSet& requiredModels();
}  // namespace Kestril

namespace LuxTts {
inline const std::string gpuVariant = "gpu", aneVariant = "ane", tokensFile = "tokens.txt", configFile = "config.json",
                         vocoder282File = "vocoder/Vocoder282.mlmodelc", vocoder555File = "vocoder/Vocoder555.mlmodelc";
// "OSTREL_LUXTTS_VARIANT" trimmed and lower-cased when it is "gpu" or "ane"; read on every call.
std::optional<std::string> variantOverride();
std::string defaultVariant();
std::string textEncoderFile(const std::string& variant);
std::string fmDecoderFile(const std::string& variant);
NameSet requiredFiles(const std::optional<std::string>& variant);
}  // namespace LuxTts

namespace NeuTts {
inline const std::string prefillFile = "LM-Prefill-T768-M2048-fp16.mlmodelc",
                         decodeFile = "LM-Decode-M2048-fp16-stateful.mlmodelc",
                         codecFile = "NeuCodec-Decoder-fp16.mlmodelc", tokenizerFile = "tokenizer.json";
const NameSet& requiredModels();
}  // namespace NeuTts

}  // namespace ModelNames
}  // namespace ostrel
