#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "ModelErrorText.hpp"

using namespace platform::ml;
using namespace platform::ml::testing;

namespace {

// y = x * 2 + b, with x of shape [1, -1] (float32); an int64 count output n = Shape(x).
std::filesystem::path scaleModel(const TempFolder& tmp, const std::string& name = "Scale.mlmodelc") {
    return OnnxModelBuilder()
        .input("x", TensorType::float32, {1, -1})
        .input("b", TensorType::float32, {1})
        .constant("two", {1}, {2.0f})
        .node("Mul", {"x", "two"}, {"x2"})
        .node("Add", {"x2", "b"}, {"y"})
        .node("Shape", {"x"}, {"n"})
        .output("y", TensorType::float32, {1, -1})
        .output("n", TensorType::int64, {2})
        .metadata("version", "7")
        .saveModelFolder(tmp / name);
}

// A fixed-shape [2, 3] identity-plus-one model, for direct output binding.
std::filesystem::path fixedModel(const TempFolder& tmp) {
    return OnnxModelBuilder()
        .input("x", TensorType::float32, {2, 3})
        .constant("one", {1}, {1.0f})
        .node("Add", {"x", "one"}, {"y"})
        .output("y", TensorType::float32, {2, 3})
        .saveModelFolder(tmp / "Fixed.mlmodelc");
}

DictionaryFeatureProvider inputs(std::map<std::string, FeatureValue> values) {
    return DictionaryFeatureProvider(std::move(values));
}

}  // namespace

TEST(Model, DescribesInputsOutputsMetadataAndKeepsComputeUnits) {
    TempFolder tmp;
    ModelConfiguration config;
    config.computeUnits = ComputeUnits::cpuAndNeuralEngine;
    auto model = Model::load(scaleModel(tmp), config);
    EXPECT_EQ(model->name(), "Scale.mlmodelc");
    EXPECT_EQ(model->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(toString(model->configuration().computeUnits), "cpuAndNeuralEngine");
    const auto& d = model->description();
    EXPECT_EQ(d.inputNames(), (std::vector<std::string>{"x", "b"}));
    EXPECT_EQ(d.outputNames(), (std::vector<std::string>{"y", "n"}));
    EXPECT_EQ(d.input("x")->shape, (std::vector<std::int64_t>{1, -1}));
    EXPECT_EQ(d.input("x")->dataType, MultiArrayDataType::float32);
    EXPECT_EQ(d.output("n")->dataType, MultiArrayDataType::int32);  // 64-bit integers travel as int32
    EXPECT_EQ(d.input("nope"), nullptr);
    EXPECT_EQ(d.metadata.at("version"), "7");
    EXPECT_EQ(d.metadata.at("producer"), "ml_test_support");
    EXPECT_TRUE(d.functionNames.empty());
    EXPECT_TRUE(d.states.empty());
}

TEST(Model, PredictsFromStridedInputsAndConvertsIntegers) {
    TempFolder tmp;
    auto model = Model::load(scaleModel(tmp));
    // x = [1, 2, 3] read backwards from storage [3, 2, 1]
    std::vector<float> storage{3, 2, 1};
    auto x = std::make_shared<MultiArray>(storage.data() + 2, std::vector<std::int64_t>{1, 3}, MultiArrayDataType::float32,
                                          std::vector<std::int64_t>{3, -1});
    auto out = model->prediction(inputs({{"x", x}, {"b", MultiArray::fromFloats({1}, std::vector<float>{0.5f})}}));
    EXPECT_EQ(out.multiArray("y")->toFloats(), (std::vector<float>{2.5f, 4.5f, 6.5f}));
    auto n = out.multiArray("n");
    EXPECT_EQ(n->dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(n->toFloats(), (std::vector<float>{1, 3}));
}

TEST(Model, WritesOutputBackingsInPlaceInTheirOwnStrides) {
    TempFolder tmp;
    auto model = Model::load(fixedModel(tmp));
    auto x = MultiArray::fromFloats({2, 3}, std::vector<float>{0, 1, 2, 3, 4, 5});

    // dense backing: bound directly
    auto dense = MultiArray::makeAligned({2, 3}, MultiArrayDataType::float32);
    PredictionOptions options;
    options.outputBackings["y"] = dense;
    auto out = model->prediction(inputs({{"x", x}}), options);
    EXPECT_EQ(out.multiArray("y"), dense);
    EXPECT_EQ(dense->toFloats(), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    // padded backing: rows of 16, the padding untouched
    std::vector<float> storage(32, -7.0f);
    auto padded = std::make_shared<MultiArray>(storage.data(), std::vector<std::int64_t>{2, 3}, MultiArrayDataType::float32,
                                               std::vector<std::int64_t>{16, 1});
    options.outputBackings["y"] = padded;
    out = model->prediction(inputs({{"x", x}}), options);
    EXPECT_EQ(out.multiArray("y"), padded);
    EXPECT_EQ(padded->toFloats(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(storage[3], -7.0f);
    EXPECT_EQ(storage[16], 4.0f);

    // a backing of another element type or shape is refused before anything is written
    ModelErrorCode code{};
    options.outputBackings["y"] = MultiArray::make({2, 3}, MultiArrayDataType::float16);
    EXPECT_NE(modelErrorOf([&] { model->prediction(inputs({{"x", x}}), options); }, &code).find("'y'"), std::string::npos);
    EXPECT_EQ(code, ModelErrorCode::featureTypeMismatch);
    options.outputBackings["y"] = MultiArray::make({3, 2}, MultiArrayDataType::float32);
    EXPECT_NE(modelErrorOf([&] { model->prediction(inputs({{"x", x}}), options); }, &code).find("[3, 2]"), std::string::npos);
    EXPECT_EQ(code, ModelErrorCode::featureShapeMismatch);
}

TEST(Model, BadInputsGiveErrorsNamingTheModelAndTheInput) {
    TempFolder tmp;
    auto model = Model::load(scaleModel(tmp));
    auto b = MultiArray::fromFloats({1}, std::vector<float>{0});
    struct Case {
        const char* label;
        std::map<std::string, FeatureValue> values;
        ModelErrorCode code;
        std::string mentions;
    };
    const std::vector<Case> cases{
        {"missing input", {{"b", b}}, ModelErrorCode::featureMissing, "input 'x' is missing"},
        {"wrong name", {{"X", MultiArray::make({1, 3}, MultiArrayDataType::float32)}, {"b", b}}, ModelErrorCode::featureMissing, "'x'"},
        {"wrong element type", {{"x", MultiArray::make({1, 3}, MultiArrayDataType::int32)}, {"b", b}}, ModelErrorCode::featureTypeMismatch, "int32"},
        {"wrong kind", {{"x", FeatureValue::fromString("hello")}, {"b", b}}, ModelErrorCode::featureTypeMismatch, "string"},
        {"wrong rank", {{"x", MultiArray::make({1, 3, 1}, MultiArrayDataType::float32)}, {"b", b}}, ModelErrorCode::featureShapeMismatch, "rank 2"},
        {"wrong fixed dimension", {{"x", MultiArray::make({2, 3}, MultiArrayDataType::float32)}, {"b", b}}, ModelErrorCode::featureShapeMismatch, "[2, 3]"},
    };
    for (const auto& c : cases) {
        ModelErrorCode code{};
        const std::string what = modelErrorOf([&] { model->prediction(inputs(c.values)); }, &code);
        EXPECT_EQ(code, c.code) << c.label;
        EXPECT_NE(what.find("Model 'Scale.mlmodelc'"), std::string::npos) << c.label << ": " << what;
        EXPECT_NE(what.find(c.mentions), std::string::npos) << c.label << ": " << what;
    }
    // the engine's own refusal (broadcast mismatch) is an error too, not a crash
    auto wide = OnnxModelBuilder()
                    .input("a", TensorType::float32, {-1})
                    .input("c", TensorType::float32, {-1})
                    .node("Add", {"a", "c"}, {"s"})
                    .output("s", TensorType::float32, {-1})
                    .saveModelFolder(tmp / "Add.mlmodelc");
    ModelErrorCode code{};
    auto add = Model::load(wide);
    modelErrorOf([&] {
        add->prediction(inputs({{"a", MultiArray::make({3}, MultiArrayDataType::float32)},
                                {"c", MultiArray::make({4}, MultiArrayDataType::float32)}}));
    }, &code);
    EXPECT_EQ(code, ModelErrorCode::predictionFailed);
}

TEST(Model, LoadFailuresAreClear) {
    TempFolder tmp;
    ModelErrorCode code{};
    std::string what = modelErrorOf([&] { Model::load(tmp / "Missing.mlmodelc"); }, &code);
    EXPECT_EQ(code, ModelErrorCode::modelNotFound);
    EXPECT_NE(what.find("Missing.mlmodelc"), std::string::npos);

    std::filesystem::create_directories(tmp / "Empty.mlmodelc");
    modelErrorOf([&] { Model::load(tmp / "Empty.mlmodelc"); }, &code);
    EXPECT_EQ(code, ModelErrorCode::modelNotFound);

    std::filesystem::create_directories(tmp / "Corrupt.mlmodelc");
    std::ofstream(tmp / "Corrupt.mlmodelc" / "model.onnx") << "this is not a model";
    what = modelErrorOf([&] { Model::load(tmp / "Corrupt.mlmodelc"); }, &code);
    EXPECT_EQ(code, ModelErrorCode::invalidModel);
    EXPECT_NE(what.find("Model 'Corrupt.mlmodelc'"), std::string::npos) << what;

    // a truncated real model
    const std::string good = OnnxModelBuilder().input("x", TensorType::float32, {1}).node("Identity", {"x"}, {"y"})
                                 .output("y", TensorType::float32, {1}).bytes();
    std::filesystem::create_directories(tmp / "Cut.mlmodelc");
    std::ofstream(tmp / "Cut.mlmodelc" / "model.onnx", std::ios::binary) << good.substr(0, good.size() / 2);
    modelErrorOf([&] { Model::load(tmp / "Cut.mlmodelc"); }, &code);
    EXPECT_EQ(code, ModelErrorCode::invalidModel);

    // a state.json that names a tensor the model lacks
    auto folder = fixedModel(tmp);
    writeStateJson(folder, {{"h", "h_in", "h_out"}});
    what = modelErrorOf([&] { Model::load(folder); }, &code);
    EXPECT_EQ(code, ModelErrorCode::invalidModel);
    EXPECT_NE(what.find("h_in"), std::string::npos);
}

// Every state must name an input and an output the model has; the first name it lacks is the one
// reported, whichever side it is on and wherever the entry stands in the list. A model with no
// inputs at all (a generator of constants) has nothing a state could be read from.
TEST(Model, StatesNamingTensorsTheModelLacksAreRefusedByName) {
    TempFolder tmp;
    const auto fixed = fixedModel(tmp);  // input "x", output "y"
    const auto generator = OnnxModelBuilder()
                               .constant("c", {1, 2}, {3.0f, 4.0f})
                               .node("Identity", {"c"}, {"y"})
                               .output("y", TensorType::float32, {1, 2})
                               .saveModelFolder(tmp / "Generator.mlmodelc");
    ASSERT_TRUE(Model::load(generator)->description().inputs.empty());
    struct Case {
        std::filesystem::path folder;
        std::vector<StateEntry> states;
        std::string named;
    };
    const std::vector<Case> cases{
        {fixed, {{"h", "h_in", "y"}}, "input 'h_in'"},
        {fixed, {{"h", "x", "h_out"}}, "output 'h_out'"},
        {fixed, {{"h", "x", "y"}, {"g", "g_in", "y"}}, "input 'g_in'"},
        {generator, {{"h", "h_in", "y"}}, "input 'h_in'"},
        {generator, {{"h", "y", "y"}}, "input 'y'"},
    };
    for (const auto& c : cases) {
        writeStateJson(c.folder, c.states);
        ModelErrorCode code{};
        const std::string what = modelErrorOf([&] { Model::load(c.folder); }, &code);
        EXPECT_EQ(code, ModelErrorCode::invalidModel) << c.folder << " " << c.named;
        EXPECT_NE(what.find(c.named + ", which the model lacks"), std::string::npos) << what;
    }
}

namespace {
// Running sum: total = x + acc; acc carried as state "acc".
std::filesystem::path accumulator(const TempFolder& tmp) {
    auto folder = OnnxModelBuilder()
                      .input("x", TensorType::float32, {1, 4})
                      .input("acc_in", TensorType::float32, {1, 4})
                      .node("Add", {"x", "acc_in"}, {"total"})
                      .node("Identity", {"total"}, {"acc_out"})
                      .output("total", TensorType::float32, {1, 4})
                      .output("acc_out", TensorType::float32, {1, 4})
                      .saveModelFolder(tmp / "Sum.mlmodelc");
    writeStateJson(folder, {{"acc", "acc_in", "acc_out"}});
    return folder;
}
}  // namespace

// A state.json entry may fix a state's shape where its input leaves a dimension open. The shape
// must be fully known and fit the input; a dimension of 0 (a cache that starts empty) is known.
TEST(Model, DeclaredStateShapesMustBeKnownAndFitTheInput) {
    TempFolder tmp;
    const auto folder = OnnxModelBuilder()
                            .input("x", TensorType::float32, {1, 2})
                            .input("c_in", TensorType::float32, {1, -1})
                            .constant("one", {1}, {1.0f})
                            .node("Add", {"x", "one"}, {"y"})
                            .node("Add", {"c_in", "one"}, {"c_out"})
                            .output("y", TensorType::float32, {1, 2})
                            .output("c_out", TensorType::float32, {1, -1})
                            .saveModelFolder(tmp / "Counter.mlmodelc");
    const auto declare = [&](const std::string& shape) {
        std::ofstream(folder / "state.json", std::ios::trunc)
            << R"({"states": [{"name": "c", "input": "c_in", "output": "c_out", "shape": )" << shape << "}]}";
    };
    const auto x = MultiArray::fromFloats({1, 2}, std::vector<float>{1, 2});
    struct Accepted {
        std::string json;
        std::vector<std::int64_t> shape;
        std::vector<float> afterTwo;
    };
    for (const Accepted& c : {Accepted{"[1, 3]", {1, 3}, {2, 2, 2}}, Accepted{"[1, 0]", {1, 0}, {}}}) {
        declare(c.json);
        auto model = Model::load(folder);
        ASSERT_EQ(model->description().states.size(), 1u) << c.json;
        EXPECT_EQ(model->description().states[0].shape, c.shape) << c.json;
        auto state = model->makeState();
        model->prediction(inputs({{"x", x}}), *state);
        const auto out = model->prediction(inputs({{"x", x}}), *state);
        EXPECT_EQ(out.multiArray("y")->toFloats(), (std::vector<float>{2, 3})) << c.json;
        state->withMultiArray("c", [&](MultiArray& a) {
            EXPECT_EQ(a.shape(), c.shape);
            EXPECT_EQ(a.toFloats(), c.afterTwo) << c.json;
        });
    }
    struct Refused {
        std::string json;
        std::string what;
    };
    for (const Refused& c : {Refused{"[2, 3]", "state 'c' shape [2, 3] does not fit input shape [1, -1]"},
                             Refused{"[1, -1]", "state 'c' shape [1, -1] does not fit input shape [1, -1]"},
                             Refused{"[3]", "state 'c' shape [3] does not fit input shape [1, -1]"},
                             Refused{R"("wide")", "state 'c' has an unreadable shape"}}) {
        declare(c.json);
        ModelErrorCode code{};
        const std::string what = modelErrorOf([&] { Model::load(folder); }, &code);
        EXPECT_EQ(code, ModelErrorCode::invalidModel) << c.json;
        EXPECT_NE(what.find(c.what), std::string::npos) << what;
    }
}

TEST(Model, StateCarriesTensorsBetweenPredictions) {
    TempFolder tmp;
    auto model = Model::load(accumulator(tmp));
    const auto& d = model->description();
    ASSERT_EQ(d.states.size(), 1u);
    EXPECT_EQ(d.states[0].name, "acc");
    EXPECT_EQ(d.inputNames(), (std::vector<std::string>{"x"}));  // state tensors are not plain features
    EXPECT_EQ(d.outputNames(), (std::vector<std::string>{"total"}));

    auto x = MultiArray::fromFloats({1, 4}, std::vector<float>{1, 2, 3, 4});
    auto state = model->makeState();
    auto other = model->makeState();
    model->prediction(inputs({{"x", x}}), *state);
    auto out = model->prediction(inputs({{"x", x}}), *state);
    EXPECT_EQ(out.multiArray("total")->toFloats(), (std::vector<float>{2, 4, 6, 8}));
    state->withMultiArray("acc", [](MultiArray& acc) { EXPECT_EQ(acc.toFloats(), (std::vector<float>{2, 4, 6, 8})); });
    out = model->prediction(inputs({{"x", x}}), *other);  // independent
    EXPECT_EQ(out.multiArray("total")->toFloats(), (std::vector<float>{1, 2, 3, 4}));
    state->reset();
    out = model->prediction(inputs({{"x", x}}), *state);
    EXPECT_EQ(out.multiArray("total")->toFloats(), (std::vector<float>{1, 2, 3, 4}));

    ModelErrorCode code{};
    modelErrorOf([&] { model->prediction(inputs({{"x", x}})); }, &code);
    EXPECT_EQ(code, ModelErrorCode::stateMissing);
    auto stranger = Model::load(accumulator(tmp))->makeState();
    modelErrorOf([&] { model->prediction(inputs({{"x", x}}), *stranger); }, &code);
    EXPECT_EQ(code, ModelErrorCode::stateMissing);
    modelErrorOf([&] { state->withMultiArray("nope", [](MultiArray&) {}); }, &code);
    EXPECT_EQ(code, ModelErrorCode::stateMissing);
}

TEST(Model, MultifunctionModelsLoadTheNamedFunction) {
    TempFolder tmp;
    const auto folder = tmp / "Multi.mlmodelc";
    for (auto [fn, op] : {std::pair{"negate", "Neg"}, std::pair{"absolute", "Abs"}}) {
        OnnxModelBuilder().input("x", TensorType::float32, {2}).node(op, {"x"}, {"y"}).output("y", TensorType::float32, {2})
            .saveModelFolder(folder, fn);
    }
    auto x = MultiArray::fromFloats({2}, std::vector<float>{-1, 2});
    ModelConfiguration config;
    config.functionName = "negate";
    auto negate = Model::load(folder, config);
    EXPECT_EQ(negate->functionName(), "negate");
    EXPECT_EQ(negate->description().functionNames, (std::vector<std::string>{"absolute", "negate"}));
    EXPECT_EQ(negate->prediction(inputs({{"x", x}})).multiArray("y")->toFloats(), (std::vector<float>{1, -2}));
    auto byDefault = Model::load(folder);
    EXPECT_EQ(byDefault->functionName(), byDefault->description().defaultFunctionName);
    EXPECT_EQ(byDefault->prediction(inputs({{"x", x}})).multiArray("y")->toFloats(), (std::vector<float>{1, 2}));

    config.functionName = "square";
    ModelErrorCode code{};
    const std::string what = modelErrorOf([&] { Model::load(folder, config); }, &code);
    EXPECT_EQ(code, ModelErrorCode::functionNotFound);
    EXPECT_NE(what.find("square"), std::string::npos);
}

// Also with threads that spin while predicting, and stop when the last prediction returns.
// Unless spinning is asked for, idle threads block.
TEST(Model, ConcurrentPredictionsOnOneModelStayCorrect) {
    {
        TempFolder tmp;
        EXPECT_FALSE(Model::load(scaleModel(tmp))->configuration().spinWhilePredicting);
    }
    for (const bool spin : {false, true}) {
        SCOPED_TRACE(spin ? "spinning while predicting" : "blocking");
        TempFolder tmp;
        ModelConfiguration config;
        config.threadCount = spin ? 3 : 0;
        config.spinWhilePredicting = spin;
        auto model = Model::load(scaleModel(tmp), config);
        EXPECT_EQ(model->configuration().spinWhilePredicting, spin);
        constexpr int threads = 6, rounds = 40;
        std::vector<int> wrong(threads, 0);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                for (int r = 0; r < rounds; ++r) {
                    const auto len = static_cast<std::int64_t>(1 + (t + r) % 7);
                    auto x = MultiArray::make({1, len}, MultiArrayDataType::float32);
                    x->fill(t);
                    PredictionOptions options;
                    auto y = MultiArray::make({1, len}, MultiArrayDataType::float32);
                    options.outputBackings["y"] = y;
                    model->prediction(inputs({{"x", x}, {"b", MultiArray::fromFloats({1}, std::vector<float>{float(r)})}}), options);
                    for (float v : y->toFloats()) wrong[t] += v != float(2 * t + r);
                }
            });
        }
        for (auto& th : pool) th.join();
        for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    }
}

TEST(Model, EmptyAndScalarInputsAreHandled) {
    TempFolder tmp;
    auto model = Model::load(OnnxModelBuilder()
                                 .input("x", TensorType::float32, {-1})
                                 .input("k", TensorType::int64, {})
                                 .node("Cast", {"k"}, {"kf"}, {{"to", std::int64_t{1}}})
                                 .node("Mul", {"x", "kf"}, {"y"})
                                 .output("y", TensorType::float32, {-1})
                                 .saveModelFolder(tmp / "Scalar.mlmodelc"));
    EXPECT_TRUE(model->description().input("k")->shape.empty());
    auto x = MultiArray::fromFloats({3}, std::vector<float>{1, 2, 3});
    // a 64-bit integer feature, or a one-element int32 array, feeds a scalar input
    auto out = model->prediction(inputs({{"x", x}, {"k", FeatureValue::fromInt64(3)}}));
    EXPECT_EQ(out.multiArray("y")->toFloats(), (std::vector<float>{3, 6, 9}));
    out = model->prediction(inputs({{"x", x}, {"k", MultiArray::fromValues({1}, MultiArrayDataType::int32, std::vector<double>{2})}}));
    EXPECT_EQ(out.multiArray("y")->toFloats(), (std::vector<float>{2, 4, 6}));
    ModelErrorCode code{};
    modelErrorOf([&] { model->prediction(inputs({{"x", x}, {"k", MultiArray::make({2}, MultiArrayDataType::int32)}})); }, &code);
    EXPECT_EQ(code, ModelErrorCode::featureShapeMismatch);
    // an empty array over no storage is still a valid input
    auto empty = std::make_shared<MultiArray>(nullptr, std::vector<std::int64_t>{0}, MultiArrayDataType::float32, std::vector<std::int64_t>{1});
    out = model->prediction(inputs({{"x", empty}, {"k", FeatureValue::fromInt64(1)}}));
    EXPECT_EQ(out.multiArray("y")->count(), 0);
}

TEST(Model, EveryArrayElementTypeCrossesTheEdge) {
    TempFolder tmp;
    struct Case { TensorType tensor; MultiArrayDataType array; };
    for (const Case& c : {Case{TensorType::float16, MultiArrayDataType::float16}, Case{TensorType::float32, MultiArrayDataType::float32},
                          Case{TensorType::float64, MultiArrayDataType::float64}, Case{TensorType::int32, MultiArrayDataType::int32},
                          Case{TensorType::int64, MultiArrayDataType::int32}}) {
        const std::string name = "Neg" + toString(c.array) + std::to_string(static_cast<int>(c.tensor)) + ".mlmodelc";
        auto model = Model::load(OnnxModelBuilder()
                                     .input("x", c.tensor, {2, 2})
                                     .node("Neg", {"x"}, {"y"})
                                     .output("y", c.tensor, {2, 2})
                                     .saveModelFolder(tmp / name));
        EXPECT_EQ(model->description().input("x")->dataType, c.array) << name;
        // padded input rows, padded backing rows
        std::vector<std::byte> in(64 * 8), outStorage(64 * 8);
        auto x = std::make_shared<MultiArray>(in.data(), std::vector<std::int64_t>{2, 2}, c.array, std::vector<std::int64_t>{3, 1});
        for (int i = 0; i < 4; ++i) x->setValue(i, i + 1);
        auto y = std::make_shared<MultiArray>(outStorage.data(), std::vector<std::int64_t>{2, 2}, c.array, std::vector<std::int64_t>{5, 1});
        PredictionOptions options;
        options.outputBackings["y"] = y;
        model->prediction(inputs({{"x", x}}), options);
        EXPECT_EQ(y->toFloats(), (std::vector<float>{-1, -2, -3, -4})) << name;
        auto plain = model->prediction(inputs({{"x", x}})).multiArray("y");
        EXPECT_EQ(plain->dataType(), c.array);
        EXPECT_EQ(plain->toFloats(), (std::vector<float>{-1, -2, -3, -4})) << name;
    }
}

// Layouts whose unit axes, padding or negative steps the edge must walk element for element;
// each value is read straight from its storage by its own index arithmetic.
TEST(Model, StridedLayoutsReachTheEngineAndTheBackingsElementForElement) {
    TempFolder tmp;
    auto model = Model::load(OnnxModelBuilder()
                                 .input("x", TensorType::float32, {-1, -1, -1})
                                 .constant("one", {1}, {1.0f})
                                 .node("Add", {"x", "one"}, {"y"})
                                 .output("y", TensorType::float32, {-1, -1, -1})
                                 .saveModelFolder(tmp / "Rank3.mlmodelc"));
    struct Case {
        const char* layout;
        std::vector<std::int64_t> shape, strides;
        std::int64_t origin;  // storage index of element [0, 0, 0]
    };
    const std::vector<Case> cases{
        {"an aligned step, one element per 64 bytes", {1, 5, 1}, {80, 16, 1}, 0},
        {"a unit axis with a stride of its own between dense rows", {2, 1, 3}, {3, 100, 1}, 0},
        {"dense rows of two pairs, padded at the end", {2, 2, 2}, {6, 2, 1}, 0},
        {"columns: the last axis steps furthest", {2, 3, 2}, {1, 2, 6}, 0},
        {"the outer axis read backwards", {3, 1, 2}, {-4, 2, 1}, 8},
        {"a unit axis between two axes that would merge around it", {2, 1, 4}, {4, 9, 1}, 0},
        {"every other element, one run of twelve", {2, 2, 3}, {12, 6, 2}, 0},
    };
    for (const Case& c : cases) {
        std::int64_t reach = 1;
        for (std::size_t k = 0; k < 3; ++k) reach += (c.shape[k] - 1) * std::abs(c.strides[k]);
        std::vector<float> storage(static_cast<std::size_t>(reach + c.origin + 1), -1.0f);
        std::vector<float> expected;
        auto at = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
            return static_cast<std::size_t>(c.origin + i * c.strides[0] + j * c.strides[1] + k * c.strides[2]);
        };
        float next = 1;
        for (std::int64_t i = 0; i < c.shape[0]; ++i)
            for (std::int64_t j = 0; j < c.shape[1]; ++j)
                for (std::int64_t k = 0; k < c.shape[2]; ++k) {
                    storage[at(i, j, k)] = next;
                    expected.push_back(next + 1);
                    next += 1;
                }
        auto x = std::make_shared<MultiArray>(storage.data() + c.origin, c.shape, MultiArrayDataType::float32, c.strides);
        auto out = model->prediction(inputs({{"x", x}}));
        EXPECT_EQ(out.multiArray("y")->toFloats(), expected) << c.layout;

        // the same layout as an output backing receives every element where its strides put it
        std::vector<float> target(storage.size(), -5.0f);
        PredictionOptions options;
        options.outputBackings["y"] =
            std::make_shared<MultiArray>(target.data() + c.origin, c.shape, MultiArrayDataType::float32, c.strides);
        (void)model->prediction(inputs({{"x", x}}), options);
        std::vector<float> written;
        std::size_t untouched = 0;
        for (std::int64_t i = 0; i < c.shape[0]; ++i)
            for (std::int64_t j = 0; j < c.shape[1]; ++j)
                for (std::int64_t k = 0; k < c.shape[2]; ++k) written.push_back(target[at(i, j, k)]);
        for (float v : target) untouched += v == -5.0f;
        EXPECT_EQ(written, expected) << c.layout;
        EXPECT_EQ(untouched, target.size() - expected.size()) << c.layout << ": only the elements are written";
    }
}

namespace {

// The CPUs each thread of this process may run on, as /proc lists them ("0-3,8").
std::vector<std::string> threadCpuLists() {
    std::vector<std::string> lists;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Cpus_allowed_list:", 0) == 0) lists.push_back(line.substr(line.find_first_not_of(" \t", 18)));
        }
    }
    return lists;
}

// The first CPU this process may run on.
int firstAllowedCpu() {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) return cpu;
    }
    return -1;
}

// Holds the calling thread to the one CPU `cpu`; threads it starts afterwards inherit that.
bool holdThisThreadTo(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace

// A process held to fewer CPUs than the machine has (taskset, a container) keeps the runtime's
// threads on those CPUs, and runs no more of them than it has CPUs.
TEST(Model, AProcessHeldToSomeCpusKeepsTheRuntimeThreadsOnThem) {
    const int first = firstAllowedCpu();
    ASSERT_GE(first, 0);
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "needs a machine of two CPUs or more";
    TempFolder tmp;
    const auto folder = scaleModel(tmp);
    const std::string only = std::to_string(first);
    std::vector<std::string> during;
    std::vector<float> y;
    // The thread that loads the model is held to one CPU; threads it starts inherit that.
    std::thread loader([&] {
        ASSERT_TRUE(holdThisThreadTo(first));
        auto model = Model::load(folder);
        auto out = model->prediction(inputs({{"x", MultiArray::fromFloats({1, 3}, std::vector<float>{1, 2, 3})},
                                             {"b", MultiArray::fromFloats({1}, std::vector<float>{0})}}));
        y = out.multiArray("y")->toFloats();
        during = threadCpuLists();
    });
    loader.join();
    EXPECT_EQ(y, (std::vector<float>{2, 4, 6}));
    // Every thread but those of the test process itself (held to the whole set) is on the one CPU.
    const std::vector<std::string> before = threadCpuLists();
    int onTheOne = 0;
    for (const auto& list : during) {
        if (list == only) {
            ++onTheOne;
        } else {
            EXPECT_NE(std::find(before.begin(), before.end(), list), before.end())
                << "a thread of the runtime runs on CPUs " << list << ", outside the loading thread's CPU " << only;
        }
    }
    // The loading thread itself, and no pool of a thread per core of the machine.
    EXPECT_GE(onTheOne, 1);
    EXPECT_LE(onTheOne, 2) << "more threads than CPUs on CPU " << only;
}

// A thread count set in the configuration is the one the runtime uses, whatever CPUs the
// process may run on: the pool's threads start on the loading thread's CPU beside it.
TEST(Model, AConfiguredThreadCountIsUsedAsGiven) {
    const int first = firstAllowedCpu();
    ASSERT_GE(first, 0);
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "needs a machine of two CPUs or more";
    TempFolder tmp;
    const auto folder = scaleModel(tmp);
    const std::string only = std::to_string(first);
    int onTheOne = 0;
    std::vector<float> y;
    std::thread loader([&] {
        ASSERT_TRUE(holdThisThreadTo(first));
        ModelConfiguration config;
        config.threadCount = 3;
        auto model = Model::load(folder, config);
        EXPECT_EQ(model->configuration().threadCount, 3);
        auto out = model->prediction(inputs({{"x", MultiArray::fromFloats({1, 3}, std::vector<float>{1, 2, 3})},
                                             {"b", MultiArray::fromFloats({1}, std::vector<float>{1})}}));
        y = out.multiArray("y")->toFloats();
        for (const auto& list : threadCpuLists()) onTheOne += list == only;
    });
    loader.join();
    EXPECT_EQ(y, (std::vector<float>{3, 5, 7}));
    // The loading thread and the pool's two others (the caller is the pool's third).
    EXPECT_GE(onTheOne, 3);
}

// One configured thread is the calling thread: the model starts no pool of its own, whatever
// CPUs the process may use.
TEST(Model, OneConfiguredThreadStartsNoThreadOfItsOwn) {
    TempFolder tmp;
    const auto folder = scaleModel(tmp);
    ModelConfiguration config;
    config.threadCount = 1;
    const auto predict = [](const Model& model) {
        return model.prediction(inputs({{"x", MultiArray::fromFloats({1, 3}, std::vector<float>{1, 2, 3})},
                                        {"b", MultiArray::fromFloats({1}, std::vector<float>{1})}}))
            .multiArray("y")
            ->toFloats();
    };
    auto first = Model::load(folder, config);  // the runtime itself is set up with the first model
    EXPECT_EQ(predict(*first), (std::vector<float>{3, 5, 7}));
    const std::size_t before = threadCpuLists().size();
    auto second = Model::load(folder, config);
    EXPECT_EQ(predict(*second), (std::vector<float>{3, 5, 7}));
    EXPECT_EQ(threadCpuLists().size(), before);
    EXPECT_EQ(second->configuration().threadCount, 1);
}
