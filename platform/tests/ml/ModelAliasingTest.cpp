#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace platform::ml;
using namespace platform::ml::testing;

namespace {

constexpr std::int64_t width = 64;

// A state update that is not element-wise: h_out = h_in x W + x, with a W whose every
// output element reads every input element.
std::filesystem::path matrixStateModel(const TempFolder& tmp) {
    std::vector<float> w(static_cast<std::size_t>(width * width));
    for (std::int64_t i = 0; i < width; ++i)
        for (std::int64_t j = 0; j < width; ++j)
            w[static_cast<std::size_t>(i * width + j)] = static_cast<float>((i * 7 + j * 3) % 11 - 5) / 8.0f;
    return OnnxModelBuilder()
        .input("h_in", TensorType::float32, {1, width})
        .input("x", TensorType::float32, {1, width})
        .constant("W", {width, width}, w)
        .node("MatMul", {"h_in", "W"}, {"product"})
        .node("Add", {"product", "x"}, {"h_out"})
        .output("h_out", TensorType::float32, {1, width})
        .saveModelFolder(tmp / "MatrixState.mlmodelc");
}

std::vector<float> values(const MultiArray& a) {
    std::vector<float> v;
    for (std::int64_t j = 0; j < width; ++j) v.push_back(static_cast<float>(a.value({0, j})));
    return v;
}

void fill(MultiArray& a, float scale) {
    for (std::int64_t j = 0; j < width; ++j) a.setValue({0, j}, scale * static_cast<float>((j * 5) % 13) - 3.0f);
}

// A [1, width] view into `storage` starting `offset` floats in, `stride` floats apart.
std::shared_ptr<MultiArray> view(const std::shared_ptr<std::vector<float>>& storage, std::int64_t offset,
                                 std::int64_t stride = 1) {
    return std::make_shared<MultiArray>(storage->data() + offset, std::vector<std::int64_t>{1, width},
                                        MultiArrayDataType::float32, std::vector<std::int64_t>{width * stride, stride},
                                        [storage](void*) {});
}

// x + y as "sum", and the input x passed straight through as the output "x".
std::shared_ptr<Model> sumAndPassThrough(const std::filesystem::path& folder) {
    return Model::load(OnnxModelBuilder()
                           .input("x", TensorType::float32, {1, width})
                           .input("y", TensorType::float32, {1, width})
                           .node("Add", {"x", "y"}, {"sum"})
                           .output("sum", TensorType::float32, {1, width})
                           .output("x", TensorType::float32, {1, width})
                           .saveModelFolder(folder));
}

}  // namespace

TEST(ModelAliasing, AnInputThatSharesMemoryWithAnOutputBackingGivesTheSeparateBuffersResult) {
    TempFolder tmp;
    auto model = Model::load(matrixStateModel(tmp));

    struct Case {
        const char* name;
        // The state input and the backing for its output, both filled with the same start state.
        std::function<std::pair<std::shared_ptr<MultiArray>, std::shared_ptr<MultiArray>>()> arrange;
    };
    const Case cases[] = {
        {"one array as input and backing",
         [] {
             auto a = MultiArray::make({1, width}, MultiArrayDataType::float32);
             return std::make_pair(a, a);
         }},
        {"backing overlaps the input's tail",
         [] {
             auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(2 * width));
             return std::make_pair(view(storage, 0), view(storage, width / 2));
         }},
        {"backing overlaps the input's head",
         [] {
             auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(2 * width));
             return std::make_pair(view(storage, width / 2), view(storage, 0));
         }},
        {"strided input interleaved with the backing",
         [] {
             auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(2 * width));
             return std::make_pair(view(storage, 1, 2), view(storage, 0));
         }},
        {"backing starts at the input's last element",
         [] {
             auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(2 * width));
             return std::make_pair(view(storage, 0), view(storage, width - 1));
         }},
        {"buffers side by side",
         [] {
             auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(2 * width));
             return std::make_pair(view(storage, 0), view(storage, width));
         }},
    };

    auto x = MultiArray::make({1, width}, MultiArrayDataType::float32);
    fill(*x, -0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [state, backing] = c.arrange();
        fill(*state, 0.5f);

        // The reference: the same state in a buffer of its own, the output in another.
        auto separate = MultiArray::make({1, width}, MultiArrayDataType::float32);
        fill(*separate, 0.5f);
        const auto expectedOut =
            model->prediction(DictionaryFeatureProvider({{"h_in", FeatureValue(separate)}, {"x", FeatureValue(x)}}));
        const auto expected = values(*expectedOut.featureValue("h_out")->multiArrayValue());

        PredictionOptions options;
        options.outputBackings.emplace("h_out", backing);
        const auto out = model->prediction(
            DictionaryFeatureProvider({{"h_in", FeatureValue(state)}, {"x", FeatureValue(x)}}), options);
        EXPECT_EQ(out.featureValue("h_out")->multiArrayValue(), backing);
        EXPECT_EQ(values(*backing), expected);
    }
}

TEST(ModelAliasing, AStateCarriedInOneArrayAcrossStepsMatchesFreshBuffers) {
    // The prediction network's pattern: the state array is both the input and the backing
    // of its output, step after step.
    TempFolder tmp;
    auto model = Model::load(matrixStateModel(tmp));
    auto x = MultiArray::make({1, width}, MultiArrayDataType::float32);
    fill(*x, 0.1f);
    auto inPlace = MultiArray::make({1, width}, MultiArrayDataType::float32);
    fill(*inPlace, 0.02f);
    auto fresh = MultiArray::make({1, width}, MultiArrayDataType::float32);
    fill(*fresh, 0.02f);
    PredictionOptions options;
    options.outputBackings.emplace("h_out", inPlace);
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        model->prediction(DictionaryFeatureProvider({{"h_in", FeatureValue(inPlace)}, {"x", FeatureValue(x)}}),
                          options);
        const auto out =
            model->prediction(DictionaryFeatureProvider({{"h_in", FeatureValue(fresh)}, {"x", FeatureValue(x)}}));
        auto next = MultiArray::make({1, width}, MultiArrayDataType::float32);
        out.featureValue("h_out")->multiArrayValue()->copyTo(*next);
        fresh = next;
        ASSERT_EQ(values(*inPlace), values(*fresh));
    }
}

TEST(ModelAliasing, ABackingOverTheSecondRowOfAnElementWiseStateIsNotReadBack) {
    // h_out = h_in + x element by element, the state two rows deep: with the backing laid over
    // the state's second row, writing the output's first row would overwrite what is still to
    // be read.
    TempFolder tmp;
    constexpr std::int64_t half = width / 2;
    auto model = Model::load(OnnxModelBuilder()
                                 .input("h_in", TensorType::float32, {2, half})
                                 .input("x", TensorType::float32, {2, half})
                                 .node("Add", {"h_in", "x"}, {"h_out"})
                                 .output("h_out", TensorType::float32, {2, half})
                                 .saveModelFolder(tmp / "AddState.mlmodelc"));
    auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(3 * half));
    for (std::size_t i = 0; i < storage->size(); ++i) (*storage)[i] = static_cast<float>(i);
    auto rows = [&](std::int64_t offset) {
        return std::make_shared<MultiArray>(storage->data() + offset, std::vector<std::int64_t>{2, half},
                                            MultiArrayDataType::float32, std::vector<std::int64_t>{half, 1},
                                            [storage](void*) {});
    };
    auto state = rows(0);
    auto backing = rows(half);
    auto x = MultiArray::make({2, half}, MultiArrayDataType::float32);
    for (std::int64_t i = 0; i < 2 * half; ++i) x->setValue({i / half, i % half}, 1000.0);
    PredictionOptions options;
    options.outputBackings.emplace("h_out", backing);
    model->prediction(DictionaryFeatureProvider({{"h_in", FeatureValue(state)}, {"x", FeatureValue(x)}}), options);
    for (std::int64_t i = 0; i < 2 * half; ++i)
        EXPECT_EQ(backing->value({i / half, i % half}), 1000.0 + static_cast<double>(i)) << i;
}

TEST(ModelAliasing, AnOutputThatIsTheGraphsOwnInputIsTheCallersValueCopied) {
    // A graph may pass an input straight through as an output; the engine then hands back the
    // input's own memory. The result must hold the values as they were fed, whoever owned them:
    // the caller's array (changed after the call), or a dense copy made for the call of a
    // strided one (scratch that ends with the call).
    TempFolder tmp;
    auto model = sumAndPassThrough(tmp / "PassThrough.mlmodelc");
    auto y = MultiArray::make({1, width}, MultiArrayDataType::float32);
    fill(*y, 0.75f);
    for (const std::int64_t stride : {1, 2}) {
        SCOPED_TRACE(stride);
        auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(2 * width));
        auto x = view(storage, 0, stride);
        fill(*x, 0.5f);
        const std::vector<float> fed = values(*x);
        const auto out = model->prediction(DictionaryFeatureProvider({{"x", FeatureValue(x)}, {"y", FeatureValue(y)}}));
        fill(*x, -2.0f);
        // Whatever the run left behind in freed scratch is overwritten by the next run.
        auto other = view(std::make_shared<std::vector<float>>(static_cast<std::size_t>(2 * width)), 0, stride);
        fill(*other, 9.0f);
        model->prediction(DictionaryFeatureProvider({{"x", FeatureValue(other)}, {"y", FeatureValue(y)}}));
        const auto passed = out.featureValue("x")->multiArrayValue();
        ASSERT_NE(passed, nullptr);
        EXPECT_EQ(values(*passed), fed);
        EXPECT_EQ(values(*out.featureValue("sum")->multiArrayValue())[1], fed[1] + values(*y)[1]);
    }
}

TEST(ModelAliasing, OutputsAreHandedOutWithoutACopyUnlessTheyPassAnInputThrough) {
    // An output the engine computes is handed out in the engine's own buffer: the array holds no
    // storage of its own. Only an output that is one of the inputs is copied (as above), so the
    // result owns exactly its elements.
    TempFolder tmp;
    auto model = sumAndPassThrough(tmp / "Handout.mlmodelc");
    auto x = MultiArray::make({1, width}, MultiArrayDataType::float32);
    auto y = MultiArray::make({1, width}, MultiArrayDataType::float32);
    fill(*x, 0.5f);
    fill(*y, 0.75f);
    const auto out = model->prediction(DictionaryFeatureProvider({{"x", FeatureValue(x)}, {"y", FeatureValue(y)}}));
    const auto sum = out.multiArray("sum");
    const auto passed = out.multiArray("x");
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(sum->allocatedBytes(), 0u) << "the engine's buffer, borrowed";
    EXPECT_EQ(passed->allocatedBytes(), static_cast<std::size_t>(width) * sizeof(float)) << "a copy of the input";
    EXPECT_NE(passed->data(), x->data());
    EXPECT_EQ(values(*passed), values(*x));
    for (std::int64_t j = 0; j < width; ++j) EXPECT_EQ(sum->value({0, j}), x->value({0, j}) + y->value({0, j})) << j;
}

TEST(ModelAliasing, AShortInputPassedThroughIsCopiedAsWell) {
    // The same pass-through with inputs of fewer bytes than a row of the engine's vectors (three
    // elements, one): each of them the caller's, still copied before the call returns.
    TempFolder tmp;
    auto model = Model::load(OnnxModelBuilder()
                                 .input("x", TensorType::float32, {-1})
                                 .node("Neg", {"x"}, {"negated"})
                                 .output("negated", TensorType::float32, {-1})
                                 .output("x", TensorType::float32, {-1})
                                 .saveModelFolder(tmp / "ShortPassThrough.mlmodelc"));
    for (const std::vector<float>& fed : {std::vector<float>{1.5f, -2.0f, 4.0f}, std::vector<float>{3.25f}}) {
        SCOPED_TRACE(fed.size());
        const auto n = static_cast<std::int64_t>(fed.size());
        auto x = MultiArray::fromFloats({n}, fed);
        const auto out = model->prediction(DictionaryFeatureProvider({{"x", FeatureValue(x)}}));
        x->fill(-9.0);
        const auto passed = out.multiArray("x");
        ASSERT_NE(passed, nullptr);
        EXPECT_NE(passed->data(), x->data());
        EXPECT_EQ(passed->allocatedBytes(), fed.size() * sizeof(float));
        EXPECT_EQ(passed->toFloats(), fed);
        std::vector<float> negated;
        for (float v : fed) negated.push_back(-v);
        EXPECT_EQ(out.multiArray("negated")->toFloats(), negated);
    }
}
