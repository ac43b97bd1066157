#pragma once
// What the streaming and the offline unified recognisers share around their models: the
// default configuration, loading the encoder and the CPU-only decoder models, one encoder
// run over a window, and the token timings with a shared frame's clipping.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/ModelConfiguration.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedEncoderPrecision.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

class AppLogger;
struct UnifiedMelExtractor;

namespace unifiedModels {

// CPU and Neural Engine, low-precision accumulation on the GPU allowed.
platform::ml::ModelConfiguration defaultConfiguration();
// What the encoder is loaded with: an int8 encoder asked to run on every unit runs on the CPU
// and the Neural Engine instead; otherwise the recogniser's configuration.
platform::ml::ModelConfiguration encoderConfiguration(UnifiedEncoderPrecision precision,
                                                      const platform::ml::ModelConfiguration& configuration);
// Loads an encoder; an int8 failure is logged with the advice to use fp16, then thrown.
std::shared_ptr<platform::ml::Model> loadEncoder(const std::filesystem::path& file, UnifiedEncoderPrecision precision,
                                                 const platform::ml::ModelConfiguration& configuration,
                                                 const AppLogger& logger);
// The prediction network and the joint decision always run on the CPU.
std::shared_ptr<platform::ml::Model> loadOnCpu(const std::filesystem::path& file);

struct EncodedWindow {
    platform::ml::MultiArrayPtr encoded;  // [1, D, T]
    std::int64_t validFrames = 0;         // min(T, encoder_length)
};
// Features of `window` (exactly the extractor's windowSamples) and one encoder prediction.
EncodedWindow encodeWindow(const platform::ml::Model& encoder, const UnifiedMelExtractor& mel,
                           std::span<const float> window, std::int64_t validCount);
// One encoder prediction on ready features ("mel", "mel_length").
EncodedWindow encodeFeatures(const platform::ml::Model& encoder, const platform::ml::MultiArrayPtr& mel,
                             const platform::ml::MultiArrayPtr& melLength);

// Appends `timing`, first clipping the previous token's end to the new start when the two
// would overlap (never before the previous token's own start).
void appendClipped(std::vector<TokenTiming>& timings, TokenTiming timing);

// A vocabulary piece as text: every "\u2581" a space.
std::string pieceText(const std::string& piece);
// The text a rescored segment adds to the transcript: the session's text, with the segment's
// leading space put back where the session dropped it. A session that heard a term but replaced
// nothing hands back the segment unchanged, its space still in front.
std::string rescoredSegmentText(const std::string& segmentText, const std::string& rescoredText);
// Spaces and tabs trimmed from both ends.
std::string trimHorizontal(const std::string& text);

}  // namespace unifiedModels
}  // namespace ostrel
