// The row kernels against the engine's own operators: a model loaded for single rows computes
// what the same model computes without them, to rounding, whatever its threads; and what the
// kernels do not take stays with the engine, unchanged.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "platform/ml/ComputeTeam.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/RowGraph.hpp"
#include "platform/ml/RowProducts.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace platform::ml;
using namespace platform::ml::testing;

namespace {

std::vector<float> rowKernelRandoms(std::size_t n, unsigned seed, float scale = 1.0f) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

std::vector<float> floatsOfOutput(const DictionaryFeatureProvider& out, const std::string& name) {
    return out.featureValue(name)->multiArrayValue()->toFloats();
}

std::shared_ptr<const Model> loadFor(const std::filesystem::path& folder, bool rows, int threads) {
    ModelConfiguration c;
    c.threadCount = threads;
    c.singleRowProducts = rows;
    return Model::load(folder, c);
}

void expectClose(const std::vector<float>& got, const std::vector<float>& want, float tolerance, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tolerance * (1.0f + std::abs(want[i]))) << what << " element " << i;
}

// A joint in miniature: a MatMul by a constant, a Gemm with its weights transposed and a bias
// of [1, N], a Gemm with plain weights and a bias of [N], ReLU between; K = 70 (not a whole
// number of 32-value blocks), 150 and 97 outputs (not whole blocks of rows).
std::filesystem::path jointLike(const TempFolder& tmp) {
    return OnnxModelBuilder()
        .input("a", TensorType::float32, {-1, 70})
        .input("b", TensorType::float32, {1, 40})
        .constant("w1", {70, 150}, rowKernelRandoms(70 * 150, 1, 0.2f))
        .constant("w2", {150, 40}, rowKernelRandoms(150 * 40, 2, 0.2f))
        .constant("bias2", {1, 150}, rowKernelRandoms(150, 3))
        .constant("w3", {150, 97}, rowKernelRandoms(150 * 97, 4, 0.2f))
        .constant("bias3", {97}, rowKernelRandoms(97, 5))
        .node("MatMul", {"a", "w1"}, {"e"})
        .node("Gemm", {"b", "w2", "bias2"}, {"d"}, {{"transB", std::int64_t{1}}})
        .node("Add", {"e", "d"}, {"s"})
        .node("Relu", {"s"}, {"r"})
        .node("Gemm", {"r", "w3", "bias3"}, {"y"})
        .output("y", TensorType::float32, {-1, 97})
        .saveModelFolder(tmp / "Joint.mlmodelc");
}

// A prediction network in miniature: two forward LSTM layers of 48 units over an embedding of
// 24 values, states in and out, as the recogniser's prediction network has them.
std::filesystem::path lstmLike(const TempFolder& tmp, const std::vector<Attribute>& extra = {}, const char* name = "Lstm.mlmodelc") {
    const std::int64_t I = 24, H = 48;
    OnnxModelBuilder b;
    b.input("x", TensorType::float32, {-1, 1, I})
        .input("h", TensorType::float32, {2, 1, H})
        .input("c", TensorType::float32, {2, 1, H})
        .constantInt64("starts0", {1}, {0})
        .constantInt64("starts1", {1}, {1})
        .constantInt64("ends1", {1}, {1})
        .constantInt64("ends2", {1}, {2})
        .constantInt64("axis", {1}, {0})
        .constantInt64("shape", {3}, {-1, 1, H});
    std::string x = "x";
    for (int l = 0; l < 2; ++l) {
        const std::string s = std::to_string(l), in = l == 0 ? "x" : "y0r";
        const std::int64_t width = l == 0 ? I : H;
        b.constant("W" + s, {1, 4 * H, width}, rowKernelRandoms(static_cast<std::size_t>(4 * H * width), 10 + l, 0.3f))
            .constant("R" + s, {1, 4 * H, H}, rowKernelRandoms(static_cast<std::size_t>(4 * H * H), 20 + l, 0.3f))
            .constant("B" + s, {1, 8 * H}, rowKernelRandoms(static_cast<std::size_t>(8 * H), 30 + l, 0.5f))
            .node("Slice", {"h", "starts" + s, l == 0 ? "ends1" : "ends2", "axis"}, {"h" + s})
            .node("Slice", {"c", "starts" + s, l == 0 ? "ends1" : "ends2", "axis"}, {"c" + s});
        std::vector<Attribute> attributes{{"hidden_size", H}};
        attributes.insert(attributes.end(), extra.begin(), extra.end());
        b.node("LSTM", {in, "W" + s, "R" + s, "B" + s, "", "h" + s, "c" + s}, {"y" + s, "yh" + s, "yc" + s}, attributes);
        if (l == 0) b.node("Reshape", {"y0", "shape"}, {"y0r"});
    }
    return b.node("Concat", {"yh0", "yh1"}, {"h_out"}, {{"axis", std::int64_t{0}}})
        .node("Concat", {"yc0", "yc1"}, {"c_out"}, {{"axis", std::int64_t{0}}})
        .node("Reshape", {"y1", "shape"}, {"out"})
        .output("out", TensorType::float32, {-1, 1, H})
        .output("h_out", TensorType::float32, {2, 1, H})
        .output("c_out", TensorType::float32, {2, 1, H})
        .saveModelFolder(tmp / name);
}

DictionaryFeatureProvider jointInputs(std::int64_t rows, unsigned seed) {
    return DictionaryFeatureProvider(
        {{"a", MultiArray::fromFloats({rows, 70}, rowKernelRandoms(static_cast<std::size_t>(rows * 70), seed))},
         {"b", MultiArray::fromFloats({1, 40}, rowKernelRandoms(40, seed + 1))}});
}

DictionaryFeatureProvider lstmInputs(std::int64_t steps, unsigned seed) {
    return DictionaryFeatureProvider(
        {{"x", MultiArray::fromFloats({steps, 1, 24}, rowKernelRandoms(static_cast<std::size_t>(steps * 24), seed))},
         {"h", MultiArray::fromFloats({2, 1, 48}, rowKernelRandoms(96, seed + 1, 0.8f))},
         {"c", MultiArray::fromFloats({2, 1, 48}, rowKernelRandoms(96, seed + 2, 2.0f))}});
}

}  // namespace

TEST(RowKernels, ProductsEqualTheEnginesForOneRowAndSeveral) {
    TempFolder tmp;
    const auto folder = jointLike(tmp);
    ASSERT_TRUE(rowKernelModel(folder / "model.onnx").has_value());
    const auto engine = loadFor(folder, false, 1);
    EXPECT_EQ(engine->rowKernelThreads(), 0);
    for (const int threads : {1, 3}) {
        const auto rows = loadFor(folder, true, threads);
        EXPECT_EQ(rows->rowKernelThreads(), threads);
        for (const std::int64_t m : {1, 5}) {
            const auto in = jointInputs(m, static_cast<unsigned>(100 + m));
            expectClose(floatsOfOutput(rows->prediction(in), "y"), floatsOfOutput(engine->prediction(in), "y"), 2e-5f,
                        std::to_string(threads) + " threads, " + std::to_string(m) + " rows");
        }
    }
}

TEST(RowKernels, LstmLayersEqualTheEnginesOverStepsAndStates) {
    TempFolder tmp;
    const auto folder = lstmLike(tmp);
    ASSERT_TRUE(rowKernelModel(folder / "model.onnx").has_value());
    const auto engine = loadFor(folder, false, 1);
    const auto rows = loadFor(folder, true, 3);
    for (const std::int64_t steps : {1, 3}) {
        const auto in = lstmInputs(steps, static_cast<unsigned>(200 + steps));
        const auto got = rows->prediction(in), want = engine->prediction(in);
        for (const char* name : {"out", "h_out", "c_out"})
            expectClose(floatsOfOutput(got, name), floatsOfOutput(want, name), 2e-5f,
                        std::string(name) + " over " + std::to_string(steps) + " steps");
    }
}

TEST(RowKernels, ResultsDoNotDependOnTheThreads) {
    TempFolder tmp;
    const auto joint = jointLike(tmp), lstm = lstmLike(tmp);
    const auto in = jointInputs(3, 7), states = lstmInputs(2, 8);
    const auto j1 = floatsOfOutput(loadFor(joint, true, 1)->prediction(in), "y");
    const auto l1 = loadFor(lstm, true, 1)->prediction(states);
    for (const int threads : {2, 4}) {
        EXPECT_EQ(floatsOfOutput(loadFor(joint, true, threads)->prediction(in), "y"), j1) << threads;
        const auto l = loadFor(lstm, true, threads)->prediction(states);
        for (const char* name : {"out", "h_out", "c_out"}) EXPECT_EQ(floatsOfOutput(l, name), floatsOfOutput(l1, name)) << name;
    }
}

// What the kernels do not compute is left to the engine, and the model computes what it did.
TEST(RowKernels, LayersTheKernelsDoNotTakeStayWithTheEngine) {
    TempFolder tmp;
    struct Case {
        const char* name;
        std::vector<Attribute> attributes;
    };
    const std::vector<Case> cases{
        {"Clip.mlmodelc", {{"clip", 0.5f}}},
        {"Reverse.mlmodelc", {{"direction", std::string("reverse")}}},
        {"Activations.mlmodelc", {{"activations", std::vector<std::string>{"Sigmoid", "Relu", "Tanh"}}}},
    };
    for (const auto& c : cases) {
        const auto folder = lstmLike(tmp, c.attributes, c.name);
        EXPECT_FALSE(rowKernelModel(folder / "model.onnx").has_value()) << c.name;
        const auto in = lstmInputs(2, 9);
        EXPECT_EQ(loadFor(folder, true, 2)->rowKernelThreads(), 0) << c.name;
        EXPECT_EQ(floatsOfOutput(loadFor(folder, true, 2)->prediction(in), "out"),
                  floatsOfOutput(loadFor(folder, false, 2)->prediction(in), "out"))
            << c.name;
    }
    // A Gemm scaled by alpha, and a MatMul whose weights come from the caller.
    const auto scaled = OnnxModelBuilder()
                            .input("a", TensorType::float32, {1, 8})
                            .input("w", TensorType::float32, {8, 3})
                            .constant("g", {8, 3}, rowKernelRandoms(24, 40))
                            .node("Gemm", {"a", "g"}, {"s"}, {{"alpha", 2.0f}})
                            .node("MatMul", {"a", "w"}, {"t"})
                            .node("Add", {"s", "t"}, {"y"})
                            .output("y", TensorType::float32, {1, 3})
                            .saveModelFolder(tmp / "Scaled.mlmodelc");
    EXPECT_FALSE(rowKernelModel(scaled / "model.onnx").has_value());
    const DictionaryFeatureProvider in({{"a", MultiArray::fromFloats({1, 8}, rowKernelRandoms(8, 41))},
                                        {"w", MultiArray::fromFloats({8, 3}, rowKernelRandoms(24, 42))}});
    EXPECT_EQ(floatsOfOutput(loadFor(scaled, true, 2)->prediction(in), "y"),
              floatsOfOutput(loadFor(scaled, false, 2)->prediction(in), "y"));
}

// A prediction network and its joint take turns on one team of threads.
TEST(RowKernels, ModelsGivenOneTeamShareItsThreads) {
    TempFolder tmp;
    ModelConfiguration c;
    c.threadCount = 2;  // the team's own count rules
    c.singleRowProducts = true;
    c.rowKernelTeam = std::make_shared<ComputeTeam>(3);
    const auto joint = Model::load(jointLike(tmp), c), lstm = Model::load(lstmLike(tmp), c);
    EXPECT_EQ(joint->rowKernelThreads(), 3);
    EXPECT_EQ(lstm->rowKernelThreads(), 3);
    const auto in = jointInputs(1, 60);
    expectClose(floatsOfOutput(joint->prediction(in), "y"), floatsOfOutput(loadFor(jointLike(tmp), false, 1)->prediction(in), "y"),
                2e-5f, "shared team");
}

TEST(RowKernels, ProductsSumEveryValueOfEveryRow) {
    // Lengths below, at and past a 32-value block; a bias and none; any split of the rows.
    for (const std::size_t k : {1u, 31u, 32u, 33u, 64u, 100u}) {
        const std::size_t n = 9;
        const auto a = rowKernelRandoms(k, 50), w = rowKernelRandoms(k * n, 51), r = rowKernelRandoms(5 * n, 52);
        const auto b = rowKernelRandoms(5, 53), bias = rowKernelRandoms(n, 54);
        std::vector<float> y(n), y2(n), split(n);
        rowProducts(a.data(), w.data(), k, bias.data(), y.data(), 0, n);
        rowProducts2(a.data(), w.data(), k, b.data(), r.data(), 5, nullptr, y2.data(), 0, n);
        rowProducts(a.data(), w.data(), k, bias.data(), split.data(), 0, 4);
        rowProducts(a.data(), w.data(), k, bias.data(), split.data(), 4, n);
        for (std::size_t i = 0; i < n; ++i) {
            double want = bias[i], want2 = 0;
            for (std::size_t j = 0; j < k; ++j) want += static_cast<double>(a[j]) * w[i * k + j];
            for (std::size_t j = 0; j < 5; ++j) want2 += static_cast<double>(b[j]) * r[i * 5 + j];
            EXPECT_NEAR(y[i], want, 1e-5) << "k " << k << " row " << i;
            EXPECT_NEAR(y2[i], want - bias[i] + want2, 1e-5) << "k " << k << " row " << i;
            EXPECT_EQ(split[i], y[i]);
        }
    }
}

TEST(ComputeTeam, EveryBlockRunsOnceAcrossRunsAndCallers) {
    ComputeTeam team(4);
    EXPECT_EQ(team.threads(), 4);
    std::vector<std::atomic<int>> hits(97);
    for (int run = 0; run < 200; ++run) {
        const int blocks = 1 + run % 97;
        team.run(blocks, [&](int b) { hits[static_cast<std::size_t>(b)].fetch_add(1); });
        if (run % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the workers fall asleep
    }
    for (std::size_t b = 0; b < hits.size(); ++b) {
        int want = 0;
        for (int run = 0; run < 200; ++run) want += static_cast<int>(b) < 1 + run % 97 ? 1 : 0;
        EXPECT_EQ(hits[b].load(), want) << "block " << b;
    }
    // Two callers at once: each run still computes all its blocks before it returns.
    std::atomic<int> wrong{0};
    auto caller = [&](int seed) {
        for (int run = 0; run < 300; ++run) {
            std::vector<int> seen(static_cast<std::size_t>(8 + (run + seed) % 40), 0);
            team.run(static_cast<int>(seen.size()), [&](int b) { seen[static_cast<std::size_t>(b)] += 1; });
            for (const int s : seen) wrong += s != 1;
        }
    };
    std::thread other(caller, 1);
    caller(2);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}
