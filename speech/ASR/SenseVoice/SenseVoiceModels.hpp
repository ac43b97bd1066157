#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "speech/ASR/SenseVoice/SenseVoiceConfig.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

class AppLogger;

// One loaded SenseVoice model set: preprocessor, encoder of one precision and the vocabulary.
// Copies share the models.
struct SenseVoiceModels {
    LoadedModel preprocessor;
    LoadedModel encoder;
    std::map<std::int64_t, std::string> vocabulary;

    static const AppLogger& logger();

    static SenseVoiceModels downloadAndLoad(SenseVoiceEncoderPrecision precision,
                                            DownloadProgressHandler progressHandler = {});
    static std::filesystem::path download(SenseVoiceEncoderPrecision precision, bool force = false,
                                          DownloadProgressHandler progressHandler = {});
    static SenseVoiceModels load(const std::filesystem::path& folder, SenseVoiceEncoderPrecision precision);
    // Every required entry present and complete (no ".partial" leftovers).
    static bool modelsExist(const std::filesystem::path& folder, SenseVoiceEncoderPrecision precision);

    static std::filesystem::path repositoryFolder();
    static std::set<std::string> requiredFiles(SenseVoiceEncoderPrecision precision);
    static std::string encoderName(SenseVoiceEncoderPrecision precision);
};

}  // namespace ostrel
