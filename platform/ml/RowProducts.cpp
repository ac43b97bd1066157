#include "platform/ml/RowProducts.hpp"

#include <cstring>

namespace platform::ml {

namespace {

// Four lanes, one SSE register on any x86-64 processor: the lanes and the order of the sums
// are the same everywhere.
typedef float Lanes __attribute__((vector_size(16)));

Lanes lanesAt(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// a · w over k values: eight running sums of four lanes over blocks of 32 values, then the
// sums in pairs, the lanes, then the values past the last whole block.
float dot(const float* a, const float* w, std::size_t k) {
    Lanes s0{}, s1{}, s2{}, s3{}, s4{}, s5{}, s6{}, s7{};
    std::size_t i = 0;
    for (; i + 32 <= k; i += 32) {
        s0 += lanesAt(a + i) * lanesAt(w + i);
        s1 += lanesAt(a + i + 4) * lanesAt(w + i + 4);
        s2 += lanesAt(a + i + 8) * lanesAt(w + i + 8);
        s3 += lanesAt(a + i + 12) * lanesAt(w + i + 12);
        s4 += lanesAt(a + i + 16) * lanesAt(w + i + 16);
        s5 += lanesAt(a + i + 20) * lanesAt(w + i + 20);
        s6 += lanesAt(a + i + 24) * lanesAt(w + i + 24);
        s7 += lanesAt(a + i + 28) * lanesAt(w + i + 28);
    }
    const Lanes s = ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
    float total = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < k; ++i) total += a[i] * w[i];
    return total;
}

}  // namespace

void rowProducts(const float* a, const float* w, std::size_t k, const float* bias, float* y, std::size_t first,
                 std::size_t last) {
    for (std::size_t n = first; n < last; ++n) {
        const float v = dot(a, w + n * k, k);
        y[n] = bias ? v + bias[n] : v;
    }
}

void rowProducts2(const float* a, const float* w, std::size_t k, const float* b, const float* r, std::size_t kr,
                  const float* bias, float* y, std::size_t first, std::size_t last) {
    for (std::size_t n = first; n < last; ++n) {
        const float v = dot(a, w + n * k, k) + dot(b, r + n * kr, kr);
        y[n] = bias ? v + bias[n] : v;
    }
}

}  // namespace platform::ml
