#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "speech/ASR/Canary/CanaryModels.hpp"

namespace ostrel {

// The Canary recogniser: whole buffers of 16 kHz mono samples to text, in 15 s windows that
// overlap by 3 s, each decoded greedily from the task prompt. Holds no state between calls, so
// one manager may serve several threads.
class CanaryManager {
public:
    using Tokens = std::vector<std::int64_t>;

    // Throws ASRError::processingFailed for an empty prompt.
    CanaryManager(CanaryModels models, std::vector<std::int32_t> prompt);

    // Fetches the set when missing, loads it, and uses the English transcription prompt.
    static CanaryManager load(CanaryPrecision precision = CanaryPrecision::int4,
                              DownloadProgressHandler progressHandler = {});

    std::string transcribe(const std::filesystem::path& audioFile) const;
    std::string transcribe(const std::vector<float>& audio) const;

    // The windows [start, end) a buffer of `samples` is cut into.
    static std::vector<std::pair<std::size_t, std::size_t>> windows(std::size_t samples);

    // One window (at most 240,000 samples) to its token stream.
    Tokens transcribeWindow(std::span<const float> audio) const;
    // The decoder's sequence length: the last dimension it declares for "input_ids", else 128.
    int decoderSequenceLength() const;
    // Pieces joined, "▁" as spaces, trimmed, "<|...|>" tags removed.
    std::string detokenize(const Tokens& tokens) const;

    const CanaryModels& models() const noexcept { return models_; }
    const std::vector<std::int32_t>& prompt() const noexcept { return prompt_; }

private:
    CanaryModels models_;
    std::vector<std::int32_t> prompt_;
};

}  // namespace ostrel
