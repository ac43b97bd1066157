#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.hpp"
#include "platform/ml/ModelConfiguration.hpp"

namespace ostrel {

// The synthesis engines of the library.
enum class TtsBackend { pocketTts, kokoroAne, styletts2, supertonic3, luxtts, neuTts, kestril };

// The shared error of the synthesis front end; every case carries one text.
enum class TTSErrorCase { downloadFailed, corruptedModel, modelNotFound, processingFailed };

class TTSError : public platform::CaseError<TTSErrorCase> {
public:
    TTSError(TTSErrorCase c, const std::string& text) : CaseError(c, describe(c, text)), text_(text) {}
    static TTSError downloadFailed(const std::string& m) { return {TTSErrorCase::downloadFailed, m}; }
    static TTSError corruptedModel(const std::string& n) { return {TTSErrorCase::corruptedModel, n}; }
    static TTSError modelNotFound(const std::string& n) { return {TTSErrorCase::modelNotFound, n}; }
    static TTSError processingFailed(const std::string& m) { return {TTSErrorCase::processingFailed, m}; }
    const std::string& text() const { return text_; }
    std::string errorDescription() const { return what(); }
    static std::string describe(TTSErrorCase c, const std::string& text);

private:
    std::string text_;
};

// Where the neural models of a synthesiser run.
enum class TtsComputeUnitPreset { default_, allAne, cpuAndGpu, cpuOnly, aneTailGpu };

namespace tts_compute_unit_preset {
inline constexpr std::array<TtsComputeUnitPreset, 5> allCases{
    TtsComputeUnitPreset::default_, TtsComputeUnitPreset::allAne, TtsComputeUnitPreset::cpuAndGpu,
    TtsComputeUnitPreset::cpuOnly, TtsComputeUnitPreset::aneTailGpu};
std::string rawValue(TtsComputeUnitPreset p);
std::optional<TtsComputeUnitPreset> fromRawValue(std::string_view raw);
std::string cliValue(TtsComputeUnitPreset p);
// Lower-cases (no trimming) and matches the accepted command-line forms in order.
std::optional<TtsComputeUnitPreset> fromCliValue(std::string_view value);
std::optional<platform::ml::ComputeUnits> uniformUnits(TtsComputeUnitPreset p);
}  // namespace tts_compute_unit_preset

// The per-user model cache root of the synthesisers: ~/.cache/ostrel.
namespace TtsCacheDirectory {
// The root, whether or not it exists.
std::filesystem::path path();
// Returns the root, creating it (with missing parents) when nothing exists there.
// Throws std::filesystem::filesystem_error when creation fails.
std::filesystem::path ensure();
}  // namespace TtsCacheDirectory

namespace TtsConstants {
inline constexpr std::string_view recommendedVoice = "af_heart";
}

std::string toString(TtsBackend b);
inline constexpr std::array<TtsBackend, 7> allTtsBackends{TtsBackend::pocketTts, TtsBackend::kokoroAne,
                                                          TtsBackend::styletts2, TtsBackend::supertonic3,
                                                          TtsBackend::luxtts,    TtsBackend::neuTts,
                                                          TtsBackend::kestril};

}  // namespace ostrel
