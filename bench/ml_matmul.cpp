// A 188x1024 by 1024x1024 matrix product (the weight is part of the model) through the model
// runtime, and through ONNX Runtime directly for reference; and the plain products of one
// decoding step of the full-size TDT recogniser on one core (step_matmuls.hpp), the row its
// prediction and joint calls are held to (bench_parakeet_full BM_DecodingLoop times both in one run).

#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include <random>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "step_matmuls.hpp"

using namespace platform::ml;
using namespace platform::ml::testing;

namespace {

constexpr std::int64_t M = 188, K = 1024, N = 1024;

struct MatMulModel {
    TempFolder tmp;
    std::filesystem::path folder;
    MatMulModel() {
        std::vector<float> w(static_cast<std::size_t>(K * N));
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (auto& v : w) v = d(rng);
        folder = OnnxModelBuilder()
                     .input("x", TensorType::float32, {M, K})
                     .constant("w", {K, N}, w)
                     .node("MatMul", {"x", "w"}, {"y"})
                     .output("y", TensorType::float32, {M, N})
                     .saveModelFolder(tmp / "MatMul.mlmodelc");
    }
};

MatMulModel& matmul() {
    static MatMulModel m;
    return m;
}

void setFlops(benchmark::State& st) {
    st.counters["GFLOP/s"] = benchmark::Counter(2.0 * M * K * N * double(st.iterations()) / 1e9, benchmark::Counter::kIsRate);
}

void BM_MatMulLayer(benchmark::State& st) {
    ModelConfiguration config;
    config.threadCount = static_cast<int>(st.range(0));
    auto model = Model::load(matmul().folder, config);
    auto x = MultiArray::make({M, K}, MultiArrayDataType::float32);
    x->fill(0.5);
    DictionaryFeatureProvider input({{"x", x}});
    PredictionOptions options;
    options.outputBackings["y"] = MultiArray::makeAligned({M, N}, MultiArrayDataType::float32);
    for (auto _ : st) benchmark::DoNotOptimize(model->prediction(input, options));
    setFlops(st);
}
BENCHMARK(BM_MatMulLayer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatMulOnnxRuntimeDirect(benchmark::State& st) {
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "bench");
    Ort::SessionOptions so;
    if (st.range(0) > 0) so.SetIntraOpNumThreads(static_cast<int>(st.range(0)));
    so.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    Ort::Session session(env, (matmul().folder / "model.onnx").c_str(), so);
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<float> x(static_cast<std::size_t>(M * K), 0.5f), y(static_cast<std::size_t>(M * N));
    const std::int64_t xs[] = {M, K}, ys[] = {M, N};
    Ort::Value in = Ort::Value::CreateTensor<float>(memory, x.data(), x.size(), xs, 2);
    Ort::Value out = Ort::Value::CreateTensor<float>(memory, y.data(), y.size(), ys, 2);
    const char* inNames[] = {"x"};
    const char* outNames[] = {"y"};
    for (auto _ : st) {
        session.Run(Ort::RunOptions{nullptr}, inNames, &in, 1, outNames, &out, 1);
        benchmark::DoNotOptimize(y.data());
    }
    setFlops(st);
}
BENCHMARK(BM_MatMulOnnxRuntimeDirect)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepMatMuls(benchmark::State& st, bool joint) {
    TempFolder tmp;
    const auto& products = joint ? step_matmuls::jointProducts() : step_matmuls::decoderProducts();
    const step_matmuls::StepMatMuls model(tmp / "Products.mlmodelc", products);
    for (auto _ : st) model.call();
    st.counters["GFLOP/s"] = benchmark::Counter(2.0 * step_matmuls::multiplyAdds(products) * double(st.iterations()) / 1e9,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_StepMatMuls, decoder, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StepMatMuls, joint, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
