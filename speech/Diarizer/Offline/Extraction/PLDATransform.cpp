#include "speech/Diarizer/Offline/Extraction/PLDATransform.hpp"

#include <cblas.h>

#include <cmath>
#include <cstring>

#include "platform/Error.hpp"
#include "platform/ml/Model.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Shared/ZeroCopyDiarizerFeatureProvider.hpp"

namespace ostrel {

namespace ml = platform::ml;

PLDATransform::PLDATransform(LoadedModel model, std::vector<double> psi)
    : pldaRhoModel_(std::move(model)), psi_(std::move(psi)), memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {}

void PLDATransform::performWarmup() const {
    auto buffer = memoryOptimizer_->getPooledBuffer("offline_plda_warmup_embedding_" + std::to_string(embeddingDimension),
                                                    {1, embeddingDimension}, ml::MultiArrayDataType::float32);
    buffer->fill(0);
    ZeroCopyDiarizerFeatureProvider input({{"embeddings", buffer}});
    pldaRhoModel_->prediction(input);
}

std::vector<std::vector<double>> PLDATransform::transform(const std::vector<std::vector<float>>& embeddings,
                                                          std::stop_token stop) const {
    if (embeddings.empty()) return {};
    for (const auto& e : embeddings)
        if (static_cast<std::int64_t>(e.size()) != embeddingDimension)
            throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                                "-dim embeddings, got " + std::to_string(e.size()));
    std::vector<std::vector<double>> out;
    out.reserve(embeddings.size());
    try {
        performWarmup();
    } catch (const std::exception& e) {
        logger_.debug(std::string("PLDA warmup skipped due to error: ") + e.what());
    }
    for (std::size_t begin = 0; begin < embeddings.size(); begin += maxBatchSize) {
        if (stop.stop_requested()) throw platform::Cancelled();
        const std::size_t count = std::min<std::size_t>(maxBatchSize, embeddings.size() - begin);
        for (auto& row : transformBatch(embeddings, begin, count)) out.push_back(std::move(row));
    }
    return out;
}

std::vector<double> PLDATransform::transform(const std::vector<float>& embedding) const {
    if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension)
        throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                            "-dim embedding, got " + std::to_string(embedding.size()));
    auto rows = transform(std::vector<std::vector<float>>{embedding});
    return rows.empty() ? std::vector<double>{} : rows.front();
}

std::vector<std::vector<double>> PLDATransform::transformBatch(const std::vector<std::vector<float>>& embeddings,
                                                               std::size_t begin, std::size_t count) const {
    if (count == 0) return {};
    if (static_cast<std::int64_t>(count) > maxBatchSize)
        throw OfflineDiarizationError::invalidBatchSize("PldaRho batch size must be <= " + std::to_string(maxBatchSize) +
                                                        ", got " + std::to_string(count));
    const auto B = static_cast<std::int64_t>(count);
    auto input = memoryOptimizer_->createAlignedArray({B, embeddingDimension}, ml::MultiArrayDataType::float32);
    float* dst = input->dataAs<float>();
    for (std::size_t j = 0; j < count; ++j)
        std::memcpy(dst + static_cast<std::int64_t>(j) * embeddingDimension, embeddings[begin + j].data(),
                    embeddingDimension * sizeof(float));
    ZeroCopyDiarizerFeatureProvider provider({{"embeddings", input}});
    const auto result = pldaRhoModel_->prediction(provider);
    const auto rho = result.multiArray("rho");
    if (!rho) throw OfflineDiarizationError::processingFailed("PldaRho model did not produce rho output");
    const std::vector<float> values = rho->toFloats();
    if (static_cast<std::int64_t>(values.size()) < B * rhoDimension)
        throw OfflineDiarizationError::processingFailed("PldaRho model did not produce rho output");
    std::vector<std::vector<double>> out(count);
    for (std::size_t j = 0; j < count; ++j) {
        const float* src = values.data() + static_cast<std::int64_t>(j) * rhoDimension;
        out[j].assign(src, src + rhoDimension);
    }
    return out;
}

double PLDATransform::score(const std::vector<double>& a, const std::vector<double>& b) {
    if (static_cast<std::int64_t>(a.size()) != rhoDimension || a.size() != b.size()) return 0;
    const int n = static_cast<int>(a.size());
    const double dot = cblas_ddot(n, a.data(), 1, b.data(), 1);
    const double na = cblas_ddot(n, a.data(), 1, a.data(), 1);
    const double nb = cblas_ddot(n, b.data(), 1, b.data(), 1);
    const double denominator = std::sqrt(na) * std::sqrt(nb);
    return denominator > 0 ? dot / denominator : 0;
}

}  // namespace ostrel
