#include "platform/ml/testing/OnnxLayers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::ml::testing {

namespace {
// The largest magnitude of a quantised weight: 7 bits (see linear()).
constexpr float kWeightLevels = 63.0f;
}  // namespace

float RandomWeights::next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t r = state_ * 0x2545F4914F6CDD1Dull;
    // 24 high bits -> [0, 1) -> [-1, 1).
    return static_cast<float>(r >> 40) * (2.0f / 16777216.0f) - 1.0f;
}

std::vector<float> RandomWeights::uniform(std::size_t count, float deviation) {
    // A uniform value in [-a, a) has standard deviation a / sqrt(3).
    const float a = deviation * std::sqrt(3.0f);
    std::vector<float> v(count);
    for (auto& x : v) x = a * next();
    return v;
}

LayerWriter::LayerWriter(OnnxModelBuilder& builder, std::uint64_t seed, bool quantised)
    : builder_(builder), random_(seed), quantised_(quantised) {}

std::string LayerWriter::fresh(const std::string& hint) { return hint + "_" + std::to_string(++counter_); }

std::string LayerWriter::op(const std::string& type, const std::vector<std::string>& inputs,
                            const std::vector<Attribute>& attributes) {
    const std::string out = fresh(type);
    builder_.node(type, inputs, {out}, attributes);
    return out;
}

std::string LayerWriter::floats(const std::vector<std::int64_t>& dims, const std::vector<float>& values) {
    const std::string name = fresh("w");
    builder_.constant(name, dims, values);
    return name;
}

std::string LayerWriter::ints(const std::vector<std::int64_t>& values) {
    const std::string name = fresh("i");
    builder_.constantInt64(name, {static_cast<std::int64_t>(values.size())}, values);
    return name;
}

std::string LayerWriter::scalar(float value) {
    const std::string name = fresh("s");
    builder_.constant(name, {}, {value});
    return name;
}

std::string LayerWriter::randomFloats(const std::vector<std::int64_t>& dims, float deviation) {
    std::size_t count = 1;
    for (auto d : dims) count *= static_cast<std::size_t>(d);
    return floats(dims, random_.uniform(count, deviation));
}

std::string LayerWriter::linear(const std::string& x, std::int64_t in, std::int64_t out, bool bias) {
    const float deviation = 1.0f / std::sqrt(static_cast<float>(in));
    std::string y;
    if (!quantised_) {
        y = op("MatMul", {x, randomFloats({in, out}, deviation)});
    } else {
        // Symmetric weights with one scale per output column, limited to 7 bits (-63..63). The
        // runtime's u8 x s8 kernels on CPUs without VNNI add neighbouring products in saturating
        // 16-bit lanes: 255 * 63 * 2 stays below 32767, where 255 * 127 * 2 does not, so with this
        // range every CPU accumulates the same exact integers.
        const std::vector<float> w = random_.uniform(static_cast<std::size_t>(in * out), deviation);
        std::vector<float> columnMax(static_cast<std::size_t>(out), 0.0f);
        for (std::int64_t r = 0; r < in; ++r)
            for (std::int64_t c = 0; c < out; ++c)
                columnMax[c] = std::max(columnMax[c], std::fabs(w[static_cast<std::size_t>(r * out + c)]));
        std::vector<float> scales(static_cast<std::size_t>(out));
        for (std::size_t c = 0; c < scales.size(); ++c)
            scales[c] = columnMax[c] > 0 ? columnMax[c] / kWeightLevels : 1.0f;
        std::string bytes(w.size(), '\0');
        for (std::int64_t r = 0; r < in; ++r)
            for (std::int64_t c = 0; c < out; ++c) {
                const auto k = static_cast<std::size_t>(r * out + c);
                const float q = std::clamp(std::round(w[k] / scales[static_cast<std::size_t>(c)]), -kWeightLevels,
                                           kWeightLevels);
                bytes[k] = static_cast<char>(static_cast<std::int8_t>(q));
            }
        const std::string weights = fresh("wq");
        builder_.constantRaw(weights, TensorType::int8, {in, out}, std::move(bytes));
        const std::string xq = fresh("xq"), xScale = fresh("xs"), xZero = fresh("xz");
        builder_.node("DynamicQuantizeLinear", {x}, {xq, xScale, xZero});
        const std::string product = op("MatMulInteger", {xq, weights, xZero});
        const std::string scale = op("Mul", {xScale, floats({out}, scales)});
        y = op("Mul", {op("Cast", {product}, {{"to", std::int64_t{1}}}), scale});
    }
    if (bias) y = add(y, randomFloats({out}, 0.02f));
    return y;
}

std::string LayerWriter::layerNorm(const std::string& x, std::int64_t width) {
    return op("LayerNormalization",
              {x, floats({width}, std::vector<float>(static_cast<std::size_t>(width), 1.0f)),
               floats({width}, std::vector<float>(static_cast<std::size_t>(width), 0.0f))},
              {{"axis", std::int64_t{-1}}, {"epsilon", 1e-5f}});
}

std::string LayerWriter::swish(const std::string& x) { return mul(x, op("Sigmoid", {x})); }

std::string LayerWriter::reshape(const std::string& x, const std::vector<std::int64_t>& shape) {
    return op("Reshape", {x, ints(shape)});
}

std::string LayerWriter::transpose(const std::string& x, const std::vector<std::int64_t>& perm) {
    return op("Transpose", {x}, {{"perm", perm}});
}

std::string LayerWriter::slice(const std::string& x, std::int64_t axis, std::int64_t start, std::int64_t end) {
    return op("Slice", {x, ints({start}), ints({end}), ints({axis})});
}

}  // namespace platform::ml::testing
