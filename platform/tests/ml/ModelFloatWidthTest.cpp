// A model's state comes back in the element type the model returns (16- or 32-bit float) and
// goes in again as its next input, whatever that input's type; a 32-bit backing takes a 16-bit
// output. Each role has its own stand-in: a recurrence h' = h + x whose state crosses the
// width change every step, so a value lost or left stale in the conversion shows in the sums.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace platform::ml;
using namespace platform::ml::testing;

namespace {

constexpr std::int64_t kToFloat32 = 1;
constexpr std::int64_t kToFloat16 = 10;

// h_out = h_in + x, with h_in and h_out of the given widths (x is 32-bit).
std::filesystem::path recurrence(const TempFolder& tmp, TensorType stateIn, TensorType stateOut, const std::string& name) {
    OnnxModelBuilder b;
    b.input("x", TensorType::float32, {1, 2}).input("h_in", stateIn, {1, 2});
    std::string h = "h_in";
    if (stateIn == TensorType::float16) {
        b.node("Cast", {"h_in"}, {"h32"}, {{"to", kToFloat32}});
        h = "h32";
    }
    if (stateOut == TensorType::float16) {
        b.node("Add", {h, "x"}, {"sum"}).node("Cast", {"sum"}, {"h_out"}, {{"to", kToFloat16}});
    } else {
        b.node("Add", {h, "x"}, {"h_out"});
    }
    return b.output("h_out", stateOut, {1, 2}).saveModelFolder(tmp / name);
}

DictionaryFeatureProvider step(const std::shared_ptr<MultiArray>& x, const std::shared_ptr<MultiArray>& h) {
    return DictionaryFeatureProvider({{"x", FeatureValue(x)}, {"h_in", FeatureValue(h)}});
}

// Values every width holds exactly: steps of a quarter.
std::shared_ptr<MultiArray> xOf(int t) { return MultiArray::fromFloats({1, 2}, std::vector<float>{0.25f * t, -0.5f * t}); }

// The state after steps 1..n from h = [1, 2]: [1 + 0.25 n(n+1)/2, 2 - 0.5 n(n+1)/2].
std::vector<float> expectedAfter(int n) {
    const float tri = static_cast<float>(n * (n + 1) / 2);
    return {1.0f + 0.25f * tri, 2.0f - 0.5f * tri};
}

struct Role {
    const char* label;
    TensorType stateIn;
    TensorType stateOut;
    MultiArrayDataType returned;  // the element type the model hands back
};

const std::vector<Role> kRoles{
    {"a 16-bit state output fed to a 32-bit input", TensorType::float32, TensorType::float16, MultiArrayDataType::float16},
    {"a 32-bit state output fed to a 16-bit input", TensorType::float16, TensorType::float32, MultiArrayDataType::float32},
};

}  // namespace

TEST(ModelFloatWidth, AStateReturnedInOneWidthFeedsTheNextInputOfTheOther) {
    TempFolder tmp;
    int index = 0;
    for (const Role& role : kRoles) {
        auto model = Model::load(recurrence(tmp, role.stateIn, role.stateOut, "Loop" + std::to_string(index++) + ".mlmodelc"));
        std::shared_ptr<MultiArray> h = MultiArray::fromFloats({1, 2}, std::vector<float>{1, 2});
        if (role.stateIn == TensorType::float16) h = MultiArray::fromValues({1, 2}, MultiArrayDataType::float16, std::vector<double>{1, 2});
        for (int t = 1; t <= 4; ++t) {
            h = model->prediction(step(xOf(t), h)).multiArray("h_out");
            ASSERT_EQ(h->dataType(), role.returned) << role.label;
            EXPECT_EQ(h->toFloats(), expectedAfter(t)) << role.label << ", step " << t;
        }
    }
}

TEST(ModelFloatWidth, AThirtyTwoBitStateArrayIsTheInputAndTheBackingOfEitherWidth) {
    // The decoders' pattern: one 32-bit state array given as the input and as the backing the
    // model writes its new state into.
    TempFolder tmp;
    int index = 0;
    for (const Role& role : kRoles) {
        auto model = Model::load(recurrence(tmp, role.stateIn, role.stateOut, "Backed" + std::to_string(index++) + ".mlmodelc"));
        auto h = MultiArray::makeAligned({1, 2}, MultiArrayDataType::float32);
        h->setValue(0, 1);
        h->setValue(1, 2);
        PredictionOptions options;
        options.outputBackings["h_out"] = h;
        for (int t = 1; t <= 4; ++t) {
            const auto out = model->prediction(step(xOf(t), h), options);
            EXPECT_EQ(out.multiArray("h_out"), h) << role.label;
            EXPECT_EQ(h->toFloats(), expectedAfter(t)) << role.label << ", step " << t;
        }
    }
}

TEST(ModelFloatWidth, OtherElementTypesAreStillRefused) {
    TempFolder tmp;
    auto model = Model::load(recurrence(tmp, TensorType::float32, TensorType::float16, "Refuse.mlmodelc"));
    const auto codeOf = [&](const std::function<void()>& f) {
        try {
            f();
        } catch (const ModelError& e) {
            return e.errorCase();
        }
        return ModelErrorCode::predictionFailed;
    };
    auto x = xOf(1);
    // A 64-bit float or an integer state is not converted.
    for (const auto type : {MultiArrayDataType::float64, MultiArrayDataType::int32}) {
        EXPECT_EQ(codeOf([&] { model->prediction(step(x, MultiArray::make({1, 2}, type))); }), ModelErrorCode::featureTypeMismatch)
            << toString(type);
    }
    // Nor is a 16-bit output narrowed into anything but a 32-bit backing.
    for (const auto type : {MultiArrayDataType::float64, MultiArrayDataType::int32}) {
        PredictionOptions options;
        options.outputBackings["h_out"] = MultiArray::make({1, 2}, type);
        EXPECT_EQ(codeOf([&] { model->prediction(step(x, MultiArray::make({1, 2}, MultiArrayDataType::float32)), options); }),
                  ModelErrorCode::featureTypeMismatch)
            << toString(type);
    }
}
