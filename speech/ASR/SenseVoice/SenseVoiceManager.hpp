#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "speech/ASR/SenseVoice/SenseVoiceModels.hpp"

namespace platform::ml {
class MultiArray;
}

namespace ostrel {

// The SenseVoice recogniser: whole buffers of 16 kHz mono samples (at most 1,800 feature
// frames, the rest cut with a warning) to text by greedy CTC, with the language and
// text-normalisation ids handed to the encoder. Holds no state between calls.
class SenseVoiceManager {
public:
    SenseVoiceManager(SenseVoiceModels models, std::int32_t language = SenseVoiceConfig::defaultLanguage,
                      std::int32_t textNorm = SenseVoiceConfig::defaultTextNorm)
        : models_(std::move(models)), language_(language), textNorm_(textNorm) {}

    static SenseVoiceManager load(SenseVoiceEncoderPrecision precision = SenseVoiceEncoderPrecision::int8,
                                  DownloadProgressHandler progressHandler = {});

    std::string transcribe(const std::filesystem::path& audioFile) const;
    std::string transcribe(const std::vector<float>& audio) const;

    // CTC collapse of per-frame ids: blanks dropped, repeats merged unless a blank parts them.
    static std::vector<std::int64_t> collapse(const std::vector<int>& frameIds);

    std::int32_t language() const noexcept { return language_; }
    std::int32_t textNorm() const noexcept { return textNorm_; }
    const SenseVoiceModels& models() const noexcept { return models_; }

private:
    std::shared_ptr<platform::ml::MultiArray> runPreprocessor(const std::vector<float>& audio) const;
    std::pair<std::shared_ptr<platform::ml::MultiArray>, int> runEncoder(const platform::ml::MultiArray& features) const;
    std::string decode(const platform::ml::MultiArray& logits, int validFrames) const;

    SenseVoiceModels models_;
    std::int32_t language_;
    std::int32_t textNorm_;
};

}  // namespace ostrel
