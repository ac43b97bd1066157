// Prediction overhead of the model runtime against calling ONNX Runtime directly, on the same
// tiny model (y = x + 1 over 16 floats) with the same session settings.

#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace platform::ml;
using namespace platform::ml::testing;

namespace {

struct Tiny {
    TempFolder tmp;
    std::filesystem::path folder;
    Tiny() {
        folder = OnnxModelBuilder()
                     .input("x", TensorType::float32, {1, 16})
                     .constant("one", {1}, {1.0f})
                     .node("Add", {"x", "one"}, {"y"})
                     .output("y", TensorType::float32, {1, 16})
                     .saveModelFolder(tmp / "Tiny.mlmodelc");
    }
};

Tiny& tiny() {
    static Tiny t;
    return t;
}

void BM_Layer(benchmark::State& st) {
    ModelConfiguration config;
    config.threadCount = 1;
    auto model = Model::load(tiny().folder, config);
    auto x = MultiArray::make({1, 16}, MultiArrayDataType::float32);
    DictionaryFeatureProvider input({{"x", x}});
    PredictionOptions options;
    options.outputBackings["y"] = MultiArray::make({1, 16}, MultiArrayDataType::float32);
    for (auto _ : st) benchmark::DoNotOptimize(model->prediction(input, options));
}
BENCHMARK(BM_Layer);

void BM_LayerEngineAllocatedOutput(benchmark::State& st) {
    ModelConfiguration config;
    config.threadCount = 1;
    auto model = Model::load(tiny().folder, config);
    DictionaryFeatureProvider input({{"x", MultiArray::make({1, 16}, MultiArrayDataType::float32)}});
    for (auto _ : st) benchmark::DoNotOptimize(model->prediction(input));
}
BENCHMARK(BM_LayerEngineAllocatedOutput);

void BM_OnnxRuntimeDirect(benchmark::State& st) {
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "bench");
    Ort::SessionOptions so;
    so.SetIntraOpNumThreads(1);
    so.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    Ort::Session session(env, (tiny().folder / "model.onnx").c_str(), so);
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<float> x(16), y(16);
    const std::int64_t shape[] = {1, 16};
    Ort::Value in = Ort::Value::CreateTensor<float>(memory, x.data(), x.size(), shape, 2);
    Ort::Value out = Ort::Value::CreateTensor<float>(memory, y.data(), y.size(), shape, 2);
    const char* inNames[] = {"x"};
    const char* outNames[] = {"y"};
    for (auto _ : st) {
        session.Run(Ort::RunOptions{nullptr}, inNames, &in, 1, outNames, &out, 1);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_OnnxRuntimeDirect);

}  // namespace
