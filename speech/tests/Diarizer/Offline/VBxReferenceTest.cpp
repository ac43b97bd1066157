#include <gtest/gtest.h>

#include <cmath>

#include "speech/Diarizer/Offline/Clustering/VBxClustering.hpp"

using namespace ostrel;

// Reference values worked out step by step from the arithmetic of the VBx iteration in double
// precision, away from this code: six 3-dimension rho features, a warm start of two speakers
// with the first two frames on speaker 0, and unequal between-class variances, one of them
// negative and so taken at the 1e-12 floor (rho = X * sqrt(phiC) scales each dimension
// differently, and the floored dimension still enters the frame constant through X squared).
namespace {

const std::vector<std::vector<double>> kVbxFeatures = {
    {1.5, -0.5, 2.0}, {1.2, 0.1, -1.0}, {-0.8, 2.2, 0.3}, {-1.1, 1.7, 0.9}, {1.4, -0.2, 0.4}, {-0.3, 1.9, -2.5},
};
const std::vector<double> kVbxPhi = {2.5, 0.4, -0.3};
const std::vector<std::int64_t> kVbxWarmStart = {0, 0, 1, 1, 1, 1};

std::vector<double> vbxFlat(const std::vector<std::vector<double>>& rows, double scale = 1.0) {
    std::vector<double> out;
    for (const auto& r : rows)
        for (double x : r) out.push_back(scale * x);
    return out;
}

void expectVbxValues(const std::vector<double>& actual, const std::vector<double>& expected, const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12 * std::max(1.0, std::fabs(expected[i]))) << what << " " << i;
}

}  // namespace

TEST(VBxReference, RefineWithUnequalVariancesMatchesTheReferenceAndStopsAtTheTolerance) {
    const OfflineDiarizerConfig config;  // Fa 0.07, Fb 0.8, 20 iterations, tolerance 1e-4
    const auto out = VBxClustering(config, PLDATransform(nullptr, kVbxPhi)).refine(kVbxFeatures, kVbxWarmStart);
    // The third ELBO is within 1e-4 of the second: three iterations.
    expectVbxValues(out.elbos, {-2.7802018118031135, -2.7220196883435115, -2.7219431653203756}, "elbo");
    expectVbxValues(out.pi, {0.494838296385045, 0.505161703614955}, "pi");
    ASSERT_EQ(out.gamma.size(), 6u);
    expectVbxValues(vbxFlat(out.gamma),
              {0.4948655914249994, 0.5051344085750006, 0.49485110945269234, 0.5051488905473077, 0.49481123674524136,
               0.5051887632547587, 0.49482956585098764, 0.5051704341490124, 0.49485778127193664, 0.5051422187280633,
               0.4948144935644127, 0.5051855064355874},
              "gamma");
    EXPECT_EQ(out.hardClusters, (std::vector<std::vector<std::int64_t>>{{1, 1, 1, 1, 1, 1}}));
}

TEST(VBxReference, LongerRunsMatchTheReferenceAtEveryIteration) {
    // The same frames four times as far out: the ELBO still moves by more than 1e-4 at the
    // twentieth iteration, so the run stops at the limit.
    std::vector<double> gamma(12, 0.0);
    for (std::size_t t = 0; t < 6; ++t) gamma[t * 2 + static_cast<std::size_t>(kVbxWarmStart[t])] = 1.0;
    const auto run = VBxClustering::runVBx(vbxFlat(kVbxFeatures, 4.0), 6, 3, kVbxPhi, gamma, 2, 20, 1e-4, 0.07, 0.8, 7.0);
    expectVbxValues(run.elbos,
              {-19.284122655432633, -19.03722866421832, -18.970659762652932, -18.94590103860695, -18.936182026247526,
               -18.93223222856235, -18.930539688416054, -18.92972243478232, -18.9292251894733, -18.92881922045021,
               -18.928404876581375, -18.927932561864335, -18.927370754565708, -18.926692795255057, -18.925871143612156,
               -18.924874572995165, -18.923666488016483, -18.922203648112692, -18.92043503262443, -18.918300781841033},
              "elbo");
    expectVbxValues(run.pi, {0.39676379777159615, 0.6032362022284038}, "pi");
    expectVbxValues(run.gamma,
              {0.3975509222099744, 0.6024490777900255, 0.3954517584630191, 0.604548241536981, 0.39568943139956875,
               0.6043105686004313, 0.4018418269661033, 0.5981581730338966, 0.3961017250427743, 0.6038982749572256,
               0.3939471225481371, 0.6060528774518629},
              "gamma");
}
