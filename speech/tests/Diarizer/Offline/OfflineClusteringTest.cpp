#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "Diarizer/support/Voices.hpp"
#include "platform/SystemLog.hpp"
#include "speech/Diarizer/Offline/Clustering/AHCClustering.hpp"
#include "speech/Diarizer/Offline/Clustering/ConstrainedClusterAssignment.hpp"
#include "speech/Diarizer/Offline/Clustering/FastClusterWrapper/FastClusterWrapper.hpp"
#include "speech/Diarizer/Offline/Clustering/KMeansClustering.hpp"
#include "speech/Diarizer/Offline/Clustering/SpeakerCountConstraints.hpp"
#include "speech/Diarizer/Offline/Clustering/VBxClustering.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

std::vector<double> linkage(const std::vector<double>& data, std::size_t n, std::size_t dim, std::int32_t* status = nullptr) {
    std::vector<double> out(4 * n - 4 + (n == 0 ? 4 : 0), -1.0);
    const auto s = fastcluster_compute_centroid_linkage(data.data(), n, dim, out.data(), out.size());
    if (status) *status = s;
    return out;
}

class LogCapture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    void TearDown() override { platform::SystemLog::shared().setEcho(nullptr); }
};

// Two groups of rho-like features (norm about 10) around orthogonal directions.
std::vector<std::vector<double>> twoGroups(std::size_t perGroup, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<std::vector<double>> out;
    for (std::size_t g = 0; g < 2; ++g)
        for (std::size_t i = 0; i < perGroup; ++i) {
            std::vector<double> v(128);
            for (auto& x : v) x = noise(random);
            v[g] += 10.0;
            out.push_back(v);
        }
    return out;
}

using AHC = LogCapture;
using VBx = LogCapture;

}  // namespace

TEST(CentroidLinkage, MergeRowsFollowTheCentroids) {
    EXPECT_EQ(linkage({0, 1, 3}, 3, 1), (std::vector<double>{0, 1, 1, 2, 2, 3, 2.5, 3}));
    EXPECT_EQ(linkage({5, 5, 5, 5}, 2, 2), (std::vector<double>{0, 1, 0, 2}));
    // Centroid linkage may merge later at a smaller distance; rows stay in merge order.
    const auto rows = linkage({0, 0, 2, 0, 1, 1.8}, 3, 2);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 1);
    EXPECT_DOUBLE_EQ(rows[2], 2.0);
    EXPECT_EQ(rows[4], 2);
    EXPECT_EQ(rows[5], 3);
    EXPECT_NEAR(rows[6], 1.8, 1e-12);
    EXPECT_LT(rows[6], rows[2]);
    // Three equal points among four: the heap's top among equal keys is the node sifted into
    // the left child, so points 0 and 2 merge first, then the third one joins them.
    EXPECT_EQ(linkage({0, 1, 0, 0}, 4, 1), (std::vector<double>{0, 2, 0, 2, 3, 4, 0, 3, 1, 5, 1, 4}));
    // Point 2 lies as far from 0 as from 1: its first neighbour is the earlier one, 0.
    EXPECT_EQ(linkage({0, 2, 1}, 3, 1), (std::vector<double>{0, 2, 1, 2, 1, 3, 1.5, 3}));
    // Grid points full of equal distances: every tie goes the way the heap and the
    // neighbour scans order them, merge by merge.
    struct TieCase {
        std::vector<double> data;
        std::size_t n, dim;
        std::vector<double> rows;
    };
    const std::vector<TieCase> ties = {
        {{3, 0, 1, 0, 3}, 5, 1, {0, 4, 0, 2, 1, 3, 0, 2, 2, 6, 1, 3, 5, 7, 8.0 / 3, 5}},
        {{2, 2, 2, 2}, 4, 1, {0, 1, 0, 2, 2, 4, 0, 3, 3, 5, 0, 4}},
        {{2, 3, 0, 0, 3, 1, 1, 3, 2, 0, 1, 1, 3, 0, 1, 2}, 8, 2,
         {0, 3, 1, 2, 2, 6, 1, 2, 5, 7, 1, 2, 4, 9, std::sqrt(1.25), 3, 8, 10, std::sqrt(2.5), 4, 11, 12, 2.38339, 7,
          1, 13, 2.34303, 8}},
    };
    for (const auto& c : ties) {
        const auto rows = linkage(c.data, c.n, c.dim);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.n;
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(rows[i], c.rows[i], 1e-5) << c.n << " at " << i;
    }
}

TEST(CentroidLinkage, FailuresAreStatusCodes) {
    std::vector<double> data{1, 2, 3, 4}, out(8);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(nullptr, 2, 2, out.data(), 8), 1);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(data.data(), 2, 2, nullptr, 8), 1);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(data.data(), 0, 7, out.data(), 0), 0);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(data.data(), 2, 0, out.data(), 8), 1);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(data.data(), 1, 0, out.data(), 8), 1);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(data.data(), std::size_t{1} << 31, 1, out.data(), 8), 2);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(data.data(), 2, 2, out.data(), 3), 3);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(data.data(), 1, 4, out.data(), 0), 0);
    const std::vector<double> withNaN{0, NAN, 1, 1};
    EXPECT_EQ(fastcluster_compute_centroid_linkage(withNaN.data(), 2, 2, out.data(), 4), 5);
}

TEST(CentroidLinkage, LargerInputsMatchABruteForceCentroidClustering) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(0, 1);
    const std::size_t n = 40, dim = 3;
    std::vector<double> data(n * dim);
    for (auto& v : data) v = u(random);
    const auto rows = linkage(data, n, dim);
    // The same merges by exhaustive search over the active clusters.
    std::vector<std::vector<double>> centroid;
    std::vector<double> size;
    std::vector<bool> active;
    for (std::size_t i = 0; i < n; ++i) {
        centroid.emplace_back(data.begin() + static_cast<long>(i * dim), data.begin() + static_cast<long>((i + 1) * dim));
        size.push_back(1), active.push_back(true);
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        double best = INFINITY;
        std::size_t ba = 0, bb = 0;
        for (std::size_t a = 0; a < centroid.size(); ++a)
            for (std::size_t b = a + 1; b < centroid.size(); ++b) {
                if (!active[a] || !active[b]) continue;
                double d = 0;
                for (std::size_t j = 0; j < dim; ++j) d += (centroid[a][j] - centroid[b][j]) * (centroid[a][j] - centroid[b][j]);
                if (d < best) best = d, ba = a, bb = b;
            }
        EXPECT_EQ(rows[k * 4], static_cast<double>(ba)) << k;
        EXPECT_EQ(rows[k * 4 + 1], static_cast<double>(bb)) << k;
        EXPECT_NEAR(rows[k * 4 + 2], std::sqrt(best), 1e-12) << k;
        std::vector<double> merged(dim);
        for (std::size_t j = 0; j < dim; ++j)
            merged[j] = (size[ba] * centroid[ba][j] + size[bb] * centroid[bb][j]) / (size[ba] + size[bb]);
        active[ba] = active[bb] = false;
        centroid.push_back(merged), size.push_back(size[ba] + size[bb]), active.push_back(true);
        EXPECT_EQ(rows[k * 4 + 3], size.back());
    }
}

TEST_F(AHC, TheCutAtTheThresholdGivesLabelsInOrderOfFirstAppearance) {
    const AHCClustering ahc;
    const std::vector<std::vector<double>> v = {{1, 0}, {1, 0}, {0, 1}};
    EXPECT_EQ(ahc.cluster(v, 0.5), (std::vector<std::int64_t>{0, 0, 1}));
    EXPECT_EQ(ahc.cluster(v, 2.0), (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(ahc.cluster(v, 0.0), (std::vector<std::int64_t>{0, 0, 1}));
    EXPECT_EQ(ahc.cluster({{0, 1}, {1, 0}, {1, 0}}, 0.5), (std::vector<std::int64_t>{0, 1, 1}));
    EXPECT_EQ(ahc.cluster(v, 2.5), (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_TRUE(logged("OfflineAHC", "Clustering threshold 2.5 outside [0, 2]; clamping"));
    EXPECT_EQ(ahc.cluster(v, -1), (std::vector<std::int64_t>{0, 0, 1}));
    EXPECT_TRUE(logged("OfflineAHC", "Clustering threshold -1.0 outside [0, 2]; clamping"));
    EXPECT_EQ(ahc.cluster(v, NAN), (std::vector<std::int64_t>{0, 0, 1}));
    EXPECT_TRUE(logged("OfflineAHC", "Clustering threshold is NaN; disabling AHC merging"));
    EXPECT_EQ(ahc.cluster({{1, 0}}, 0.5), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(ahc.cluster({}, 0.5).empty());
    EXPECT_EQ(ahc.cluster({{}, {}}, 0.5), (std::vector<std::int64_t>{0, 0}));
    // A NaN coordinate makes the routine fail: every vector is its own cluster.
    EXPECT_EQ(ahc.cluster({{1, 0}, {NAN, 1}, {1, 0}}, 0.5), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_TRUE(logged("OfflineAHC", "fastcluster failed with status 5"));
}

TEST_F(VBx, TwoSeparatedGroupsStayTwoSpeakersWithOneElboPerIteration) {
    const auto features = twoGroups(30, 11);
    std::vector<std::int64_t> warm(60, 0);
    for (std::size_t i = 30; i < 60; ++i) warm[i] = 1;
    warm[5] = 1;  // one warm-start label wrong
    OfflineDiarizerConfig config;
    const VBxClustering vbx(config, PLDATransform(nullptr, std::vector<double>(128, 1.0)));
    const auto out = vbx.refine(features, warm);
    ASSERT_EQ(out.hardClusters.size(), 1u);
    for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(out.hardClusters[0][i], i < 30 ? 0 : 1) << i;
    EXPECT_EQ(out.numClusters, 2);
    EXPECT_EQ(out.activeClusterCount(), 2);
    EXPECT_NEAR(out.pi[0], 0.5, 1e-3);
    ASSERT_GE(out.elbos.size(), 2u);
    EXPECT_LE(out.elbos.size(), 20u);
    EXPECT_LT(std::fabs(out.elbos.back() - out.elbos[out.elbos.size() - 2]), config.vbx.convergenceTolerance);
    EXPECT_FALSE(out.wasAdjusted);
    EXPECT_TRUE(logged("OfflineVBx", "VBx warm start clusters: 2 histogram: [0: 29, 1: 31]") ||
                logged("OfflineVBx", "VBx warm start clusters: 2 histogram: [1: 31, 0: 29]"));
    const auto [least, most] = std::minmax_element(out.pi.begin(), out.pi.end());
    EXPECT_LT(*least, *most);
    EXPECT_TRUE(logged("OfflineVBx", "VBx mixture weights \u2013 min: " + shortestDecimal(*least) + ", max: " +
                                         shortestDecimal(*most) + ", count: 2"));

    // With a tolerance that is never met, exactly the iteration limit of values.
    config.vbx.convergenceTolerance = 1e-300;
    config.vbx.maxIterations = 7;
    EXPECT_EQ(VBxClustering(config, PLDATransform(nullptr, std::vector<double>(128, 1.0))).refine(features, warm).elbos.size(), 7u);
    config.vbx.maxIterations = 1;
    EXPECT_EQ(VBxClustering(config, PLDATransform(nullptr, std::vector<double>(128, 1.0))).refine(features, warm).elbos.size(), 1u);
    // A tolerance any two values meet still needs the second value to compare with.
    config.vbx.maxIterations = 20;
    config.vbx.convergenceTolerance = std::numeric_limits<double>::infinity();
    EXPECT_EQ(VBxClustering(config, PLDATransform(nullptr, std::vector<double>(128, 1.0))).refine(features, warm).elbos.size(), 2u);
}

TEST_F(VBx, WarmStartEdgeCases) {
    const auto features = twoGroups(3, 5);
    const OfflineDiarizerConfig config;
    const VBxClustering vbx(config, PLDATransform(nullptr, std::vector<double>(127, 1.0)));
    const auto single = vbx.refine(features, std::vector<std::int64_t>(6, 0));
    EXPECT_EQ(single.numClusters, 1);
    EXPECT_EQ(single.pi, std::vector<double>{1.0});
    for (const auto& row : single.gamma) EXPECT_EQ(row, std::vector<double>{1.0});
    EXPECT_TRUE(logged("OfflineVBx", "PLDA psi dimension (127) mismatches rho dimension (128); falling back to identity"));
    EXPECT_TRUE(logged("OfflineVBx", "VBx warm start clusters: 1 histogram: [0: 6]"));
    EXPECT_TRUE(logged("OfflineVBx", "VBx mixture weights \u2013 min: 1.0, max: 1.0, count: 1"));
    // No warm-start labels: one speaker, an empty table, every responsibility uniform.
    platform::SystemLog::shared().clear();
    const auto unlabelled = vbx.refine(features, {});
    EXPECT_EQ(unlabelled.numClusters, 1);
    EXPECT_TRUE(logged("OfflineVBx", "VBx warm start clusters: 1 histogram: [:]"));
    for (const auto& row : unlabelled.gamma) EXPECT_EQ(row, std::vector<double>{1.0});
    // Labels {0, 0, 5}: two speakers, 5 standing for the second (seen before any iteration).
    OfflineDiarizerConfig none = config;
    none.vbx.maxIterations = 0;
    const auto gapped = VBxClustering(none, PLDATransform(nullptr, {})).refine({features[0], features[1], features[3]}, {0, 0, 5});
    EXPECT_EQ(gapped.numClusters, 2);
    EXPECT_EQ(gapped.hardClusters[0], (std::vector<std::int64_t>{0, 0, 1}));
    EXPECT_TRUE(logged("OfflineVBx", "VBx warm start clusters: 2 histogram: [0: 2, 5: 1]") ||
                logged("OfflineVBx", "VBx warm start clusters: 2 histogram: [5: 1, 0: 2]"));
    EXPECT_TRUE(logged("OfflineVBx", "VBx mixture weights \u2013 min: 0.5, max: 0.5, count: 2"));
    EXPECT_EQ(vbx.refine({}, {}).numClusters, 0);
    EXPECT_EQ(vbx.refine({{}, {}}, {0, 0}).numClusters, 0);
    EXPECT_TRUE(logged("OfflineVBx", "VBx received empty feature vectors"));
    // The smoothed one-hot warm start: e^7 / (e^7 + 1) on the warm-start speaker.
    std::vector<double> gamma = {1, 0};
    const auto run = VBxClustering::runVBx(std::vector<double>(2, 0.0), 1, 2, {1, 1}, gamma, 2, 0, 1e-4, 0.07, 0.8, 7.0);
    EXPECT_NEAR(run.gamma[0], std::exp(7.0) / (std::exp(7.0) + 1), 1e-12);
    EXPECT_TRUE(run.elbos.empty());
    // Rows without a usable sum become uniform: an empty row without smoothing, an endless one
    // with it; a row without smoothing is only scaled to sum to 1.
    struct Row {
        std::vector<double> gamma;
        double smoothing;
        std::vector<double> expected;
    };
    for (const Row& r : {Row{{0, 0}, -1.0, {0.5, 0.5}}, Row{{INFINITY, 0}, 7.0, {0.5, 0.5}}, Row{{3, 1}, -1.0, {0.75, 0.25}}}) {
        const auto uniform = VBxClustering::runVBx(std::vector<double>(2, 0.0), 1, 2, {1, 1}, r.gamma, 2, 0, 1e-4, 0.07, 0.8, r.smoothing);
        EXPECT_EQ(uniform.gamma, r.expected) << r.gamma[0] << " " << r.smoothing;
        EXPECT_EQ(uniform.pi, (std::vector<double>{0.5, 0.5}));
    }
    // Every frame's row is scaled, not only the first.
    const auto rows = VBxClustering::runVBx(std::vector<double>(4, 0.0), 2, 2, {1, 1}, {3, 1, 1, 4}, 2, 0, 1e-4, 0.07, 0.8, -1.0);
    EXPECT_EQ(rows.gamma, (std::vector<double>{0.75, 0.25, 0.2, 0.8}));
}

TEST(SpeakerCountConstraints, ResolveTheCasesOfTheCounts) {
    struct Row {
        std::int64_t n;
        std::optional<std::int64_t> exact, min, max;
        std::int64_t lower, upper;
        std::optional<std::int64_t> resolved;
        std::string warning = {};  // the clamping warning of bounds that cross, if any
    };
    const std::vector<Row> rows = {
        {5, 8, {}, {}, 5, 5, 5},       {5, {}, {}, {}, 1, 5, {}},
        {5, {}, 4, 2, 2, 2, 2, "minSpeakers (4) > maxSpeakers (2); clamping minSpeakers to 2"},
        {0, {}, {}, {}, 1, 1, 1},      {10, {}, 2, 4, 2, 4, {}},      {10, 3, 1, 9, 3, 3, 3},
        // The minimum is limited by the count before the bounds are compared.
        {3, {}, 5, 2, 2, 2, 2, "minSpeakers (3) > maxSpeakers (2); clamping minSpeakers to 2"},
    };
    platform::SystemLog::shared().setEcho([](const std::string&) {});
    for (const auto& r : rows) {
        platform::SystemLog::shared().clear();
        const auto c = SpeakerCountConstraints::resolve(r.n, r.exact, r.min, r.max);
        EXPECT_EQ(c.minSpeakers, r.lower) << r.n;
        EXPECT_EQ(c.maxSpeakers, r.upper) << r.n;
        EXPECT_EQ(c.numSpeakers, r.resolved) << r.n;
        const std::string exact = r.resolved ? std::to_string(*r.resolved) : "nil";
        EXPECT_TRUE(logged("SpeakerCountConstraints", "Resolved constraints: numSpeakers=" + exact + ", min=" +
                                                          std::to_string(r.lower) + ", max=" + std::to_string(r.upper)))
            << r.n;
        if (!r.warning.empty()) EXPECT_TRUE(logged("SpeakerCountConstraints", r.warning)) << r.n;
        EXPECT_EQ(loggedMessages("SpeakerCountConstraints").size(), r.warning.empty() ? 1u : 2u) << r.n;
    }
    platform::SystemLog::shared().setEcho(nullptr);
}

TEST(KMeans, SeededDrawsAndClusters) {
    KMeansClustering::SeededRNG rng(0);
    EXPECT_EQ(rng.next(), 1442695040888963407ull);
    EXPECT_EQ(rng.next(), 1442695040888963407ull * 6364136223846793005ull + 1442695040888963407ull);
    KMeansClustering::SeededRNG bounded(42);
    for (int i = 0; i < 100; ++i) EXPECT_LT(bounded.below(7), 7u);

    const std::vector<std::vector<double>> v = {{1, 0}, {0.9, 0.1}, {0, 1}, {0.1, 0.9}};
    const auto r = KMeansClustering::clusterWithCentroids(v, 2, 100, 0);
    EXPECT_EQ(r.clusters[0], r.clusters[1]);
    EXPECT_EQ(r.clusters[2], r.clusters[3]);
    EXPECT_NE(r.clusters[0], r.clusters[2]);
    ASSERT_EQ(r.centroids.size(), 2u);

    const auto few = KMeansClustering::clusterWithCentroids({{3, 0}, {0, 2}, {1, 1}}, 5, 100, 0);
    EXPECT_EQ(few.clusters, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(few.centroids, (std::vector<std::vector<double>>{{3, 0}, {0, 2}, {1, 1}}));

    std::mt19937 random(9);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::vector<double>> cloud(50, std::vector<double>(8));
    for (auto& p : cloud)
        for (auto& x : p) x = u(random);
    const auto a = KMeansClustering::clusterWithCentroidsNInit(cloud, 4, 100, 10, 0);
    const auto b = KMeansClustering::clusterWithCentroidsNInit(cloud, 4, 100, 10, 0);
    EXPECT_EQ(a.clusters, b.clusters);
    EXPECT_EQ(a.centroids, b.centroids);
}

namespace {
double kmeansInertiaOfRun(const std::vector<std::vector<double>>& points, const KMeansClustering::Result& r) {
    double total = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double norm = 0;
        for (double x : points[i]) norm += x * x;
        norm = std::sqrt(norm);
        const auto& c = r.centroids[static_cast<std::size_t>(r.clusters[i])];
        for (std::size_t j = 0; j < c.size(); ++j) total += (points[i][j] / norm - c[j]) * (points[i][j] / norm - c[j]);
    }
    return total;
}
}  // namespace

TEST(KMeans, RestartsKeepTheBestRunAmongTheirSeedsTheBaseSeedIncluded) {
    std::mt19937 random(81);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::vector<double>> cloud(40, std::vector<double>(6));
    for (auto& p : cloud)
        for (auto& x : p) x = u(random);
    // A base seed whose own run fits better than the next seed's: two restarts must keep it.
    int found = 0;
    for (std::uint64_t seed = 0; seed < 40 && found < 3; ++seed) {
        const auto first = KMeansClustering::clusterWithCentroids(cloud, 4, 100, seed);
        const auto second = KMeansClustering::clusterWithCentroids(cloud, 4, 100, seed + 1);
        const double a = kmeansInertiaOfRun(cloud, first), b = kmeansInertiaOfRun(cloud, second);
        if (!(a < b - 1e-9) && !(b < a - 1e-9)) continue;
        ++found;
        const auto best = KMeansClustering::clusterWithCentroidsNInit(cloud, 4, 100, 2, seed);
        EXPECT_EQ(best.clusters, (a < b ? first : second).clusters) << "base seed " << seed;
    }
    EXPECT_EQ(found, 3);
}

TEST(KMeans, AShuffleOfTwoTakesOneDrawAndSwapsWhenItSaysSo) {
    // Seeds 2, 5 and 8 draw a 1 below two first: their shuffles swap the pair; every shuffle of two
    // takes exactly one draw, so the generator goes on from the second value.
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
        KMeansClustering::SeededRNG rng(seed), reference(seed);
        std::vector<int> items{0, 1};
        rng.shuffle(items);
        const bool swapped = seed == 2 || seed == 5 || seed == 8;
        EXPECT_EQ(reference.below(2), swapped ? 1u : 0u) << seed;
        EXPECT_EQ(items, swapped ? (std::vector<int>{1, 0}) : (std::vector<int>{0, 1})) << seed;
        EXPECT_EQ(rng.next(), reference.next()) << seed;
    }
}

TEST(KMeans, ALoneEmbeddingIsAClusterWhoseCentroidIsItsDirection) {
    // 200 takes of one voice, each a little apart, and one take of another, for every seed of the
    // restarts: the lone take is a cluster of its own, and its centroid is that take at unit length.
    std::vector<std::vector<double>> takes;
    for (int i = 0; i < 200; ++i) takes.push_back({2.0, 1e-5 * i, 1e-5 * (i * i % 13)});
    takes.push_back({0, 0, 4});
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
        const auto r = KMeansClustering::clusterWithCentroids(takes, 2, 100, seed);
        ASSERT_EQ(r.clusters.size(), takes.size()) << seed;
        ASSERT_EQ(r.centroids.size(), 2u) << seed;
        const auto lone = r.clusters.back();
        EXPECT_EQ(std::count(r.clusters.begin(), r.clusters.end(), lone), 1) << seed;
        EXPECT_EQ(r.centroids[static_cast<std::size_t>(lone)], (std::vector<double>{0, 0, 1})) << seed;
    }
}

TEST(KMeans, AVectorNoLongerThanTheFloorIsClusteredAsItIs) {
    // A take of length 1e-10 is not scaled to unit length (one of 2e-10 is); where it ends alone
    // in its cluster, that cluster's centroid is the take as given.
    struct Row {
        double length;
        std::vector<double> centroid;
    };
    for (const Row& r : {Row{1e-10, {1e-10, 0}}, Row{2e-10, {1, 0}}}) {
        const std::vector<std::vector<double>> takes = {{r.length, 0}, {0, 1}, {0.1, 1}};
        int alone = 0;
        for (std::uint64_t seed = 0; seed < 10; ++seed) {
            const auto k = KMeansClustering::clusterWithCentroids(takes, 2, 100, seed);
            const auto own = k.clusters[0];
            if (std::count(k.clusters.begin(), k.clusters.end(), own) != 1) continue;
            ++alone;
            EXPECT_EQ(k.centroids[static_cast<std::size_t>(own)], r.centroid) << r.length << " seed " << seed;
        }
        EXPECT_GE(alone, 1) << r.length;
    }
}

TEST(KMeans, RestartsThatFitEquallyKeepTheEarliest) {
    // Two clean groups: every restart finds them, with its own label order, and the same fit.
    const std::vector<std::vector<double>> v = {{1, 0}, {0.9, 0.1}, {0, 1}, {0.1, 0.9}, {0.95, 0.05}};
    int reordered = 0;
    for (std::uint64_t base = 0; base < 10; ++base) {
        const auto own = KMeansClustering::clusterWithCentroids(v, 2, 100, base);
        const auto best = KMeansClustering::clusterWithCentroidsNInit(v, 2, 100, 10, base);
        EXPECT_EQ(best.clusters, own.clusters) << base;
        EXPECT_EQ(best.centroids, own.centroids) << base;
        reordered += KMeansClustering::clusterWithCentroids(v, 2, 100, base + 9).clusters != own.clusters;
    }
    EXPECT_GE(reordered, 1);
    // Takes of no length: labels 0 and no centroids, from the restarts as from one run.
    const auto empty = KMeansClustering::clusterWithCentroidsNInit({{}, {}, {}}, 2, 100, 10, 0);
    EXPECT_EQ(empty.clusters, (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_TRUE(empty.centroids.empty());
}

TEST(KMeans, ConstraintsReclusterWhenTheCountIsOutsideTheBounds) {
    const auto features = twoGroups(4, 2);
    VBxOutput one;
    one.gamma = std::vector<std::vector<double>>(8, {1.0, 0.0});
    one.pi = {1.0, 0.0};
    one.numClusters = 2;
    const auto adjusted = VBxClustering::applyConstraints(one, features, SpeakerCountConstraints{{}, 2, 4});
    EXPECT_TRUE(adjusted.wasAdjusted);
    EXPECT_EQ(adjusted.originalClusterCount, 1);
    EXPECT_EQ(adjusted.numClusters, 2);
    EXPECT_EQ(adjusted.centroids.size(), 2u);
    EXPECT_EQ(adjusted.gamma, one.gamma);
    EXPECT_FALSE(VBxClustering::applyConstraints(one, features, std::nullopt).wasAdjusted);
    // The re-clustering is k-means with 100 iterations, 10 restarts and base seed 0, on
    // scattered points where the restarts' base seed decides the labels (the first such
    // cloud among a few drawn).
    std::vector<std::vector<double>> scattered;
    for (std::uint32_t draw = 0; draw < 200 && scattered.empty(); ++draw) {
        std::mt19937 random(draw);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<std::vector<double>> cloud(24, std::vector<double>(3));
        for (auto& v : cloud)
            for (auto& x : v) x = u(random);
        if (KMeansClustering::clusterWithCentroidsNInit(cloud, 5, 100, 10, 0).clusters !=
            KMeansClustering::clusterWithCentroidsNInit(cloud, 5, 100, 10, 1).clusters)
            scattered = cloud;
    }
    ASSERT_FALSE(scattered.empty());
    VBxOutput few = one;
    few.gamma = std::vector<std::vector<double>>(24, {1.0, 0.0});
    const auto forced = VBxClustering::applyConstraints(few, scattered, SpeakerCountConstraints{{}, 5, 5});
    const auto expected = KMeansClustering::clusterWithCentroidsNInit(scattered, 5, 100, 10, 0);
    ASSERT_EQ(forced.hardClusters.size(), 1u);
    EXPECT_EQ(forced.hardClusters[0], expected.clusters);
    EXPECT_EQ(forced.centroids, expected.centroids);
    EXPECT_FALSE(VBxClustering::applyConstraints(one, features, SpeakerCountConstraints{{}, 1, 3}).wasAdjusted);
}

namespace {

// Directions on a quarter arc where a two-cluster k-means creeps: 45 takes at angle 0, a chain of
// 110 takes between 0.202 and 0.355 rad, one at 0.4 and 150 at 0.5. From the starts most seeds
// draw, each pass moves one take of the chain across, so the labels keep changing for a
// little over a hundred passes (109 for seed 1).
std::vector<std::vector<double>> kmeansCreepingArc() {
    std::vector<double> angles(45, 0.0);
    for (int j = 0; j < 110; ++j) angles.push_back(0.202 + 0.153 * std::pow(j / 109.0, 0.65));
    angles.push_back(0.4);
    angles.insert(angles.end(), 150, 0.5);
    std::vector<std::vector<double>> out;
    for (double a : angles) out.push_back({std::cos(a), std::sin(a)});
    return out;
}

// The pass numbers of the slow-convergence warnings logged since the last clear, in order.
std::vector<int> kmeansSlowPasses() {
    const std::string prefix = "K-Means slow convergence at iteration ";
    std::vector<int> out;
    for (const auto& m : loggedMessages("KMeansClustering")) {
        EXPECT_EQ(m.rfind(prefix, 0), 0u) << m;
        if (m.rfind(prefix, 0) == 0) out.push_back(std::stoi(m.substr(prefix.size())));
    }
    return out;
}

std::vector<int> kmeansPassRange(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
}

using KMeansSlowRun = LogCapture;

}  // namespace

TEST_F(KMeansSlowRun, PassesFrom82OnWarnAndTheLimitStopsARunStillMoving) {
    const auto arc = kmeansCreepingArc();
    const auto settled = KMeansClustering::clusterWithCentroids(arc, 2, 1000, 1);
    EXPECT_EQ(kmeansSlowPasses(), kmeansPassRange(82, 109));
    // It settles with the 45 takes at 0 and the first three of the chain on one side.
    for (std::size_t i = 0; i < arc.size(); ++i) EXPECT_EQ(settled.clusters[i] == settled.clusters[0], i < 48) << i;

    // A limit at or past the pass where the labels settle returns the settled run; an earlier one
    // returns the labels and centroids of its last pass.
    struct Row {
        std::int64_t limit;
        std::vector<int> passes;
        bool settles;
    };
    for (const Row& r : {Row{109, kmeansPassRange(82, 109), true}, Row{110, kmeansPassRange(82, 109), true},
                         Row{108, kmeansPassRange(82, 108), false}, Row{100, kmeansPassRange(82, 100), false},
                         Row{82, {82}, false}, Row{81, {}, false}}) {
        platform::SystemLog::shared().clear();
        const auto cut = KMeansClustering::clusterWithCentroids(arc, 2, r.limit, 1);
        EXPECT_EQ(kmeansSlowPasses(), r.passes) << r.limit;
        EXPECT_EQ(cut.clusters == settled.clusters, r.settles) << r.limit;
        EXPECT_EQ(cut.centroids == settled.centroids, r.settles) << r.limit;
    }
}

TEST_F(KMeansSlowRun, ReclusteringToACountStopsEachRestartAfter100Passes) {
    // A count of one outside the bounds 2 to 2: the re-clustering's restarts creep past pass 100,
    // and every one of them stops there.
    const auto arc = kmeansCreepingArc();
    VBxOutput one;
    one.gamma = std::vector<std::vector<double>>(arc.size(), {1.0, 0.0});
    one.pi = {1.0, 0.0};
    one.numClusters = 2;
    const auto adjusted = VBxClustering::applyConstraints(one, arc, SpeakerCountConstraints{2, 2, 2});
    ASSERT_TRUE(adjusted.wasAdjusted);
    const auto passes = kmeansSlowPasses();
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(*std::max_element(passes.begin(), passes.end()), 100);
    EXPECT_EQ(*std::min_element(passes.begin(), passes.end()), 82);
    EXPECT_GE(std::count(passes.begin(), passes.end(), 100), 2);
}

TEST(ConstrainedAssignment, LocalSpeakersOfOneChunkGetDistinctClusters) {
    EXPECT_EQ(ConstrainedClusterAssignment::assign({{0.9, 0.1}, {0.8, 0.7}, {0.7, 0.6}}, {0, 0, 0}),
              (std::vector<std::int64_t>{0, 1, -2}));
    EXPECT_EQ(ConstrainedClusterAssignment::assign({{0.9, 0.5}, {0.8, 0.1}, {0.6, 0.5}, {0.9, 0.0}}, {1, 1, 4, 4}),
              (std::vector<std::int64_t>{1, 0, 1, 0}));
}
