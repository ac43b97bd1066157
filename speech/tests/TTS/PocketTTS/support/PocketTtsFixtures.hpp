#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::testing {

// A SentencePiece model file (protocol-buffers wire format) holding these pieces.
std::string sentencePieceModel(const std::vector<std::pair<std::string, float>>& pieces);
// Pieces "<unk>", "▁" and one per printable ASCII character, each scored -1: every character is one token.
std::vector<std::pair<std::string, float>> characterPieces();

// A safetensors image of a voice snapshot: `layers` layers of [2, 1, seqLen, 16, 64] float caches
// (row r of layer i holds (i + 1) x (r + 1) in its keys, twice that in its values) and I64 offsets equal to `offset`.
std::string voiceSafetensors(int layers, int seqLen, std::int64_t offset);
// A safetensors image from a JSON header and the data bytes after it.
std::string safetensorsImage(const std::string& headerJson, const std::string& data);

void writeBytes(const std::filesystem::path& file, const std::string& bytes);
std::string floatBytes(const std::vector<float>& values);

// The weight the reading step stand-ins give what they read from layer `layer` of `layers`:
// 1 + (2 layer + 1 - layers) / (2 layers), from about 1/2 to about 3/2, summing to `layers`.
inline float standInLayerWeight(int layer, int layers) {
    return 1.0f + static_cast<float>(2 * layer + 1 - layers) / static_cast<float>(2 * layers);
}

// How the scripted flow-LM step signals the end of speech.
// atThreshold gives exactly the end-of-speech threshold, which does not count as a detection.
enum class EosScript { never, always, atThreshold };

struct TinyPackOptions {
    int layers = 6;
    EosScript eos = EosScript::always;
    bool float16Audio = false;
    bool withBosBeforeVoice = true;
    bool withVoice = true;
    bool brokenFlowDecoder = false;  // returns 16 values instead of a latent
    bool passThrough = false;        // models that only hand their caches on (for timing the plumbing)
    // Half-precision caches in one model role: the conditioning model, the flow-LM step, Mimi's state.
    bool float16Conditioning = false;
    bool float16Step = false;
    bool float16MimiState = false;
};

// The files of one language pack in `languageRoot` for the gpu placement at fp16: the reading
// cond_prefill, flowlm_step and flow_decoder_fused stand-ins below, the Mimi decoder and
// constants_bin. The Mimi decoder repeats the latent 60 times and adds the sum of its one state
// tensor, which grows by 1 per frame (4 per frame in all).
//
// The reading stand-ins compute what the real models compute in kind, from every input they
// read; every cache row holds one number in all of its keys and twice that in all of its values:
//   cond_prefill: conditioning row r (its mean) goes into cache row position + r, r < valid_len;
//                 position + valid_len.
//   flowlm_step:  x = the sequence, or bos_emb where it is NaN; transformer_out = x / 2 (tiled
//                 to 1024) + ctx, ctx = the sum over layers i and rows r before the position of
//                 standInLayerWeight(i) x (1 + (r mod 8)) x (2 x the row's key - its value / 2, the
//                 key again), / 512; the row at the position gets mean(x); position + 1.
//   flow decoder: latent_final = latent_init + transformer_out[0 ..< 32] / 2.
// With `passThrough` the conditioning and step models only hand their caches on.
void writeTinyPack(const std::filesystem::path& languageRoot, const TinyPackOptions& options = {});
void writeConstants(const std::filesystem::path& languageRoot, const TinyPackOptions& options = {});
// The scripted models on their own.
void writeCondPrefillModel(const std::filesystem::path& folder, int layers, float positionScale = 1.0f);
void writeFlowLMStepModel(const std::filesystem::path& folder, int layers, EosScript eos);
void writeFlowDecoderModel(const std::filesystem::path& folder, bool broken = false);
void writeMimiDecoderModel(const std::filesystem::path& folder, bool float16Audio, bool float16State = false);
// With `float16Caches` the caches go in and come out as 16-bit floats.
void writeReadingCondPrefillModel(const std::filesystem::path& folder, int layers, bool float16Caches = false);
void writeReadingFlowLMStepModel(const std::filesystem::path& folder, int layers, EosScript eos,
                                 bool float16Caches = false);
void writeReadingFlowDecoderModel(const std::filesystem::path& folder);
// The same two in the ane placement's split layout (no bos_emb input: the first sequence is the BOS latent).
void writeReadingAneCondPrefillModel(const std::filesystem::path& folder, int layers);
void writeReadingAneFlowLMStepModel(const std::filesystem::path& folder, int layers, EosScript eos);
// A token-by-token conditioning model (unified layout): position + 1 per call.
void writeCondStepModel(const std::filesystem::path& folder, int layers);
// The same reading its row: the row's mean goes into cache row `position` (keys; twice it in the values).
void writeReadingCondStepModel(const std::filesystem::path& folder, int layers);
// The ane placement's split-layout models (k_cacheN / v_cacheN inputs, fixed output names).
void writeAneCondPrefillModel(const std::filesystem::path& folder, int layers);
// With `openCacheShape` the step declares its cache outputs with every axis open.
void writeAneFlowLMStepModel(const std::filesystem::path& folder, int layers, EosScript eos,
                             bool openCacheShape = false);
// audio [1, 1, 240000] -> conditioning [1, 125, 1024]: frame i holds samples i*1920 ... i*1920+1023.
void writeMimiEncoderModel(const std::filesystem::path& folder);
// The multifunction state model: prefill and generate over float16 state buffers k_cacheN / v_cacheN,
// reading and writing them like the reading stand-ins; prefill's new_position is
// position × positionScale + valid_len. The buffers are declared with bufferShape (524288 values;
// the graph works on them as [1, 512, 16, 64]).
void writeStateModel(const std::filesystem::path& folder, int layers, EosScript eos, float positionScale = 1.0f,
                     const std::vector<std::int64_t>& bufferShape = {1, 512, 16, 64});

}  // namespace ostrel::testing
