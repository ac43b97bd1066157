#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "speech/VAD/Fsmn/FsmnVadModels.hpp"

namespace ostrel {

// Speech segments of whole recordings from the FSMN scorer and a fixed decision rule over a
// sliding window of 20 frames of 10 ms. Every detection starts afresh; the manager keeps only
// its models, so detections need no lock.
class FsmnVadManager {
public:
    explicit FsmnVadManager(FsmnVadModels models) : models_(std::move(models)) {}

    // Downloads what is missing, loads both models and returns a manager.
    static FsmnVadManager load(DownloadProgressHandler progressHandler = {});

    const FsmnVadModels& models() const { return models_; }

    // Converts the file to 16 kHz mono first.
    std::vector<FsmnVadSegment> detect(const std::filesystem::path& audioFile) const;
    std::vector<FsmnVadSegment> detect(std::span<const float> audio) const;

private:
    std::vector<float> silenceProbabilities(std::span<const float> audio) const;
    std::vector<float> chunkSilence(std::span<const float> samples) const;

    FsmnVadModels models_;
};

namespace detail {
// The decision rule over per-frame silence probabilities.
std::vector<FsmnVadSegment> fsmnDecide(const std::vector<float>& silence);
}  // namespace detail

}  // namespace ostrel
