#pragma once
// The plain matrix products of one decoding step of the full-size TDT recogniser, as models of
// MatMul nodes alone, for comparing each prediction and joint call with the runtime's time for
// the same multiply-adds:
//   "decoder": the prediction network's 2 LSTM layers 640 wide, the input and the recurrent
//              product of each layer: 4 products [1, 640] x [640, 2560] (6.55 million);
//   "joint":   the encoder projection [1, 1024] x [1024, 640], the prediction projection
//              [1, 640] x [640, 640] and the output layer [1, 640] x [640, 8198] (6.31 million).
// Each product reads its own input and writes its own output, so the model holds nothing but
// the products. Load with one thread (the recogniser runs its step models on the calling
// thread) and call through StepMatMuls::call.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace step_matmuls {

struct Product {
    std::int64_t in, out;
};

inline const std::vector<Product>& decoderProducts() {
    static const std::vector<Product> p{{640, 2560}, {640, 2560}, {640, 2560}, {640, 2560}};
    return p;
}

inline const std::vector<Product>& jointProducts() {
    static const std::vector<Product> p{{1024, 640}, {640, 640}, {640, 8198}};
    return p;
}

inline double multiplyAdds(const std::vector<Product>& products) {
    double n = 0;
    for (const auto& p : products) n += static_cast<double>(p.in * p.out);
    return n;
}

// One loaded model of `products`, its inputs filled and its outputs bound to arrays of their own.
class StepMatMuls {
public:
    StepMatMuls(const std::filesystem::path& folder, const std::vector<Product>& products) {
        using platform::ml::testing::TensorType;
        platform::ml::testing::OnnxModelBuilder b;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> d(-0.05f, 0.05f);
        std::map<std::string, platform::ml::FeatureValue> inputs;
        for (std::size_t k = 0; k < products.size(); ++k) {
            const auto [in, out] = products[k];
            const std::string x = "x" + std::to_string(k), w = "w" + std::to_string(k), y = "y" + std::to_string(k);
            std::vector<float> weights(static_cast<std::size_t>(in * out));
            for (auto& v : weights) v = d(rng);
            b.input(x, TensorType::float32, {1, in}).constant(w, {in, out}, weights).node("MatMul", {x, w}, {y});
            b.output(y, TensorType::float32, {1, out});
            auto input = platform::ml::MultiArray::make({1, in}, platform::ml::MultiArrayDataType::float32);
            input->fill(0.5);
            inputs.emplace(x, platform::ml::FeatureValue(input));
            options_.outputBackings[y] = platform::ml::MultiArray::makeAligned({1, out}, platform::ml::MultiArrayDataType::float32);
        }
        b.saveLargeModelFolder(folder);
        platform::ml::ModelConfiguration configuration;
        configuration.threadCount = 1;
        model_ = platform::ml::Model::load(folder, configuration);
        input_ = std::make_unique<platform::ml::DictionaryFeatureProvider>(std::move(inputs));
    }

    void call() const { (void)model_->prediction(*input_, options_); }
    const platform::ml::Model& model() const { return *model_; }

private:
    std::shared_ptr<platform::ml::Model> model_;
    std::unique_ptr<platform::ml::DictionaryFeatureProvider> input_;
    platform::ml::PredictionOptions options_;
};

}  // namespace step_matmuls
