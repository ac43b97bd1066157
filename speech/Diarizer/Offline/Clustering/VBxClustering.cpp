#include "speech/Diarizer/Offline/Clustering/VBxClustering.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Diarizer/Offline/Clustering/KMeansClustering.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"

namespace ostrel {

namespace {

constexpr double kLog2Pi = 1.8378770664093453;

bool positiveFinite(double v) { return v > 0 && std::isfinite(v); }

void normaliseRows(std::vector<double>& m, std::size_t rows, std::size_t cols) {
    for (std::size_t t = 0; t < rows; ++t) {
        double* r = m.data() + t * cols;
        double sum = 0;
        for (std::size_t s = 0; s < cols; ++s) sum += r[s];
        if (positiveFinite(sum))
            for (std::size_t s = 0; s < cols; ++s) r[s] /= sum;
        else
            std::fill(r, r + cols, 1.0 / static_cast<double>(cols));
    }
}

const AppLogger& constraintLogger() {
    static const AppLogger l("OfflineVBx");
    return l;
}

}  // namespace

VBxClustering::VBxClustering(OfflineDiarizerConfig config, PLDATransform pldaTransform, AppLogger logger)
    : config_(std::move(config)), pldaTransform_(std::move(pldaTransform)), logger_(std::move(logger)) {}

VBxClustering::Run VBxClustering::runVBx(const std::vector<double>& X, std::size_t T, std::size_t D,
                                         const std::vector<double>& phi, std::vector<double> gamma, std::size_t S,
                                         std::int64_t maxIterations, double epsilon, double Fa, double Fb,
                                         double initSmoothing) {
    constexpr std::size_t limit = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (T > limit) throw ASRError::processingFailed("VBx frame count exceeds supported range");
    if (S > limit) throw ASRError::processingFailed("VBx speaker count exceeds supported range");
    if (D > limit) throw ASRError::processingFailed("VBx feature dimension exceeds supported range");
    const int t32 = static_cast<int>(T), s32 = static_cast<int>(S), d32 = static_cast<int>(D);
    const double uniform = 1.0 / static_cast<double>(S);

    if (initSmoothing >= 0) {
        for (std::size_t t = 0; t < T; ++t) {
            double* r = gamma.data() + t * S;
            double m = -std::numeric_limits<double>::infinity();
            for (std::size_t s = 0; s < S; ++s) r[s] *= initSmoothing, m = std::max(m, r[s]);
            double sum = 0;
            for (std::size_t s = 0; s < S; ++s) r[s] = std::exp(r[s] - m), sum += r[s];
            if (positiveFinite(sum))
                for (std::size_t s = 0; s < S; ++s) r[s] /= sum;
            else
                std::fill(r, r + S, uniform);
        }
    }
    normaliseRows(gamma, T, S);
    std::vector<double> pi(S, uniform);

    std::vector<double> phiC(D), sqrtPhi(D);
    for (std::size_t d = 0; d < D; ++d) {
        phiC[d] = phi[d] <= 1e-12 ? 1e-12 : phi[d];
        sqrtPhi[d] = std::sqrt(phiC[d]);
    }
    std::vector<double> rho(T * D), G(T);
    for (std::size_t t = 0; t < T; ++t) {
        double sq = 0;
        for (std::size_t d = 0; d < D; ++d) {
            const double x = X[t * D + d];
            rho[t * D + d] = x * sqrtPhi[d];
            sq += x * x;
        }
        G[t] = -0.5 * (static_cast<double>(D) * kLog2Pi + sq);
    }
    const double ratio = Fa / Fb;
    std::vector<double> ones(T, 1.0), N(S), invL(S * D), alpha(S * D), q(S), logp(T * S), lpi(S);
    std::vector<double> elbos;
    double previous = -std::numeric_limits<double>::max();
    for (std::int64_t k = 0; k < maxIterations; ++k) {
        cblas_dgemv(CblasRowMajor, CblasTrans, t32, s32, 1.0, gamma.data(), s32, ones.data(), 1, 0.0, N.data(), 1);
        for (std::size_t s = 0; s < S; ++s)
            for (std::size_t d = 0; d < D; ++d) {
                const double H = ratio * N[s] * phiC[d] + 1.0;
                invL[s * D + d] = H <= 1e-12 ? 1e12 : 1.0 / H;
            }
        cblas_dgemm(CblasRowMajor, CblasTrans, CblasNoTrans, s32, d32, t32, 1.0, gamma.data(), s32, rho.data(), d32,
                    0.0, alpha.data(), d32);
        for (std::size_t i = 0; i < S * D; ++i) alpha[i] = ratio * invL[i] * alpha[i];
        for (std::size_t s = 0; s < S; ++s) {
            double sum = 0;
            for (std::size_t d = 0; d < D; ++d) {
                const double a = alpha[s * D + d];
                sum += (a * a + invL[s * D + d]) * phiC[d];
            }
            q[s] = sum;
        }
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, t32, s32, d32, 1.0, rho.data(), d32, alpha.data(), d32,
                    0.0, logp.data(), s32);
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t s = 0; s < S; ++s)
                logp[t * S + s] = Fa * (logp[t * S + s] - 0.5 * q[s] + G[t]);
        for (std::size_t s = 0; s < S; ++s) lpi[s] = std::log(std::max(pi[s], 1e-8));
        double LL = 0;
        std::vector<double> u(S);
        for (std::size_t t = 0; t < T; ++t) {
            double m = -std::numeric_limits<double>::infinity();
            for (std::size_t s = 0; s < S; ++s) u[s] = logp[t * S + s] + lpi[s], m = std::max(m, u[s]);
            double z = 0;
            for (std::size_t s = 0; s < S; ++s) u[s] = std::exp(u[s] - m), z += u[s];
            double* r = gamma.data() + t * S;
            if (positiveFinite(z)) {
                for (std::size_t s = 0; s < S; ++s) r[s] = u[s] / z;
                LL += m + std::log(z);
            } else {
                std::fill(r, r + S, uniform);
                LL += m;
            }
        }
        cblas_dgemv(CblasRowMajor, CblasTrans, t32, s32, 1.0, gamma.data(), s32, ones.data(), 1, 0.0, pi.data(), 1);
        double total = 0;
        for (double p : pi) total += p;
        if (positiveFinite(total))
            for (double& p : pi) p /= total;
        else
            std::fill(pi.begin(), pi.end(), uniform);
        double logSum = 0, invSum = 0, alphaSq = 0;
        for (std::size_t i = 0; i < S * D; ++i)
            logSum += std::log(invL[i]), invSum += invL[i], alphaSq += alpha[i] * alpha[i];
        const double elbo = LL + (Fb / 2.0) * (logSum - invSum - alphaSq + static_cast<double>(S * D));
        elbos.push_back(elbo);
        if ((k > 0 && std::fabs(elbo - previous) < epsilon) || k + 1 == maxIterations) break;
        previous = elbo;
    }
    return {std::move(gamma), std::move(pi), std::move(elbos)};
}

VBxOutput VBxClustering::refine(const std::vector<std::vector<double>>& features,
                                const std::vector<std::int64_t>& initialClusters) const {
    VBxOutput empty;
    if (features.empty()) return empty;
    const std::size_t D = features.front().size();
    if (D == 0) {
        logger_.error("VBx received empty feature vectors");
        return empty;
    }
    const std::size_t T = features.size();
    std::vector<double> phi = pldaTransform_.phiParameters();
    if (phi.size() != D) {
        logger_.warning("PLDA psi dimension (" + std::to_string(phi.size()) + ") mismatches rho dimension (" +
                        std::to_string(D) + "); falling back to identity");
        phi.assign(D, 1.0);
    }
    std::map<std::int64_t, std::int64_t> histogram;
    for (auto l : initialClusters) ++histogram[l];
    const std::size_t S = std::max<std::size_t>(1, histogram.size());
    std::string table = "[";
    bool first = true;
    for (const auto& [label, count] : histogram)
        table += (first ? "" : ", ") + std::to_string(label) + ": " + std::to_string(count), first = false;
    logger_.debug("VBx warm start clusters: " + std::to_string(S) + " histogram: " + (histogram.empty() ? "[:]" : table + "]"));

    std::vector<double> X(T * D, 0.0);
    for (std::size_t t = 0; t < T; ++t)
        std::copy_n(features[t].begin(), std::min(D, features[t].size()), X.begin() + static_cast<std::ptrdiff_t>(t * D));
    std::vector<double> gamma(T * S, 0.0);
    if (initialClusters.empty()) {
        std::fill(gamma.begin(), gamma.end(), 1.0 / static_cast<double>(S));
    } else {
        for (std::size_t j = 0; j < std::min(T, initialClusters.size()); ++j) {
            const std::int64_t label = initialClusters[j];
            const auto s = static_cast<std::size_t>(std::clamp<std::int64_t>(label, 0, static_cast<std::int64_t>(S) - 1));
            gamma[j * S + s] = 1.0;
        }
    }
    Run run;
    try {
        run = runVBx(X, T, D, phi, gamma, S, config_.vbx.maxIterations, config_.vbx.convergenceTolerance,
                     config_.clustering.warmStartFa, config_.clustering.warmStartFb, 7.0);
    } catch (const std::exception& e) {
        logger_.error(std::string("VBx failed to prepare BLAS arguments: ") + e.what());
        run.pi.assign(S, 1.0 / static_cast<double>(S));
        run.gamma = gamma;
        run.elbos.clear();
    }
    VBxOutput out;
    std::vector<std::int64_t> hard(T, 0);
    for (std::size_t t = 0; t < T; ++t) {
        std::vector<double> row(run.gamma.begin() + static_cast<std::ptrdiff_t>(t * S),
                                run.gamma.begin() + static_cast<std::ptrdiff_t>((t + 1) * S));
        std::size_t best = 0;
        for (std::size_t s = 1; s < row.size(); ++s)
            if (row[s] > row[best]) best = s;
        hard[t] = static_cast<std::int64_t>(best);
        out.gamma.push_back(std::move(row));
    }
    if (run.pi.empty()) {
        logger_.debug("VBx mixture weights unavailable");
    } else {
        const auto [mn, mx] = std::minmax_element(run.pi.begin(), run.pi.end());
        logger_.debug("VBx mixture weights \u2013 min: " + shortestDecimal(*mn) + ", max: " + shortestDecimal(*mx) +
                      ", count: " + std::to_string(run.pi.size()));
    }
    out.pi = std::move(run.pi);
    out.hardClusters = {std::move(hard)};
    out.numClusters = static_cast<std::int64_t>(S);
    out.elbos = std::move(run.elbos);
    return out;
}

VBxOutput VBxClustering::applyConstraints(const VBxOutput& output, const std::vector<std::vector<double>>& training,
                                          const std::optional<SpeakerCountConstraints>& constraints) {
    if (!constraints) return output;
    const auto assigned = output.assignedClusterCount();
    const bool outside = assigned < constraints->minSpeakers || assigned > constraints->maxSpeakers;
    const std::int64_t current = outside ? assigned : output.activeClusterCount();
    std::int64_t target;
    if (current < constraints->minSpeakers) target = constraints->minSpeakers;
    else if (current > constraints->maxSpeakers) target = constraints->maxSpeakers;
    else return output;
    constraintLogger().info("Speaker count " + std::to_string(current) + " outside bounds [" +
                            std::to_string(constraints->minSpeakers) + ", " + std::to_string(constraints->maxSpeakers) +
                            "]; re-clustering to " + std::to_string(target));
    const auto km = KMeansClustering::clusterWithCentroidsNInit(training, target, 100, 10, 0);
    VBxOutput adjusted = output;
    adjusted.hardClusters = {km.clusters};
    adjusted.centroids = km.centroids;
    adjusted.numClusters = target;
    adjusted.wasAdjusted = true;
    adjusted.originalClusterCount = current;
    return adjusted;
}

}  // namespace ostrel
