#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

// Projects 256-value speaker embeddings to the 128-value PLDA "rho" features, in model
// batches of at most 32, and carries the PLDA between-class variances (psi). Copies share
// the model and the buffer pool.
class PLDATransform {
public:
    static constexpr std::int64_t embeddingDimension = 256;
    static constexpr std::int64_t rhoDimension = 128;
    static constexpr std::int64_t maxBatchSize = 32;

    PLDATransform(LoadedModel pldaRhoModel, std::vector<double> psi);

    const std::vector<double>& phiParameters() const { return psi_; }

    // Throws OfflineDiarizationError (invalidConfiguration for a wrong length,
    // processingFailed without a "rho" output), the model's errors and platform::Cancelled.
    std::vector<std::vector<double>> transform(const std::vector<std::vector<float>>& embeddings,
                                               std::stop_token stop = {}) const;
    std::vector<double> transform(const std::vector<float>& embedding) const;

    // Cosine similarity of two rho vectors; 0 for other lengths or a zero vector.
    static double score(const std::vector<double>& a, const std::vector<double>& b);

private:
    void performWarmup() const;
    std::vector<std::vector<double>> transformBatch(const std::vector<std::vector<float>>& embeddings,
                                                    std::size_t begin, std::size_t count) const;

    LoadedModel pldaRhoModel_;
    std::vector<double> psi_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    AppLogger logger_{"OfflinePLDA"};
};

}  // namespace ostrel
