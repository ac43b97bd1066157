#pragma once

#include <optional>
#include <vector>

#include "speech/Diarizer/Offline/Clustering/SpeakerCountConstraints.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerConfig.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerTypes.hpp"
#include "speech/Diarizer/Offline/Extraction/PLDATransform.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

// Variational-Bayes refinement of the warm-start clusters over PLDA rho features, and the
// speaker-count step that re-clusters with k-means when the count is outside the bounds.
class VBxClustering {
public:
    struct Run {
        std::vector<double> gamma;  // T x S, row-major
        std::vector<double> pi;
        std::vector<double> elbos;
    };

    VBxClustering(OfflineDiarizerConfig config, PLDATransform pldaTransform, AppLogger logger = AppLogger("OfflineVBx"));

    VBxOutput refine(const std::vector<std::vector<double>>& rhoFeatures,
                     const std::vector<std::int64_t>& initialClusters) const;

    // Throws ASRError::processingFailed when a size does not fit a signed 32-bit integer.
    static Run runVBx(const std::vector<double>& features, std::size_t frameCount, std::size_t dimension,
                      const std::vector<double>& phi, std::vector<double> initialGamma, std::size_t speakerCount,
                      std::int64_t maxIterations, double epsilon, double Fa, double Fb, double initSmoothing);

    static VBxOutput applyConstraints(const VBxOutput& output, const std::vector<std::vector<double>>& trainingEmbeddings,
                                      const std::optional<SpeakerCountConstraints>& constraints);

private:
    OfflineDiarizerConfig config_;
    PLDATransform pldaTransform_;
    AppLogger logger_;
};

}  // namespace ostrel
