#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "speech/Speaker/CampPlusModels.hpp"

namespace ostrel {

// Unit-length 192-value CAM++ speaker embeddings of 16 kHz mono speech. The embedder's only
// state is its loaded pair, fixed at creation, and the model runtime runs predictions on one
// model concurrently, so callers on several threads need no lock.
class CampPlusEmbedder {
public:
    static constexpr int embeddingDim = 192;

    explicit CampPlusEmbedder(CampPlusModels models);
    static CampPlusEmbedder load(DownloadProgressHandler progressHandler = {});

    // Throws ASRError::processingFailed when a model lacks its "features" or "embedding"
    // output; model and audio errors pass through.
    std::vector<float> embed(std::span<const float> audio);
    std::vector<float> embed(const std::filesystem::path& audioURL);

    // Dot product over the shorter length; 0 when either is empty.
    static float cosine(std::span<const float> a, std::span<const float> b);

    const CampPlusModels& models() const { return models_; }

private:
    const CampPlusModels models_;
};

}  // namespace ostrel
