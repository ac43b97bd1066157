#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxLayers.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace platform::ml;
using namespace platform::ml::testing;

namespace {

constexpr std::int64_t in = 96, out = 40;

// y = x W + b, one random linear layer over x [1, 3, in].
OnnxModelBuilder linearModel(bool quantised) {
    OnnxModelBuilder b;
    LayerWriter w(b, 5, quantised);
    b.input("x", TensorType::float32, {1, 3, in});
    b.node("Identity", {w.linear("x", in, out)}, {"y"});
    b.output("y", TensorType::float32, {1, 3, out});
    return b;
}

std::vector<float> run(const std::filesystem::path& folder, const std::vector<float>& x) {
    auto model = Model::load(folder);
    auto input = MultiArray::make({1, 3, in}, MultiArrayDataType::float32);
    std::copy(x.begin(), x.end(), input->dataAs<float>());
    const auto y = model->prediction(DictionaryFeatureProvider({{"x", FeatureValue(input)}}))
                       .featureValue("y")
                       ->multiArrayValue();
    return std::vector<float>(y->dataAs<float>(), y->dataAs<float>() + 3 * out);
}

std::vector<float> sampleInput() {
    RandomWeights r(11);
    return r.uniform(3 * in, 1.0f);
}

}  // namespace

TEST(OnnxLayers, ExternalDataFormKeepsTheWeightsBesideTheModelAndRunsTheSame) {
    TempFolder tmp;
    const auto x = sampleInput();
    const auto inlineFolder = linearModel(false).saveLargeModelFolder(tmp / "Inline.mlmodelc");
    EXPECT_FALSE(std::filesystem::exists(inlineFolder / "model.onnx.data"));  // small models stay in one file

    const auto external = linearModel(false).saveLargeModelFolder(tmp / "External.mlmodelc", "model", true);
    ASSERT_TRUE(std::filesystem::exists(external / "model.onnx.data"));
    EXPECT_GE(std::filesystem::file_size(external / "model.onnx.data"), std::uintmax_t{in * out * 4});
    EXPECT_LT(std::filesystem::file_size(external / "model.onnx"), std::uintmax_t{2048});

    const auto expected = run(inlineFolder, x);
    const auto got = run(external, x);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST(OnnxLayers, QuantisedLinearLayerStaysCloseToTheFloatLayerWithTheSameWeights) {
    TempFolder tmp;
    const auto x = sampleInput();
    const auto exact = run(linearModel(false).saveModelFolder(tmp / "Float.mlmodelc"), x);
    const auto quantised = run(linearModel(true).saveModelFolder(tmp / "Int8.mlmodelc"), x);
    double error = 0, energy = 0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        error += (quantised[i] - exact[i]) * (quantised[i] - exact[i]);
        energy += exact[i] * exact[i];
    }
    // 8-bit weights and activations: about 1% of the signal, far from a wrong scale or layout.
    EXPECT_LT(std::sqrt(error / energy), 0.03);
    EXPECT_GT(energy, 1.0);
}
