#include "platform/ml/RowKernels.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/ml/RowGraph.hpp"
#include "platform/ml/RowProducts.hpp"

namespace platform::ml {

namespace {

// Rows per block of work: about 160 KB of 640-value weights, enough to keep a thread streaming,
// small enough that four threads share a 640 x 8,198 product in a hundred blocks.
constexpr std::size_t rowsPerBlock = 64;

int blocksFor(std::size_t rows) { return static_cast<int>((rows + rowsPerBlock - 1) / rowsPerBlock); }

OrtStatusPtr failure(const std::string& text) { return Ort::GetApi().CreateStatus(ORT_INVALID_ARGUMENT, text.c_str()); }

std::size_t elementCount(const std::vector<std::int64_t>& shape) {
    std::size_t n = 1;
    for (const auto d : shape) n *= static_cast<std::size_t>(d);
    return n;
}

std::string shapeText(const std::vector<std::int64_t>& shape) {
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + "]";
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace

OrtStatusPtr RowProductsOperator::CreateKernelV2(const OrtApi&, const OrtKernelInfo*, void** kernel) const {
    *kernel = new RowProductsKernel{team};
    return nullptr;
}

OrtCustomOpInputOutputCharacteristic RowProductsOperator::GetInputCharacteristic(std::size_t index) const {
    return index == 2 ? INPUT_OUTPUT_OPTIONAL : INPUT_OUTPUT_REQUIRED;
}

OrtStatusPtr RowProductsKernel::ComputeV2(OrtKernelContext* context) const {
    try {
        Ort::KernelContext ctx(context);
        const auto a = ctx.GetInput(0), w = ctx.GetInput(1), bias = ctx.GetInput(2);
        const auto aShape = a.GetTensorTypeAndShapeInfo().GetShape(), wShape = w.GetTensorTypeAndShapeInfo().GetShape();
        const std::int64_t values = aShape.empty() ? -1 : aShape.back();  // a scalar has no row
        if (wShape.size() != 2 || wShape[1] != values)
            return failure("RowProducts: rows " + shapeText(wShape) + " do not take an input of " + shapeText(aShape));
        const auto k = static_cast<std::size_t>(wShape[1]), n = static_cast<std::size_t>(wShape[0]);
        const float* biasValues = nullptr;
        if (bias) {
            if (bias.GetTensorTypeAndShapeInfo().GetElementCount() != n)
                return failure("RowProducts: a bias of " + shapeText(bias.GetTensorTypeAndShapeInfo().GetShape()) +
                               " for " + std::to_string(n) + " columns");
            biasValues = bias.GetTensorData<float>();
        }
        std::vector<std::int64_t> yShape = aShape;
        yShape.back() = static_cast<std::int64_t>(n);
        auto y = ctx.GetOutput(0, yShape);
        const float* av = a.GetTensorData<float>();
        const float* wv = w.GetTensorData<float>();
        float* yv = y.GetTensorMutableData<float>();
        // Counted from the shape, not from the values: rows of no values still give a row of N
        // (of zeros, or the bias).
        const std::size_t rows = elementCount({aShape.begin(), aShape.end() - 1});
        const int perRow = blocksFor(n);
        team->run(static_cast<int>(rows) * perRow, [&](int block) {
            const auto r = static_cast<std::size_t>(block / perRow);
            const std::size_t first = static_cast<std::size_t>(block % perRow) * rowsPerBlock;
            rowProducts(av + r * k, wv, k, biasValues, yv + r * n, first, std::min(n, first + rowsPerBlock));
        });
        return nullptr;
    } catch (const Ort::Exception& e) {
        return Ort::GetApi().CreateStatus(e.GetOrtErrorCode(), e.what());
    } catch (const std::exception& e) {
        return Ort::GetApi().CreateStatus(ORT_FAIL, e.what());
    }
}

OrtStatusPtr LstmLayerOperator::CreateKernelV2(const OrtApi&, const OrtKernelInfo*, void** kernel) const {
    *kernel = new LstmLayerKernel{team};
    return nullptr;
}

OrtCustomOpInputOutputCharacteristic LstmLayerOperator::GetInputCharacteristic(std::size_t index) const {
    return index < 3 ? INPUT_OUTPUT_REQUIRED : INPUT_OUTPUT_OPTIONAL;
}

OrtCustomOpInputOutputCharacteristic LstmLayerOperator::GetOutputCharacteristic(std::size_t) const {
    return INPUT_OUTPUT_OPTIONAL;
}

OrtStatusPtr LstmLayerKernel::ComputeV2(OrtKernelContext* context) const {
    try {
        Ort::KernelContext ctx(context);
        const auto x = ctx.GetInput(0), w = ctx.GetInput(1), r = ctx.GetInput(2);
        const auto b = ctx.GetInput(3), h0 = ctx.GetInput(4), c0 = ctx.GetInput(5);
        const auto xShape = x.GetTensorTypeAndShapeInfo().GetShape();
        const auto wShape = w.GetTensorTypeAndShapeInfo().GetShape(), rShape = r.GetTensorTypeAndShapeInfo().GetShape();
        if (xShape.size() != 3 || wShape.size() != 3 || wShape[0] != 1 || wShape[1] % 4 != 0 || wShape[2] != xShape.at(2))
            return failure("LstmLayer: weights " + shapeText(wShape) + " do not take an input of " + shapeText(xShape));
        const auto steps = static_cast<std::size_t>(xShape[0]), batch = static_cast<std::size_t>(xShape[1]);
        const auto in = static_cast<std::size_t>(xShape[2]), hidden = static_cast<std::size_t>(wShape[1] / 4);
        if (rShape != std::vector<std::int64_t>{1, wShape[1], static_cast<std::int64_t>(hidden)})
            return failure("LstmLayer: recurrent weights " + shapeText(rShape) + " for " + std::to_string(hidden) + " units");
        const std::size_t gates = 4 * hidden;
        std::vector<float> bias(gates, 0.0f);
        if (b) {
            if (b.GetTensorTypeAndShapeInfo().GetElementCount() != 2 * gates)
                return failure("LstmLayer: biases " + shapeText(b.GetTensorTypeAndShapeInfo().GetShape()) + " for " +
                               std::to_string(hidden) + " units");
            const float* bv = b.GetTensorData<float>();
            std::transform(bv, bv + gates, bv + gates, bias.begin(), std::plus<float>());
        }
        std::vector<float> h(batch * hidden, 0.0f), c(batch * hidden, 0.0f);
        for (const auto& [value, into] : {std::pair{&h0, &h}, std::pair{&c0, &c}}) {
            if (!*value) continue;
            if (value->GetTensorTypeAndShapeInfo().GetElementCount() != into->size())
                return failure("LstmLayer: a state of " + shapeText(value->GetTensorTypeAndShapeInfo().GetShape()) +
                               " for a batch of " + std::to_string(batch) + " and " + std::to_string(hidden) + " units");
            std::copy_n(value->GetTensorData<float>(), into->size(), into->begin());
        }
        const std::vector<std::int64_t> yShape{static_cast<std::int64_t>(steps), 1, static_cast<std::int64_t>(batch),
                                               static_cast<std::int64_t>(hidden)};
        const std::vector<std::int64_t> stateShape{1, static_cast<std::int64_t>(batch), static_cast<std::int64_t>(hidden)};
        auto y = ctx.GetOutput(0, yShape);
        float* yv = y ? y.GetTensorMutableData<float>() : nullptr;
        const float* xv = x.GetTensorData<float>();
        const float* wv = w.GetTensorData<float>();
        const float* rv = r.GetTensorData<float>();
        std::vector<float> g(batch * gates);
        const int perSequence = blocksFor(gates);
        for (std::size_t t = 0; t < steps; ++t) {
            team->run(static_cast<int>(batch) * perSequence, [&](int block) {
                const auto s = static_cast<std::size_t>(block / perSequence);
                const std::size_t first = static_cast<std::size_t>(block % perSequence) * rowsPerBlock;
                rowProducts2(xv + (t * batch + s) * in, wv, in, h.data() + s * hidden, rv, hidden, bias.data(),
                             g.data() + s * gates, first, std::min(gates, first + rowsPerBlock));
            });
            for (std::size_t s = 0; s < batch; ++s) {
                const float* gs = g.data() + s * gates;
                for (std::size_t u = 0; u < hidden; ++u) {
                    const float input = sigmoid(gs[u]), output = sigmoid(gs[hidden + u]);
                    const float forget = sigmoid(gs[2 * hidden + u]), candidate = std::tanh(gs[3 * hidden + u]);
                    float& cell = c[s * hidden + u];
                    cell = forget * cell + input * candidate;
                    h[s * hidden + u] = output * std::tanh(cell);
                }
            }
            if (yv) std::copy(h.begin(), h.end(), yv + t * batch * hidden);
        }
        if (auto yh = ctx.GetOutput(1, stateShape)) std::copy(h.begin(), h.end(), yh.GetTensorMutableData<float>());
        if (auto yc = ctx.GetOutput(2, stateShape)) std::copy(c.begin(), c.end(), yc.GetTensorMutableData<float>());
        return nullptr;
    } catch (const Ort::Exception& e) {
        return Ort::GetApi().CreateStatus(e.GetOrtErrorCode(), e.what());
    } catch (const std::exception& e) {
        return Ort::GetApi().CreateStatus(ORT_FAIL, e.what());
    }
}

RowKernels::RowKernels(std::shared_ptr<ComputeTeam> team) : team_(std::move(team)), domain_(rowKernelDomain) {
    rows_.team = team_.get();
    lstm_.team = team_.get();
    domain_.Add(&rows_);
    domain_.Add(&lstm_);
}

}  // namespace platform::ml
