// The row kernels against the engine's own operators: a model loaded for single rows computes
// what the same model computes without them, to rounding, whatever its threads; and what the
// kernels do not take stays with the engine, unchanged.

#include <gtest/gtest.h>

#include <array>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "platform/ml/ComputeTeam.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/RowGraph.hpp"
#include "platform/ml/RowProducts.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "ModelErrorText.hpp"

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
        // Only the rows asked for are written.
        std::vector<float> some(n + 2, -7.0f), some2(n + 2, -7.0f);
        rowProducts(a.data(), w.data(), k, bias.data(), some.data(), 2, 5);
        rowProducts2(a.data(), w.data(), k, b.data(), r.data(), 5, nullptr, some2.data(), 3, 4);
        for (std::size_t i = 0; i < some.size(); ++i) {
            EXPECT_EQ(some[i], i >= 2 && i < 5 ? y[i] : -7.0f) << "k " << k << " row " << i;
            EXPECT_EQ(some2[i], i == 3 ? y2[i] : -7.0f) << "k " << k << " row " << i;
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

// A short computation followed at once by a longer one, over and over: a worker that read the
// short one's ticket as its last block was claimed must not take a block of the longer one with it
// (it would run that block twice, once with each ticket). Each computation counts its own blocks.
TEST(ComputeTeam, AWorkerLateForAComputationTakesNoBlockOfTheNext) {
    ComputeTeam team(4);
    int wrong = 0;
    for (int run = 0; run < 100000 && wrong == 0; ++run) {
        std::array<std::atomic<int>, 64> seen{};
        const int blocks = run % 2 == 0 ? 2 : 64;
        team.run(blocks, [&](int b) { seen[static_cast<std::size_t>(b)].fetch_add(1, std::memory_order_relaxed); });
        for (int b = 0; b < 64; ++b) wrong += seen[static_cast<std::size_t>(b)].load() != (b < blocks ? 1 : 0);
    }
    EXPECT_EQ(wrong, 0);
}

namespace {

// One Gemm or MatMul by a constant: `op` with its attributes, weights of `weightDims`, an
// optional bias of `biasDims`, an input of `inputDims` (as fed; declared with every dimension
// open) and the output's rank.
struct RowKernelProductCase {
    const char* name;
    const char* op;
    std::vector<Attribute> attributes;
    std::vector<std::int64_t> weightDims;
    std::vector<std::int64_t> biasDims;  // empty: no bias
    bool bias;
    std::vector<std::int64_t> inputDims;
    std::size_t outputRank;
    bool weightsAsFloatList = false;  // not as raw bytes
    bool weightsAlsoAnInput = false;  // a default the caller may replace
    bool weightsInADataFile = false;  // beside the model
    bool biasFromTheCaller = false;
    const char* domain = "";
};

std::filesystem::path rowKernelProductModel(const TempFolder& tmp, const RowKernelProductCase& c) {
    std::size_t weights = 1, biases = 1;
    for (const auto d : c.weightDims) weights *= static_cast<std::size_t>(d);
    for (const auto d : c.biasDims) biases *= static_cast<std::size_t>(d);
    OnnxModelBuilder b;
    b.input("a", TensorType::float32, std::vector<std::int64_t>(c.inputDims.size(), -1));
    if (c.weightsAsFloatList) b.constantFloatList("w", c.weightDims, rowKernelRandoms(weights, 70, 0.3f));
    else b.constant("w", c.weightDims, rowKernelRandoms(weights, 70, 0.3f));
    if (c.weightsAlsoAnInput) b.input("w", TensorType::float32, c.weightDims);
    std::vector<std::string> inputs{"a", "w"};
    if (c.bias) {
        if (c.biasFromTheCaller) b.input("bias", TensorType::float32, c.biasDims);
        else b.constant("bias", c.biasDims, rowKernelRandoms(biases, 71));
        inputs.push_back("bias");
    }
    b.node(c.op, inputs, {"y"}, c.attributes, c.domain).output("y", TensorType::float32, std::vector<std::int64_t>(c.outputRank, -1));
    const auto folder = tmp / (std::string(c.name) + ".mlmodelc");
    return c.weightsInADataFile ? b.saveLargeModelFolder(folder, "model", true, 16) : b.saveModelFolder(folder);
}

DictionaryFeatureProvider rowKernelProductInputs(const std::vector<std::int64_t>& dims, unsigned seed,
                                                 const std::vector<std::int64_t>& biasDims = {}) {
    std::size_t n = 1;
    for (const auto d : dims) n *= static_cast<std::size_t>(d);
    std::map<std::string, FeatureValue> values{{"a", MultiArray::fromFloats(dims, rowKernelRandoms(n, seed))}};
    if (!biasDims.empty())
        values["bias"] = MultiArray::fromFloats(biasDims, rowKernelRandoms(static_cast<std::size_t>(biasDims.back()), seed + 1));
    return DictionaryFeatureProvider(values);
}

}  // namespace

// Every form of product the kernels take computes what the engine's operator does: weights
// stored either way round, a bias of [N] or [1, N] or none, one row or several, an input of any
// rank; 129 outputs are two whole blocks of rows and a single row past them.
TEST(RowKernels, EveryProductFormTheKernelsTakeEqualsTheEngines) {
    TempFolder tmp;
    const std::int64_t K = 70, N = 129;
    const std::vector<RowKernelProductCase> cases{
        {"GemmPlain", "Gemm", {}, {K, N}, {}, false, {4, K}, 2},
        {"GemmPlainBiasN", "Gemm", {{"transB", std::int64_t{0}}}, {K, N}, {N}, true, {4, K}, 2},
        {"GemmPlainBias1N", "Gemm", {}, {K, N}, {1, N}, true, {1, K}, 2},
        {"GemmByRows", "Gemm", {{"transB", std::int64_t{1}}}, {N, K}, {}, false, {3, K}, 2},
        {"GemmByRowsBiasN", "Gemm", {{"transB", std::int64_t{1}}}, {N, K}, {N}, true, {1, K}, 2},
        {"GemmByRowsBias1N", "Gemm", {{"transB", std::int64_t{1}}, {"beta", 1.0f}, {"alpha", 1.0f}}, {N, K}, {1, N}, true, {5, K}, 2},
        // beta only scales a bias: without one the product is the same
        {"GemmBetaNoBias", "Gemm", {{"beta", 0.5f}}, {K, N}, {}, false, {2, K}, 2},
        {"MatMulOneRow", "MatMul", {}, {K, N}, {}, false, {1, K}, 2},
        {"MatMulVector", "MatMul", {}, {K, N}, {}, false, {K}, 1},
        {"MatMulBatches", "MatMul", {}, {K, N}, {}, false, {2, 3, K}, 3},
        {"MatMulNarrow", "MatMul", {}, {3, 5}, {}, false, {2, 3}, 2},
        {"GemmFloatList", "Gemm", {{"transB", std::int64_t{1}}}, {N, K}, {N}, true, {2, K}, 2, true},
        {"MatMulFloatList", "MatMul", {}, {K, N}, {}, false, {2, K}, 2, true},
        // rows of no values: the bias alone, or zeros
        {"GemmOfNothing", "Gemm", {}, {0, N}, {N}, true, {2, 0}, 2},
        {"MatMulOfNothing", "MatMul", {}, {0, N}, {}, false, {2, 0}, 2},
        // ONNX's own operators, their set named
        {"GemmNamedSet", "Gemm", {}, {K, N}, {N}, true, {2, K}, 2, false, false, false, false, "ai.onnx"},
        {"MatMulNamedSet", "MatMul", {}, {K, N}, {}, false, {2, K}, 2, false, false, false, false, "ai.onnx"},
    };
    for (const auto& c : cases) {
        const auto folder = rowKernelProductModel(tmp, c);
        const auto rows = loadFor(folder, true, 3);
        EXPECT_EQ(rows->rowKernelThreads(), 3) << c.name;
        const auto in = rowKernelProductInputs(c.inputDims, 72);
        const auto got = rows->prediction(in);
        const auto want = loadFor(folder, false, 1)->prediction(in);
        EXPECT_EQ(got.featureValue("y")->multiArrayValue()->shape(), want.featureValue("y")->multiArrayValue()->shape()) << c.name;
        expectClose(floatsOfOutput(got, "y"), floatsOfOutput(want, "y"), 2e-5f, c.name);
    }
}

// Products the kernels would compute otherwise than the operator stay with the engine: the
// model runs as written and computes what it does without them.
TEST(RowKernels, ProductsTheKernelsDoNotTakeStayWithTheEngine) {
    TempFolder tmp;
    const std::int64_t K = 6, N = 3;
    const std::vector<RowKernelProductCase> cases{
        {"BetaWithBias", "Gemm", {{"beta", 0.5f}}, {K, N}, {N}, true, {3, K}, 2},
        {"TransposedInput", "Gemm", {{"transA", std::int64_t{1}}}, {K, N}, {}, false, {K, 3}, 2},
        {"Alpha", "Gemm", {{"alpha", 0.5f}, {"transB", std::int64_t{1}}}, {N, K}, {}, false, {3, K}, 2},
        // biases that broadcast over the rows, or one value over every column
        {"BiasPerRow", "Gemm", {}, {K, N}, {N, 1}, true, {3, K}, 2},
        {"BiasPerElement", "Gemm", {}, {K, N}, {3, N}, true, {3, K}, 2},
        {"BiasOneValue", "Gemm", {}, {K, N}, {1}, true, {3, K}, 2},
        {"BiasScalar", "Gemm", {}, {K, 1}, {}, true, {3, K}, 2},
        {"MatMulRank3", "MatMul", {}, {2, K, N}, {}, false, {2, 4, K}, 3},
        {"MatMulRank1", "MatMul", {}, {K}, {}, false, {3, K}, 1},
        {"WeightsTheCallerMayReplace", "MatMul", {}, {K, N}, {}, false, {3, K}, 2, false, true},
        {"WeightsInADataFile", "MatMul", {}, {K, N}, {}, false, {3, K}, 2, false, false, true},
        {"BiasFromTheCaller", "Gemm", {}, {K, N}, {N}, true, {3, K}, 2, false, false, false, true},
    };
    for (const auto& c : cases) {
        const auto folder = rowKernelProductModel(tmp, c);
        EXPECT_FALSE(rowKernelModel(folder / "model.onnx").has_value()) << c.name;
        const auto rows = loadFor(folder, true, 2);
        EXPECT_EQ(rows->rowKernelThreads(), 0) << c.name;
        const auto in = rowKernelProductInputs(c.inputDims, 73, c.biasFromTheCaller ? c.biasDims : std::vector<std::int64_t>{});
        EXPECT_EQ(floatsOfOutput(rows->prediction(in), "y"), floatsOfOutput(loadFor(folder, false, 2)->prediction(in), "y")) << c.name;
    }
}

namespace {

// One forward LSTM layer of 40 units over 20 values, with or without its bias and first
// states, and only the outputs named (an empty name leaves that output unused).
struct RowKernelLstmCase {
    const char* name;
    bool bias, firstHidden, firstCell;
    std::vector<std::string> outputs;  // Y, Y_h, Y_c
    std::int64_t batch;
    std::vector<Attribute> attributes = {};
    bool peepholes = false, sequenceLengths = false;
    // Weights that do not fit each other or the input: {} for the layer's own.
    std::vector<std::int64_t> wDims = {}, rDims = {}, bDims = {};
    int inputRank = 3;
    bool biasFromTheCaller = false;
};

constexpr std::int64_t rowKernelLstmIn = 20, rowKernelLstmUnits = 40;

std::filesystem::path rowKernelLstmModel(const TempFolder& tmp, const RowKernelLstmCase& c) {
    const std::int64_t I = rowKernelLstmIn, H = rowKernelLstmUnits;
    auto dimsOr = [](const std::vector<std::int64_t>& given, std::vector<std::int64_t> own) { return given.empty() ? own : given; };
    auto countOf = [](const std::vector<std::int64_t>& dims) {
        std::size_t n = 1;
        for (const auto d : dims) n *= static_cast<std::size_t>(d);
        return n;
    };
    const auto wDims = dimsOr(c.wDims, {1, 4 * H, I}), rDims = dimsOr(c.rDims, {1, 4 * H, H}), bDims = dimsOr(c.bDims, {1, 8 * H});
    OnnxModelBuilder b;
    b.input("x", TensorType::float32, std::vector<std::int64_t>(static_cast<std::size_t>(c.inputRank), -1))
        .constant("W", wDims, rowKernelRandoms(countOf(wDims), 80, 0.4f))
        .constant("R", rDims, rowKernelRandoms(countOf(rDims), 81, 0.4f))
        .constant(c.biasFromTheCaller ? "unused" : "B", bDims, rowKernelRandoms(countOf(bDims), 82, 0.6f))
        .constant("P", {1, 3 * H}, rowKernelRandoms(static_cast<std::size_t>(3 * H), 86, 0.5f));
    const std::int32_t length = 1;
    b.constantRaw("L", TensorType::int32, {1}, std::string(reinterpret_cast<const char*>(&length), sizeof length));
    if (c.firstHidden) b.input("h", TensorType::float32, {1, -1, H});
    if (c.firstCell) b.input("c", TensorType::float32, {1, -1, H});
    if (c.biasFromTheCaller) b.input("B", TensorType::float32, bDims);
    std::vector<std::string> inputs{"x", "W", "R", c.bias ? "B" : "", c.sequenceLengths ? "L" : "", c.firstHidden ? "h" : "",
                                    c.firstCell ? "c" : "", c.peepholes ? "P" : ""};
    while (inputs.back().empty()) inputs.pop_back();
    std::vector<std::string> outputs = c.outputs;
    while (outputs.back().empty()) outputs.pop_back();
    std::vector<Attribute> attributes{{"hidden_size", H}};
    attributes.insert(attributes.end(), c.attributes.begin(), c.attributes.end());
    b.node("LSTM", inputs, outputs, attributes);
    for (const auto& o : outputs)
        if (!o.empty()) b.output(o, TensorType::float32, o == "Y" ? std::vector<std::int64_t>{-1, 1, -1, H} : std::vector<std::int64_t>{1, -1, H});
    return b.saveModelFolder(tmp / (std::string(c.name) + ".mlmodelc"));
}

DictionaryFeatureProvider rowKernelLstmInputs(const RowKernelLstmCase& c, std::int64_t steps, std::int64_t stateBatch,
                                              std::int64_t in = rowKernelLstmIn) {
    const std::int64_t H = rowKernelLstmUnits;
    std::vector<std::pair<std::string, FeatureValue>> values{
        {"x", FeatureValue(MultiArray::fromFloats({steps, c.batch, in}, rowKernelRandoms(static_cast<std::size_t>(steps * c.batch * in), 83)))}};
    if (c.firstHidden)
        values.push_back({"h", FeatureValue(MultiArray::fromFloats({1, stateBatch, H}, rowKernelRandoms(static_cast<std::size_t>(stateBatch * H), 84, 0.9f)))});
    if (c.biasFromTheCaller)
        values.push_back({"B", FeatureValue(MultiArray::fromFloats({1, 8 * H}, rowKernelRandoms(static_cast<std::size_t>(8 * H), 88, 0.6f)))});
    if (c.firstCell)
        values.push_back({"c", FeatureValue(MultiArray::fromFloats({1, stateBatch, H}, rowKernelRandoms(static_cast<std::size_t>(stateBatch * H), 85, 2.0f)))});
    return DictionaryFeatureProvider(std::map<std::string, FeatureValue>(values.begin(), values.end()));
}

DictionaryFeatureProvider rowKernelFlatInput() {
    return DictionaryFeatureProvider({{"x", MultiArray::fromFloats({2, rowKernelLstmIn}, rowKernelRandoms(2 * rowKernelLstmIn, 87))}});
}

}  // namespace

// Without a bias or first states the layer starts from zeros, as the operator does; outputs
// left unused are not needed; every sequence of a batch runs on its own states.
TEST(RowKernels, LstmLayersWithoutTheirOptionalInputsOrOutputsEqualTheEngines) {
    TempFolder tmp;
    const std::vector<RowKernelLstmCase> cases{
        {"Everything", true, true, true, {"Y", "Y_h", "Y_c"}, 1},
        {"NoBias", false, true, true, {"Y", "Y_h", "Y_c"}, 1},
        {"NoStates", true, false, false, {"Y", "Y_h", "Y_c"}, 1},
        {"NothingOptional", false, false, false, {"Y", "Y_h", "Y_c"}, 2},
        {"HiddenOnly", true, true, false, {"Y", "Y_h", "Y_c"}, 1},
        {"CellOnly", true, false, true, {"Y", "Y_h", "Y_c"}, 1},
        {"SequenceOnly", true, true, true, {"Y"}, 1},
        {"LastHiddenOnly", true, true, true, {"", "Y_h"}, 1},
        {"LastCellOnly", true, true, true, {"", "", "Y_c"}, 2},
        {"Batch", true, true, true, {"Y", "Y_h", "Y_c"}, 3},
        {"DefaultsWritten", true, true, true, {"Y", "Y_h", "Y_c"}, 2,
         {{"direction", std::string("forward")},
          {"activations", std::vector<std::string>{"Sigmoid", "Tanh", "Tanh"}},
          {"input_forget", std::int64_t{0}},
          {"layout", std::int64_t{0}}}},
    };
    for (const auto& c : cases) {
        const auto folder = rowKernelLstmModel(tmp, c);
        const auto rows = loadFor(folder, true, 3);
        EXPECT_EQ(rows->rowKernelThreads(), 3) << c.name;
        const auto engine = loadFor(folder, false, 1);
        for (const std::int64_t steps : {1, 4}) {
            const auto in = rowKernelLstmInputs(c, steps, c.batch);
            const auto got = rows->prediction(in), want = engine->prediction(in);
            for (const auto& o : c.outputs) {
                if (o.empty()) continue;
                EXPECT_EQ(got.featureValue(o)->multiArrayValue()->shape(), want.featureValue(o)->multiArrayValue()->shape()) << c.name << " " << o;
                expectClose(floatsOfOutput(got, o), floatsOfOutput(want, o), 2e-5f, std::string(c.name) + " " + o + " over " + std::to_string(steps));
            }
        }
    }
}

// LSTM layers the kernels do not compute as the operator would stay with the engine.
TEST(RowKernels, LstmLayersTheKernelsDoNotTakeStayWithTheEngine) {
    TempFolder tmp;
    const std::vector<RowKernelLstmCase> cases{
        {"Peepholes", true, true, true, {"Y", "Y_h", "Y_c"}, 1, {}, true},
        {"SequenceLengths", true, true, true, {"Y", "Y_h", "Y_c"}, 1, {}, false, true},
        {"LastActivation", true, true, true, {"Y"}, 1, {{"activations", std::vector<std::string>{"Sigmoid", "Tanh", "Relu"}}}},
        {"FirstActivation", true, true, true, {"Y"}, 1, {{"activations", std::vector<std::string>{"HardSigmoid", "Tanh", "Tanh"}}}},
        {"ActivationScale", true, true, true, {"Y"}, 1,
         {{"activations", std::vector<std::string>{"Sigmoid", "Tanh", "Tanh"}}, {"activation_alpha", std::vector<float>{1.0f, 1.0f, 1.0f}}}},
        {"CoupledGates", true, true, true, {"Y", "Y_h", "Y_c"}, 1, {{"input_forget", std::int64_t{1}}}},
        {"BiasFromTheCaller", true, true, true, {"Y", "Y_h", "Y_c"}, 1, {}, false, false, {}, {}, {}, 3, true},
    };
    for (const auto& c : cases) {
        const auto folder = rowKernelLstmModel(tmp, c);
        EXPECT_FALSE(rowKernelModel(folder / "model.onnx").has_value()) << c.name;
        const auto rows = loadFor(folder, true, 2);
        EXPECT_EQ(rows->rowKernelThreads(), 0) << c.name;
        const auto in = rowKernelLstmInputs(c, 1, 1);
        const auto got = rows->prediction(in), want = loadFor(folder, false, 2)->prediction(in);
        for (const auto& o : c.outputs) EXPECT_EQ(floatsOfOutput(got, o), floatsOfOutput(want, o)) << c.name << " " << o;
    }
    // Biases whose values cannot be read: the model fails to load as it does without the kernels.
    {
        const std::int64_t H = rowKernelLstmUnits, I = rowKernelLstmIn;
        const auto shortBias = rowKernelRandoms(static_cast<std::size_t>(8 * H - 1), 89);
        const auto unreadable = OnnxModelBuilder()
                                    .input("x", TensorType::float32, {-1, 1, I})
                                    .constant("W", {1, 4 * H, I}, rowKernelRandoms(static_cast<std::size_t>(4 * H * I), 80))
                                    .constant("R", {1, 4 * H, H}, rowKernelRandoms(static_cast<std::size_t>(4 * H * H), 81))
                                    .constantRaw("B", TensorType::float32, {1, 8 * H},
                                                 std::string(reinterpret_cast<const char*>(shortBias.data()), shortBias.size() * sizeof(float)))
                                    .node("LSTM", {"x", "W", "R", "B"}, {"Y"}, {{"hidden_size", H}})
                                    .output("Y", TensorType::float32, {-1, 1, 1, H})
                                    .saveModelFolder(tmp / "UnreadableBias.mlmodelc");
        EXPECT_FALSE(rowKernelModel(unreadable / "model.onnx").has_value());
        ModelErrorCode rowsCode{}, engineCode{};
        const auto rowsText = modelErrorOf([&] { loadFor(unreadable, true, 2); }, &rowsCode);
        EXPECT_EQ(rowsCode, ModelErrorCode::invalidModel);
        EXPECT_EQ(rowsText, modelErrorOf([&] { loadFor(unreadable, false, 2); }, &engineCode));
    }
    // A batch-first layer, which the engine does not run, does not load on the kernels either.
    const RowKernelLstmCase batchFirst{"BatchFirst", true, true, true, {"Y", "Y_h", "Y_c"}, 1, {{"layout", std::int64_t{1}}}};
    const auto folder = rowKernelLstmModel(tmp, batchFirst);
    EXPECT_FALSE(rowKernelModel(folder / "model.onnx").has_value());
    ModelErrorCode code{};
    EXPECT_NE(modelErrorOf([&] { loadFor(folder, true, 2); }, &code).find("layout"), std::string::npos);
    EXPECT_EQ(code, ModelErrorCode::invalidModel);
}

// An input whose shape the weights do not take fails the prediction with a message naming both
// shapes, as the engine's operator fails it; nothing is computed from it.
TEST(RowKernels, InputsTheWeightsDoNotTakeFailThePrediction) {
    TempFolder tmp;
    struct Case {
        std::string what;
        std::function<std::string()> predict;
        std::function<std::string()> predictOnEngine;
        std::string message;
    };
    const RowKernelProductCase product{"Product", "MatMul", {}, {8, 3}, {}, false, {2, 8}, 2};
    const auto productFolder = rowKernelProductModel(tmp, product);
    const RowKernelLstmCase lstm{"States", true, true, true, {"Y", "Y_h", "Y_c"}, 1};
    const auto lstmFolder = rowKernelLstmModel(tmp, lstm);
    // Weights that do not fit each other: the engine does not load or run such a model either.
    const std::int64_t H = rowKernelLstmUnits, I = rowKernelLstmIn;
    const RowKernelLstmCase gates{"Gates", true, true, true, {"Y"}, 1, {}, false, false, {1, 4 * H + 5, I}};
    const RowKernelLstmCase recurrent{"Recurrent", true, true, true, {"Y"}, 1, {}, false, false, {}, {1, 4 * H, H + 1}};
    const RowKernelLstmCase biases{"Biases", true, true, true, {"Y"}, 1, {}, false, false, {}, {}, {1, 4 * H}};
    const RowKernelLstmCase flat{"Flat", true, false, false, {"Y"}, 1, {}, false, false, {}, {}, {}, 2};
    const auto scalarIn = DictionaryFeatureProvider({{"a", MultiArray::fromFloats({}, std::vector<float>{1.0f})}});
    const RowKernelProductCase scalar{"Scalar", "MatMul", {}, {8, 3}, {}, false, {}, 1};
    // The kernels fail the prediction; the engine fails the load or the prediction.
    auto failureOf = [](const std::filesystem::path& folder, bool rows, const DictionaryFeatureProvider& in) {
        return [folder, rows, in] {
            ModelErrorCode code{};
            auto text = modelErrorOf([&] { loadFor(folder, rows, 2)->prediction(in); }, &code);
            if (rows) EXPECT_EQ(code, ModelErrorCode::predictionFailed) << text;
            return text;
        };
    };
    const std::vector<Case> cases{
        {"a row of 5 values for rows of 8", failureOf(productFolder, true, rowKernelProductInputs({2, 5}, 90)),
         failureOf(productFolder, false, rowKernelProductInputs({2, 5}, 90)), "RowProducts: rows [3, 8] do not take an input of [2, 5]"},
        {"a sequence of 21 values for 20", failureOf(lstmFolder, true, rowKernelLstmInputs(lstm, 2, 1, 21)),
         failureOf(lstmFolder, false, rowKernelLstmInputs(lstm, 2, 1, 21)), "LstmLayer: weights [1, 160, 20] do not take an input of [2, 1, 21]"},
        {"states for 2 sequences of a batch of 1", failureOf(lstmFolder, true, rowKernelLstmInputs(lstm, 2, 2)),
         failureOf(lstmFolder, false, rowKernelLstmInputs(lstm, 2, 2)), "LstmLayer: a state of [1, 2, 40] for a batch of 1 and 40 units"},
        {"a scalar for rows of 8", failureOf(rowKernelProductModel(tmp, scalar), true, scalarIn),
         failureOf(rowKernelProductModel(tmp, scalar), false, scalarIn), "RowProducts: rows [3, 8] do not take an input of []"},
        {"165 gates", failureOf(rowKernelLstmModel(tmp, gates), true, rowKernelLstmInputs(gates, 2, 1)),
         failureOf(rowKernelLstmModel(tmp, gates), false, rowKernelLstmInputs(gates, 2, 1)),
         "LstmLayer: weights [1, 165, 20] do not take an input of [2, 1, 20]"},
        {"recurrent weights of 41 columns", failureOf(rowKernelLstmModel(tmp, recurrent), true, rowKernelLstmInputs(recurrent, 2, 1)),
         failureOf(rowKernelLstmModel(tmp, recurrent), false, rowKernelLstmInputs(recurrent, 2, 1)),
         "LstmLayer: recurrent weights [1, 160, 41] for 40 units"},
        {"half the biases", failureOf(rowKernelLstmModel(tmp, biases), true, rowKernelLstmInputs(biases, 2, 1)),
         failureOf(rowKernelLstmModel(tmp, biases), false, rowKernelLstmInputs(biases, 2, 1)), "LstmLayer: biases [1, 160] for 40 units"},
        {"an input of rank 2", failureOf(rowKernelLstmModel(tmp, flat), true, rowKernelFlatInput()),
         failureOf(rowKernelLstmModel(tmp, flat), false, rowKernelFlatInput()), "LstmLayer: weights [1, 160, 20] do not take an input of [2, 20]"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(c.predictOnEngine(), "") << c.what;
        EXPECT_NE(c.predict().find(c.message), std::string::npos) << c.what;
    }
}

// A run inside a block of another finds the team busy and computes every block of its own on
// the thread that called it; both runs complete.
TEST(ComputeTeam, ARunFromInsideABlockComputesAloneOnItsThread) {
    ComputeTeam team(3);
    std::vector<std::atomic<int>> outer(12), inner(12 * 9);
    std::atomic<int> elsewhere{0};
    team.run(12, [&](int b) {
        outer[static_cast<std::size_t>(b)].fetch_add(1);
        const auto caller = std::this_thread::get_id();
        team.run(9, [&](int i) {
            inner[static_cast<std::size_t>(b * 9 + i)].fetch_add(1);
            if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        });
    });
    for (const auto& h : outer) EXPECT_EQ(h.load(), 1);
    for (const auto& h : inner) EXPECT_EQ(h.load(), 1);
    EXPECT_EQ(elsewhere.load(), 0);
    // The team is free again afterwards.
    std::vector<std::atomic<int>> after(30);
    team.run(30, [&](int b) { after[static_cast<std::size_t>(b)].fetch_add(1); });
    for (const auto& h : after) EXPECT_EQ(h.load(), 1);
}

// The workers take blocks of a computation whether it finds them still looking for one or
// asleep, and a run returns only when the last block, wherever it ran, has returned.
TEST(ComputeTeam, WorkersShareComputationsAwakeOrAsleepAndRunWaitsForTheirBlocks) {
  for (const int threads : {2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ComputeTeam team(threads);
    // Each block waits (up to `patience`) until another thread than the first has taken a block:
    // the run ends at once when the workers take part, and only after the wait when they do not.
    auto threadsTaking = [&](std::chrono::milliseconds patience) {
        std::mutex m;
        std::set<std::thread::id> ids;
        const auto until = std::chrono::steady_clock::now() + patience;
        team.run(2, [&](int) {
            {
                std::lock_guard lock(m);
                ids.insert(std::this_thread::get_id());
            }
            for (;;) {
                {
                    std::lock_guard lock(m);
                    if (ids.size() > 1) break;
                }
                if (std::chrono::steady_clock::now() > until) break;
                std::this_thread::yield();
            }
        });
        return ids.size();
    };
    // A worker that starts after a computation was offered leaves it to the others: the team
    // of a moment ago may need a few computations before its workers are looking.
    std::size_t started = 1;
    for (int attempt = 0; attempt < 100 && started == 1; ++attempt) started = threadsTaking(std::chrono::milliseconds(20));
    ASSERT_GT(started, 1u);
    EXPECT_GT(threadsTaking(std::chrono::seconds(5)), 1u) << "right after another";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the workers' millisecond
    EXPECT_GT(threadsTaking(std::chrono::seconds(5)), 1u) << "asleep";
    // Blocks that take a while on every thread: all have returned when the run does.
    for (int run = 0; run < 5; ++run) {
        std::vector<std::atomic<int>> done(6);
        team.run(6, [&](int b) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            done[static_cast<std::size_t>(b)].store(1);
        });
        for (std::size_t b = 0; b < done.size(); ++b) EXPECT_EQ(done[b].load(), 1) << "run " << run << " block " << b;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a team whose workers sleep ends
  }
}

TEST(ComputeTeam, TeamsOfOneAndRunsOfOneOrNoBlock) {
    ComputeTeam alone(1);
    EXPECT_EQ(alone.threads(), 1);
    std::vector<int> hits(7, 0);
    alone.run(7, [&](int b) { hits[static_cast<std::size_t>(b)] += 1; });
    EXPECT_EQ(hits, std::vector<int>(7, 1));
    ComputeTeam team(2);
    int calls = 0;
    team.run(0, [&](int) { ++calls; });
    team.run(-3, [&](int) { ++calls; });
    EXPECT_EQ(calls, 0);
    team.run(1, [&](int b) { calls += 1 + b; });
    EXPECT_EQ(calls, 1);
}

// Runs back to back, a short one before a longer one: a worker still finishing with the
// short one must not take a block of the next as well, so each block runs once in its run.
TEST(ComputeTeam, BackToBackRunsRunEachOfTheirBlocksOnce) {
    ComputeTeam team(4);
    int wrongRuns = 0;
    std::atomic<int> outside{0};
    for (int run = 0; run < 20000; ++run) {
        const int blocks = run % 2 ? 3 + run % 29 : 1 + run % 3;
        std::vector<std::atomic<int>> hits(static_cast<std::size_t>(blocks));
        team.run(blocks, [&](int b) {
            if (b < 0 || b >= blocks) outside.fetch_add(1);
            else hits[static_cast<std::size_t>(b)].fetch_add(1);
        });
        bool once = true;
        for (const auto& h : hits) once = once && h.load() == 1;
        wrongRuns += once ? 0 : 1;
    }
    EXPECT_EQ(wrongRuns, 0);
    EXPECT_EQ(outside.load(), 0);
}
