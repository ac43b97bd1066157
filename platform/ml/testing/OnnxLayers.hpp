#pragma once

// Test helper: neural-network layers with random weights on top of OnnxModelBuilder, for
// models whose cost matters and whose numbers do not (benchmarks at a real model's size,
// shape tests). Every call adds its nodes and initialisers under fresh names and returns the
// name of its output, so layers chain:
//   LayerWriter w(builder, 7);
//   auto h = w.linear("x", 1024, 4096);
//   h = w.swish(h);
// Weights are uniform with the standard deviation 1/sqrt(fan-in), so activations keep their
// scale through deep stacks. With `quantised` set, linear layers hold int8 weights limited to
// 7 bits (-63..63, one scale per output column) and run as DynamicQuantizeLinear (uint8
// activations) + MatMulInteger, the runtime's 8-bit dynamic quantisation. The 7-bit range keeps
// the integer sums exact on every x86-64 CPU, with or without VNNI (see linear()).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace platform::ml::testing {

// A fast reproducible generator (xorshift64*), good enough for weights.
class RandomWeights {
public:
    explicit RandomWeights(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Uniform in [-1, 1).
    float next();
    // `count` values, uniform with standard deviation `deviation`.
    std::vector<float> uniform(std::size_t count, float deviation);

private:
    std::uint64_t state_;
};

class LayerWriter {
public:
    LayerWriter(OnnxModelBuilder& builder, std::uint64_t seed, bool quantised = false);

    OnnxModelBuilder& builder() noexcept { return builder_; }
    RandomWeights& random() noexcept { return random_; }
    // A name not used before, from `hint`.
    std::string fresh(const std::string& hint);

    // One node with one output; returns the output's name.
    std::string op(const std::string& type, const std::vector<std::string>& inputs,
                   const std::vector<Attribute>& attributes = {});
    std::string floats(const std::vector<std::int64_t>& dims, const std::vector<float>& values);
    std::string ints(const std::vector<std::int64_t>& values);  // a 1-D int64 constant
    std::string scalar(float value);
    std::string randomFloats(const std::vector<std::int64_t>& dims, float deviation);

    // x [..., in] -> [..., out]: x W (+ b).
    std::string linear(const std::string& x, std::int64_t in, std::int64_t out, bool bias = true);
    // Over the last axis, with unit scale and zero shift.
    std::string layerNorm(const std::string& x, std::int64_t width);
    std::string swish(const std::string& x);
    std::string relu(const std::string& x) { return op("Relu", {x}); }
    std::string add(const std::string& a, const std::string& b) { return op("Add", {a, b}); }
    std::string mul(const std::string& a, const std::string& b) { return op("Mul", {a, b}); }
    std::string reshape(const std::string& x, const std::vector<std::int64_t>& shape);
    std::string transpose(const std::string& x, const std::vector<std::int64_t>& perm);
    std::string slice(const std::string& x, std::int64_t axis, std::int64_t start, std::int64_t end);

private:
    OnnxModelBuilder& builder_;
    RandomWeights random_;
    bool quantised_;
    int counter_ = 0;
};

}  // namespace platform::ml::testing
