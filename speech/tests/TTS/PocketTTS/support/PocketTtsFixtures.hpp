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
// (layer i filled with `i + 1`) and I64 offsets equal to `offset`.
std::string voiceSafetensors(int layers, int seqLen, std::int64_t offset);
// A safetensors image from a JSON header and the data bytes after it.
std::string safetensorsImage(const std::string& headerJson, const std::string& data);

void writeBytes(const std::filesystem::path& file, const std::string& bytes);
std::string floatBytes(const std::vector<float>& values);

// How the scripted flow-LM step signals the end of speech.
enum class EosScript { never, always };

struct TinyPackOptions {
    int layers = 6;
    EosScript eos = EosScript::always;
    bool float16Audio = false;
    bool withBosBeforeVoice = true;
    bool withVoice = true;
    bool brokenFlowDecoder = false;  // returns 16 values instead of a latent
};

// The files of one language pack in `languageRoot` for the gpu placement at fp16: scripted
// cond_prefill, flowlm_step, flow_decoder_fused and mimi_decoder models and constants_bin.
// The flow decoder returns its noise input as the latent; the Mimi decoder repeats the latent
// 60 times and adds the sum of its one state tensor, which grows by 1 per frame.
void writeTinyPack(const std::filesystem::path& languageRoot, const TinyPackOptions& options = {});
void writeConstants(const std::filesystem::path& languageRoot, const TinyPackOptions& options = {});
// The scripted models on their own.
void writeCondPrefillModel(const std::filesystem::path& folder, int layers, float positionScale = 1.0f);
void writeFlowLMStepModel(const std::filesystem::path& folder, int layers, EosScript eos);
void writeFlowDecoderModel(const std::filesystem::path& folder, bool broken = false);
void writeMimiDecoderModel(const std::filesystem::path& folder, bool float16Audio);
// A token-by-token conditioning model (unified layout): position + 1 per call.
void writeCondStepModel(const std::filesystem::path& folder, int layers);
// The ane placement's split-layout models (k_cacheN / v_cacheN inputs, fixed output names).
void writeAneCondPrefillModel(const std::filesystem::path& folder, int layers);
void writeAneFlowLMStepModel(const std::filesystem::path& folder, int layers, EosScript eos);
// audio [1, 1, 240000] -> conditioning [1, 125, 1024]: frame i holds samples i*1920 ... i*1920+1023.
void writeMimiEncoderModel(const std::filesystem::path& folder);
// The multifunction state model: prefill and generate over float16 state buffers k_cacheN / v_cacheN.
void writeStateModel(const std::filesystem::path& folder, int layers, EosScript eos);

}  // namespace ostrel::testing
