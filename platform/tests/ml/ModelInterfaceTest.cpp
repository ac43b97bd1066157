// What a caller of the model layer meets at its edges: load failures and the texts that say
// what to fix, the values a provider may hand for an input, outputs that do not fit their
// backing or their state, the engine's own integer kinds, and the small value types.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "ModelErrorText.hpp"

using namespace platform::ml;
using namespace platform::ml::testing;

namespace model_interface_test {

constexpr std::int64_t kInt8 = 3, kUint8 = 2, kInt16 = 5, kInt32 = 6, kBool = 9, kDouble = 11, kString = 8;

// y = x * 2 + b, x of shape [1, -1].
std::filesystem::path scaleFolder(const TempFolder& tmp) {
    return OnnxModelBuilder()
        .input("x", TensorType::float32, {1, -1})
        .input("b", TensorType::float32, {1})
        .constant("two", {1}, {2.0f})
        .node("Mul", {"x", "two"}, {"x2"})
        .node("Add", {"x2", "b"}, {"y"})
        .output("y", TensorType::float32, {1, -1})
        .saveModelFolder(tmp / "Scale.mlmodelc");
}

std::shared_ptr<MultiArray> floats(std::vector<std::int64_t> shape, std::vector<float> values) {
    return MultiArray::fromFloats(std::move(shape), values);
}

}  // namespace model_interface_test

using namespace model_interface_test;

TEST(ModelLoad, FailuresSayWhichModelAndWhatIsMissing) {
    TempFolder tmp;
    std::filesystem::create_directories(tmp / "Empty.mlmodelc");
    std::ofstream(tmp / "Plain.mlmodelc") << "a file, not a folder";
    const auto single = scaleFolder(tmp);
    const auto multi = tmp / "Multi.mlmodelc";
    for (const char* fn : {"encode", "decode"}) {
        OnnxModelBuilder().input("x", TensorType::float32, {2}).node("Neg", {"x"}, {"y"}).output("y", TensorType::float32, {2})
            .saveModelFolder(multi, fn);
    }
    // Files beside the functions' models are no functions: a function's weights kept apart, notes.
    std::ofstream(multi / "encode.onnx.data") << "weights";
    std::ofstream(multi / "README.txt") << "two functions";
    struct Case {
        std::filesystem::path folder;
        std::optional<std::string> function;
        ModelErrorCode code;
        std::string what;
    };
    const std::vector<Case> cases{
        {tmp / "Missing.mlmodelc", std::nullopt, ModelErrorCode::modelNotFound,
         "Model 'Missing.mlmodelc' not found: no folder at " + (tmp / "Missing.mlmodelc").string()},
        {tmp / "Plain.mlmodelc", std::nullopt, ModelErrorCode::modelNotFound,
         "Model 'Plain.mlmodelc' not found: no folder at " + (tmp / "Plain.mlmodelc").string()},
        {tmp / "Empty.mlmodelc", std::nullopt, ModelErrorCode::modelNotFound,
         "Model 'Empty.mlmodelc' not found: " + (tmp / "Empty.mlmodelc").string() + " holds no model.onnx"},
        {single, "encode", ModelErrorCode::functionNotFound, "Model 'Scale.mlmodelc': has no function 'encode'"},
        {multi, "square", ModelErrorCode::functionNotFound,
         "Model 'Multi.mlmodelc': has no function 'square' (functions: decode, encode)"},
    };
    for (const Case& c : cases) {
        ModelConfiguration config;
        config.functionName = c.function;
        ModelErrorCode code{};
        EXPECT_EQ(modelErrorOf([&] { Model::load(c.folder, config); }, &code), c.what);
        EXPECT_EQ(code, c.code) << c.what;
    }
    // An empty function name is no name: the single model, or the first function, loads.
    ModelConfiguration unnamed;
    unnamed.functionName = "";
    EXPECT_EQ(Model::load(single, unnamed)->functionName(), "");
    auto first = Model::load(multi, unnamed);
    EXPECT_EQ(first->functionName(), "decode");
    EXPECT_EQ(first->description().defaultFunctionName, "decode");
    EXPECT_EQ(first->description().functionNames, (std::vector<std::string>{"decode", "encode"}));
    // A folder named with a trailing separator keeps its name and its path.
    auto model = Model::load(single.string() + "/");
    EXPECT_EQ(model->name(), "Scale.mlmodelc");
    EXPECT_EQ(model->folder(), std::filesystem::path(single.string() + "/"));
}

// Inputs and outputs the layer cannot hand over (a sequence, text) are refused when the model
// loads, by side and name, not when a prediction first meets them.
TEST(ModelLoad, TensorsTheLayerCannotExchangeAreRefusedByName) {
    TempFolder tmp;
    struct Case {
        const char* label;
        std::function<OnnxModelBuilder()> build;
        std::string what;
    };
    const std::vector<Case> cases{
        {"a sequence input",
         [] {
             return std::move(OnnxModelBuilder()
                                   .sequenceInput("frames", TensorType::float32)
                                   .node("SequenceLength", {"frames"}, {"n"})
                                   .output("n", TensorType::int64, {}));
         },
         "input 'frames' is not a tensor"},
        {"a sequence output",
         [] {
             return std::move(OnnxModelBuilder()
                                   .input("x", TensorType::float32, {2})
                                   .node("SequenceConstruct", {"x"}, {"frames"})
                                   .sequenceOutput("frames", TensorType::float32));
         },
         "output 'frames' is not a tensor"},
        {"a text input",
         [] {
             return std::move(OnnxModelBuilder()
                                   .input("words", TensorType::string, {2})
                                   .node("Identity", {"words"}, {"same"})
                                   .output("same", TensorType::string, {2}));
         },
         "input 'words' has an element type this runtime does not support"},
        {"a text output",
         [] {
             return std::move(OnnxModelBuilder()
                                   .input("x", TensorType::float32, {2})
                                   .node("Cast", {"x"}, {"words"}, {{"to", kString}})
                                   .output("words", TensorType::string, {2}));
         },
         "output 'words' has an element type this runtime does not support"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "Odd" + std::to_string(n++) + ".mlmodelc";
        const auto folder = c.build().saveModelFolder(tmp / name);
        ModelErrorCode code{};
        EXPECT_EQ(modelErrorOf([&] { Model::load(folder); }, &code), "Model '" + name + "': " + c.what) << c.label;
        EXPECT_EQ(code, ModelErrorCode::invalidModel) << c.label;
    }
}

TEST(ModelLoad, StateFilesThatCannotBeReadAreRefused) {
    TempFolder tmp;
    const auto folder = OnnxModelBuilder()
                            .input("x", TensorType::float32, {1, 2})
                            .input("h_in", TensorType::float32, {1, 2})
                            .node("Add", {"x", "h_in"}, {"h_out"})
                            .output("h_out", TensorType::float32, {1, 2})
                            .saveModelFolder(tmp / "Step.mlmodelc");
    const std::string noList = "Model 'Step.mlmodelc': state.json has no \"states\" list";
    const std::string badEntry = "Model 'Step.mlmodelc': state.json entries need \"name\", \"input\" and \"output\" strings";
    struct Case {
        std::string json;
        std::string what;  // the whole error, or its start where the JSON reader adds its own words
    };
    const std::vector<Case> cases{
        {"{\"states\": [", "Model 'Step.mlmodelc': state.json cannot be read: "},
        {"{}", noList},
        {"[]", noList},
        {R"({"states": {"name": "h", "input": "h_in", "output": "h_out"}})", noList},
        {R"({"states": ["h"]})", badEntry},
        {R"({"states": [{"input": "h_in", "output": "h_out"}]})", badEntry},
        {R"({"states": [{"name": "h", "output": "h_out"}]})", badEntry},
        {R"({"states": [{"name": "h", "input": "h_in"}]})", badEntry},
        {R"({"states": [{"name": 1, "input": "h_in", "output": "h_out"}]})", badEntry},
        {R"({"states": [{"name": "h", "input": ["h_in"], "output": "h_out"}]})", badEntry},
        {R"({"states": [{"name": "h", "input": "h_in", "output": null}]})", badEntry},
    };
    for (const Case& c : cases) {
        std::ofstream(folder / "state.json", std::ios::trunc) << c.json;
        ModelErrorCode code{};
        const std::string what = modelErrorOf([&] { Model::load(folder); }, &code);
        EXPECT_EQ(what.substr(0, c.what.size()), c.what) << c.json;
        EXPECT_EQ(code, ModelErrorCode::invalidModel) << c.json;
    }
    // The same entry with all three strings loads and carries the state.
    std::ofstream(folder / "state.json", std::ios::trunc) << R"({"states": [{"name": "h", "input": "h_in", "output": "h_out"}]})";
    auto model = Model::load(folder);
    auto state = model->makeState();
    const DictionaryFeatureProvider in({{"x", FeatureValue(floats({1, 2}, {1, 2}))}});
    model->prediction(in, *state);
    model->prediction(in, *state);
    state->withMultiArray("h", [](MultiArray& h) { EXPECT_EQ(h.toFloats(), (std::vector<float>{2, 4})); });
}

// A provider may name an input and still hold no value for it (an array that was never made):
// that input is missing, as when the name is absent.
TEST(ModelInputs, AnInputNamedWithoutAValueIsMissing) {
    TempFolder tmp;
    auto model = Model::load(scaleFolder(tmp));
    const auto b = floats({1}, {0});
    struct Case {
        std::map<std::string, FeatureValue> values;
        std::string what;
    };
    const std::vector<Case> cases{
        {{{"x", FeatureValue(std::shared_ptr<MultiArray>())}, {"b", b}}, "input 'x' is missing (given: b, x)"},
        {{{"x", FeatureValue()}, {"b", b}}, "input 'x' is missing (given: b, x)"},
        {{{"x", floats({1, 2}, {1, 2})}, {"b", FeatureValue()}}, "input 'b' is missing (given: b, x)"},
        {{}, "input 'x' is missing (given: nothing)"},
    };
    for (const Case& c : cases) {
        ModelErrorCode code{};
        EXPECT_EQ(modelErrorOf([&] { model->prediction(DictionaryFeatureProvider(c.values)); }, &code),
                  "Model 'Scale.mlmodelc': " + c.what);
        EXPECT_EQ(code, ModelErrorCode::featureMissing) << c.what;
    }
}

// A number feeds an input of one element (a scalar, or a one-dimensional input of one), in the
// input's own element type; a 64-bit integer stays exact. Any larger input refuses it.
TEST(ModelInputs, NumbersFeedInputsOfOneElementInTheirOwnType) {
    TempFolder tmp;
    auto model = Model::load(OnnxModelBuilder()
                                 .input("k", TensorType::int64, {})
                                 .input("f", TensorType::float32, {1})
                                 .input("i", TensorType::int32, {1})
                                 .input("d", TensorType::float64, {})
                                 .constant("two", {1}, {2.0f})
                                 .node("Cast", {"k"}, {"k_wide"}, {{"to", kDouble}})
                                 .node("Mul", {"f", "two"}, {"f_twice"})
                                 .node("Add", {"i", "i"}, {"i_twice"})
                                 .node("Add", {"d", "d"}, {"d_twice"})
                                 .output("k_wide", TensorType::float64, {})
                                 .output("f_twice", TensorType::float32, {1})
                                 .output("i_twice", TensorType::int32, {1})
                                 .output("d_twice", TensorType::float64, {})
                                 .saveModelFolder(tmp / "Numbers.mlmodelc"));
    struct Case {
        FeatureValue k, f, i, d;
        double kWide, fTwice, iTwice, dTwice;
    };
    const std::vector<Case> cases{
        {FeatureValue::fromInt64(5'000'000'001), FeatureValue::fromDouble(1.25), FeatureValue::fromInt64(-7),
         FeatureValue::fromDouble(0.1), 5'000'000'001.0, 2.5, -14, 0.2},
        {FeatureValue::fromInt64(-3), FeatureValue::fromInt64(3), FeatureValue::fromDouble(21.0), FeatureValue::fromInt64(4),
         -3, 6, 42, 8},
    };
    for (const Case& c : cases) {
        const auto out = model->prediction(DictionaryFeatureProvider({{"k", c.k}, {"f", c.f}, {"i", c.i}, {"d", c.d}}));
        EXPECT_EQ((*out.multiArray("k_wide"))[0], c.kWide);
        EXPECT_EQ((*out.multiArray("f_twice"))[0], c.fTwice);
        EXPECT_EQ((*out.multiArray("i_twice"))[0], c.iTwice);
        EXPECT_EQ((*out.multiArray("d_twice"))[0], c.dTwice);
    }
    // Where the input holds more than one element, a number is refused, saying what was expected.
    auto scale = Model::load(scaleFolder(tmp));
    auto pair = Model::load(OnnxModelBuilder()
                                .input("p", TensorType::float32, {2})
                                .node("Neg", {"p"}, {"q"})
                                .output("q", TensorType::float32, {2})
                                .saveModelFolder(tmp / "Pair.mlmodelc"));
    struct Refused {
        const Model* model;
        std::map<std::string, FeatureValue> values;
        std::string what;
    };
    const std::vector<Refused> refused{
        {scale.get(), {{"x", FeatureValue::fromInt64(3)}, {"b", floats({1}, {0})}},
         "Model 'Scale.mlmodelc': input 'x' expects a float32 multi-array of shape [1, -1], got a int64"},
        {scale.get(), {{"x", FeatureValue::fromDouble(3)}, {"b", floats({1}, {0})}},
         "Model 'Scale.mlmodelc': input 'x' expects a float32 multi-array of shape [1, -1], got a double"},
        {pair.get(), {{"p", FeatureValue::fromDouble(3)}},
         "Model 'Pair.mlmodelc': input 'p' expects a float32 multi-array of shape [2], got a double"},
        {pair.get(), {{"p", FeatureValue::fromString("3")}},
         "Model 'Pair.mlmodelc': input 'p' expects a float32 multi-array of shape [2], got a string"},
    };
    for (const Refused& c : refused) {
        ModelErrorCode code{};
        EXPECT_EQ(modelErrorOf([&] { c.model->prediction(DictionaryFeatureProvider(c.values)); }, &code), c.what);
        EXPECT_EQ(code, ModelErrorCode::featureTypeMismatch) << c.what;
    }
}

// The engine's 8- and 16-bit integers and booleans travel as int32 arrays both ways: each input
// is converted into its own kind (a boolean is 1 for any non-zero value) and each output back.
TEST(ModelInputs, EngineOnlyIntegerKindsTravelAsInt32) {
    TempFolder tmp;
    OnnxModelBuilder b;
    b.input("a", TensorType::int8, {3}).input("u", TensorType::uint8, {3}).input("s", TensorType::int16, {3});
    b.input("m", TensorType::boolean, {3}).node("Cast", {"m"}, {"m32"}, {{"to", kInt32}}).node("Not", {"m"}, {"m_not"});
    const std::vector<std::pair<std::string, std::pair<TensorType, std::int64_t>>> kinds{
        {"a", {TensorType::int8, kInt8}}, {"u", {TensorType::uint8, kUint8}}, {"s", {TensorType::int16, kInt16}}};
    for (const auto& [name, kind] : kinds) {
        b.node("Cast", {name}, {name + "32"}, {{"to", kInt32}})
            .node("Add", {name + "32", "m32"}, {name + "_sum"})
            .node("Cast", {name + "_sum"}, {name + "_out"}, {{"to", kind.second}})
            .output(name + "_out", kind.first, {3});
    }
    b.output("m_not", TensorType::boolean, {3});
    auto model = Model::load(b.saveModelFolder(tmp / "Narrow.mlmodelc"));
    for (const char* name : {"a", "u", "s", "m"}) {
        EXPECT_EQ(model->description().input(name)->dataType, MultiArrayDataType::int32) << name;
    }
    for (const char* name : {"a_out", "u_out", "s_out", "m_not"}) {
        EXPECT_EQ(model->description().output(name)->dataType, MultiArrayDataType::int32) << name;
    }
    const auto ints = [](std::vector<double> v) { return MultiArray::fromValues({3}, MultiArrayDataType::int32, v); };
    const auto out = model->prediction(DictionaryFeatureProvider({{"a", ints({-100, 5, 100})},
                                                                  {"u", ints({200, 5, 100})},
                                                                  {"s", ints({-30000, 5, 30000})},
                                                                  {"m", ints({1, 0, 7})}}));
    const auto read = [&](const std::string& name) {
        auto array = out.multiArray(name);
        EXPECT_EQ(array->dataType(), MultiArrayDataType::int32) << name;
        return array->toFloats();
    };
    EXPECT_EQ(read("a_out"), (std::vector<float>{-99, 5, 101}));
    EXPECT_EQ(read("u_out"), (std::vector<float>{201, 5, 101}));
    EXPECT_EQ(read("s_out"), (std::vector<float>{-29999, 5, 30001}));
    EXPECT_EQ(read("m_not"), (std::vector<float>{0, 1, 0}));
}

// An output the engine computes in another shape than its backing, or than its state, fails
// the prediction; the backing is left as it was.
TEST(ModelOutputs, AnOutputOfAnotherShapeThanItsBackingOrStateFails) {
    TempFolder tmp;
    auto scale = Model::load(scaleFolder(tmp));
    std::vector<float> storage(5, -7.0f);
    PredictionOptions options;
    options.outputBackings["y"] = std::make_shared<MultiArray>(storage.data(), std::vector<std::int64_t>{1, 5},
                                                               MultiArrayDataType::float32, std::vector<std::int64_t>{5, 1});
    ModelErrorCode code{};
    EXPECT_EQ(modelErrorOf([&] {
                  scale->prediction(DictionaryFeatureProvider({{"x", floats({1, 3}, {1, 2, 3})}, {"b", floats({1}, {0})}}),
                                    options);
              }, &code),
              "Model 'Scale.mlmodelc': output backing for 'y' has shape [1, 5], the output has shape [1, 3]");
    EXPECT_EQ(code, ModelErrorCode::featureShapeMismatch);
    EXPECT_EQ(storage, std::vector<float>(5, -7.0f));

    // A cache that grows by one each step does not fit a state of fixed shape.
    const auto folder = OnnxModelBuilder()
                            .input("x", TensorType::float32, {1, 1})
                            .input("c_in", TensorType::float32, {1, -1})
                            .node("Concat", {"c_in", "x"}, {"c_out"}, {{"axis", std::int64_t{1}}})
                            .node("Neg", {"x"}, {"y"})
                            .output("y", TensorType::float32, {1, 1})
                            .output("c_out", TensorType::float32, {1, -1})
                            .saveModelFolder(tmp / "Grow.mlmodelc");
    std::ofstream(folder / "state.json") << R"({"states": [{"name": "c", "input": "c_in", "output": "c_out", "shape": [1, 2]}]})";
    auto grow = Model::load(folder);
    auto state = grow->makeState();
    EXPECT_EQ(modelErrorOf([&] { grow->prediction(DictionaryFeatureProvider({{"x", floats({1, 1}, {4})}}), *state); }, &code),
              "Model 'Grow.mlmodelc': state output 'c_out' has shape [1, 3], the state 'c' has shape [1, 2]");
    EXPECT_EQ(code, ModelErrorCode::predictionFailed);
    state->withMultiArray("c", [](MultiArray& c) { EXPECT_EQ(c.toFloats(), (std::vector<float>{0, 0})); });
}

// Without a declared shape a state takes its input's shape, an open dimension counting one.
TEST(ModelState, AnUndeclaredShapeTakesOneForEachOpenDimension) {
    TempFolder tmp;
    const auto folder = OnnxModelBuilder()
                            .input("x", TensorType::float32, {-1, 3})
                            .input("h_in", TensorType::float32, {-1, 3, -1})
                            .constant("one", {1}, {1.0f})
                            .node("Add", {"h_in", "one"}, {"h_out"})
                            .node("Neg", {"x"}, {"y"})
                            .output("y", TensorType::float32, {-1, 3})
                            .output("h_out", TensorType::float32, {-1, 3, -1})
                            .saveModelFolder(tmp / "Open.mlmodelc");
    writeStateJson(folder, {{"h", "h_in", "h_out"}});
    auto model = Model::load(folder);
    const StateDescription* h = model->description().state("h");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->inputName, "h_in");
    EXPECT_EQ(h->outputName, "h_out");
    EXPECT_EQ(h->shape, (std::vector<std::int64_t>{1, 3, 1}));
    EXPECT_EQ(model->description().state("h_in"), nullptr);
    auto state = model->makeState();
    const DictionaryFeatureProvider in({{"x", FeatureValue(floats({1, 3}, {1, 2, 3}))}});
    model->prediction(in, *state);
    const auto out = model->prediction(in, *state);
    EXPECT_EQ(out.multiArray("y")->toFloats(), (std::vector<float>{-1, -2, -3}));
    state->withMultiArray("h", [](MultiArray& a) {
        EXPECT_EQ(a.shape(), (std::vector<std::int64_t>{1, 3, 1}));
        EXPECT_EQ(a.toFloats(), (std::vector<float>{2, 2, 2}));
    });
}

TEST(ModelFeatureValue, EachKindReadsBackAndTheOtherReadsAreRefused) {
    const auto array = MultiArray::fromFloats({2}, std::vector<float>{1, 2});
    struct Case {
        FeatureValue value;
        FeatureType type;
        const char* name;
    };
    const std::vector<Case> cases{
        {FeatureValue(), FeatureType::invalid, "invalid"},
        {FeatureValue(std::shared_ptr<MultiArray>()), FeatureType::invalid, "invalid"},
        {FeatureValue::fromInt64(-5'000'000'000), FeatureType::int64, "int64"},
        {FeatureValue::fromDouble(0.375), FeatureType::double_, "double"},
        {FeatureValue::fromString("ready"), FeatureType::string, "string"},
        {FeatureValue::fromMultiArray(array), FeatureType::multiArray, "multi-array"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.type(), c.type) << c.name;
        EXPECT_EQ(toString(c.type), c.name);
        EXPECT_EQ(c.value.multiArrayValue(), c.type == FeatureType::multiArray ? array : nullptr) << c.name;
        const auto refusal = [&](const std::function<void()>& read, const std::string& wanted) {
            ModelErrorCode code{};
            const std::string what = modelErrorOf(read, &code);
            EXPECT_EQ(what, std::string("Feature value is a ") + c.name + ", not a " + wanted);
            EXPECT_EQ(code, ModelErrorCode::featureTypeMismatch) << what;
        };
        if (c.type == FeatureType::int64) {
            EXPECT_EQ(c.value.int64Value(), -5'000'000'000);
        } else {
            refusal([&] { (void)c.value.int64Value(); }, "int64");
        }
        if (c.type == FeatureType::double_) {
            EXPECT_EQ(c.value.doubleValue(), 0.375);
        } else {
            refusal([&] { (void)c.value.doubleValue(); }, "double");
        }
        if (c.type == FeatureType::string) {
            EXPECT_EQ(c.value.stringValue(), "ready");
        } else {
            refusal([&] { (void)c.value.stringValue(); }, "string");
        }
    }
}

TEST(ModelConfiguration, ComputeUnitNamesReadBackAndAnUnknownNameIsAll) {
    for (const auto units : {ComputeUnits::cpuOnly, ComputeUnits::cpuAndGPU, ComputeUnits::all, ComputeUnits::cpuAndNeuralEngine}) {
        EXPECT_EQ(computeUnitsFromString(toString(units)), units) << toString(units);
    }
    EXPECT_EQ(toString(ComputeUnits::cpuOnly), "cpuOnly");
    EXPECT_EQ(toString(ComputeUnits::cpuAndGPU), "cpuAndGPU");
    EXPECT_EQ(toString(ComputeUnits::all), "all");
    for (const char* text : {"", "gpu", "CPUONLY", "cpuAndNeuralEngine "}) {
        EXPECT_EQ(computeUnitsFromString(text), ComputeUnits::all) << text;
    }
    const ModelConfiguration defaults;
    EXPECT_EQ(defaults.computeUnits, ComputeUnits::all);
    EXPECT_EQ(defaults.threadCount, 0);
    EXPECT_FALSE(defaults.functionName.has_value());
    EXPECT_FALSE(defaults.spinWhilePredicting);
    EXPECT_FALSE(defaults.allowLowPrecisionAccumulationOnGPU);
    // A model keeps the configuration it was loaded with, and reads it back as given.
    TempFolder tmp;
    EXPECT_FALSE(Model::load(scaleFolder(tmp))->configuration().allowLowPrecisionAccumulationOnGPU);
    ModelConfiguration lowPrecision;
    lowPrecision.allowLowPrecisionAccumulationOnGPU = true;
    lowPrecision.computeUnits = ComputeUnits::cpuAndGPU;
    const auto model = Model::load(scaleFolder(tmp), lowPrecision);
    EXPECT_TRUE(model->configuration().allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(model->configuration().computeUnits, ComputeUnits::cpuAndGPU);
}

// A dimension the input fixes is the state's, a dimension of 0 (a cache that starts empty) too.
TEST(ModelState, AnUndeclaredShapeKeepsTheInputsKnownDimensionsZeroIncluded) {
    TempFolder tmp;
    const auto folder = OnnxModelBuilder()
                            .input("x", TensorType::float32, {1, 2})
                            .input("cache_in", TensorType::float32, {2, 0, 3})
                            .constant("one", {1}, {1.0f})
                            .node("Add", {"cache_in", "one"}, {"cache_out"})
                            .node("Add", {"x", "one"}, {"y"})
                            .output("y", TensorType::float32, {1, 2})
                            .output("cache_out", TensorType::float32, {2, 0, 3})
                            .saveModelFolder(tmp / "EmptyCache.mlmodelc");
    writeStateJson(folder, {{"cache", "cache_in", "cache_out"}});
    auto model = Model::load(folder);
    ASSERT_EQ(model->description().states.size(), 1u);
    EXPECT_EQ(model->description().states[0].shape, (std::vector<std::int64_t>{2, 0, 3}));
    auto state = model->makeState();
    const auto out = model->prediction(DictionaryFeatureProvider({{"x", FeatureValue(floats({1, 2}, {1, 2}))}}), *state);
    EXPECT_EQ(out.multiArray("y")->toFloats(), (std::vector<float>{2, 3}));
    state->withMultiArray("cache", [](MultiArray& c) {
        EXPECT_EQ(c.shape(), (std::vector<std::int64_t>{2, 0, 3}));
        EXPECT_EQ(c.count(), 0);
    });
    // and a plain input of a known dimension of 0 is described with it
    auto plain = Model::load(OnnxModelBuilder()
                                 .input("e", TensorType::float32, {0, 4})
                                 .node("Neg", {"e"}, {"f"})
                                 .output("f", TensorType::float32, {0, 4})
                                 .saveModelFolder(tmp / "Empty.mlmodelc"));
    EXPECT_EQ(plain->description().input("e")->shape, (std::vector<std::int64_t>{0, 4}));
    // such an input takes an array without rows, and refuses one with rows
    const auto none = MultiArray::make({0, 4}, MultiArrayDataType::float32);
    EXPECT_EQ(plain->prediction(DictionaryFeatureProvider({{"e", FeatureValue(none)}})).multiArray("f")->count(), 0);
    ModelErrorCode code{};
    EXPECT_EQ(modelErrorOf([&] {
                  plain->prediction(DictionaryFeatureProvider({{"e", FeatureValue(MultiArray::make({1, 4}, MultiArrayDataType::float32))}}));
              }, &code),
              "Model 'Empty.mlmodelc': input 'e' expects shape [0, 4], got [1, 4]");
    EXPECT_EQ(code, ModelErrorCode::featureShapeMismatch);
}

// A scalar output comes back as an array of one element of shape [1], and is written into a
// backing of that shape; a backing of more elements is refused before the run.
TEST(ModelOutputs, AScalarOutputIsOneElementOfShapeOne) {
    TempFolder tmp;
    auto model = Model::load(OnnxModelBuilder()
                                 .input("s", TensorType::float32, {})
                                 .node("Neg", {"s"}, {"t"})
                                 .output("t", TensorType::float32, {})
                                 .saveModelFolder(tmp / "Negate.mlmodelc"));
    EXPECT_TRUE(model->description().output("t")->shape.empty());
    const DictionaryFeatureProvider in({{"s", FeatureValue::fromDouble(2.5)}});
    const auto t = model->prediction(in).multiArray("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->shape(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(t->toFloats(), (std::vector<float>{-2.5f}));

    std::vector<float> storage{7.0f, 7.0f};
    PredictionOptions options;
    options.outputBackings["t"] = std::make_shared<MultiArray>(storage.data(), std::vector<std::int64_t>{1},
                                                               MultiArrayDataType::float32, std::vector<std::int64_t>{1});
    EXPECT_EQ(model->prediction(in, options).multiArray("t"), options.outputBackings["t"]);
    EXPECT_EQ(storage, (std::vector<float>{-2.5f, 7.0f}));

    options.outputBackings["t"] = std::make_shared<MultiArray>(storage.data(), std::vector<std::int64_t>{2},
                                                               MultiArrayDataType::float32, std::vector<std::int64_t>{1});
    ModelErrorCode code{};
    EXPECT_EQ(modelErrorOf([&] { model->prediction(DictionaryFeatureProvider({{"s", FeatureValue::fromDouble(4)}}), options); }, &code),
              "Model 'Negate.mlmodelc': output backing for 't' has shape [2], the output has shape []");
    EXPECT_EQ(code, ModelErrorCode::featureShapeMismatch);
    EXPECT_EQ(storage, (std::vector<float>{-2.5f, 7.0f}));
}
