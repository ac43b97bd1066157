#include "speech/TTS/StyleTTS2/StyleTTS2GlueOps.hpp"

#include <cblas.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>

#include "platform/ml/Float16.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"

namespace ostrel {

namespace {
void require(bool condition, const char* what) {
    if (!condition) throw std::invalid_argument(std::string("StyleTTS2 glue: ") + what);
}
std::size_t sz(std::int64_t v) { return static_cast<std::size_t>(v); }
}  // namespace

namespace StyleTTS2GlueOps {

std::vector<int> roundDurations(const platform::ml::MultiArray& logits) {
    const auto& shape = logits.shape();
    if (shape.size() != 3)
        throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, T, C]", platform::ml::shapeString(shape));
    const std::int64_t tokens = shape[1], classes = shape[2];
    std::vector<int> durations;
    durations.reserve(sz(tokens));
    for (std::int64_t i = 0; i < tokens; ++i) {
        float sum = 0.0f;
        for (std::int64_t j = 0; j < classes; ++j) {
            const float x = static_cast<float>(logits.value({0, i, j}));
            sum += 1.0f / (std::exp(-x) + 1.0f);
        }
        require(std::isfinite(sum), "non-finite duration");
        const long d = std::lround(sum);
        durations.push_back(d > 1 ? static_cast<int>(d) : 1);
    }
    return durations;
}

Alignment buildAlignmentMatrix(const std::vector<int>& durations) {
    long total = 0;
    for (int d : durations) {
        require(d >= 0, "negative duration");
        total += d;
    }
    Alignment a;
    a.totalFrames = static_cast<int>(total);
    a.matrix.assign(durations.size() * sz(total), 0.0f);
    std::size_t start = 0;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        for (int k = 0; k < durations[i]; ++k) a.matrix[i * sz(total) + start + sz(k)] = 1.0f;
        start += sz(durations[i]);
    }
    return a;
}

std::vector<float> matmulAligned(const std::vector<float>& features, int channels, int realN,
                                 const std::vector<float>& alignment, int totalFrames) {
    require(channels >= 0 && realN >= 0 && totalFrames >= 0, "negative size");
    require(features.size() == sz(channels) * sz(realN), "features do not hold C x N values");
    require(alignment.size() == sz(realN) * sz(totalFrames), "alignment does not hold N x F values");
    std::vector<float> out(sz(channels) * sz(totalFrames), 0.0f);
    if (out.empty()) return out;
    if (realN == 0) return out;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, channels, totalFrames, realN, 1.0f, features.data(), realN,
                alignment.data(), totalFrames, 0.0f, out.data(), totalFrames);
    return out;
}

std::vector<float> transposeLast2D(const std::vector<float>& values, int rows, int cols) {
    require(rows >= 0 && cols >= 0 && values.size() == sz(rows) * sz(cols), "values do not hold rows x cols");
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < sz(rows); ++i)
        for (std::size_t j = 0; j < sz(cols); ++j) out[j * sz(rows) + i] = values[i * sz(cols) + j];
    return out;
}

std::vector<float> hifiganShift(const std::vector<float>& values, int channels, int frames) {
    require(channels >= 0 && frames >= 0 && values.size() == sz(channels) * sz(frames), "values do not hold C x F");
    std::vector<float> out(values.size());
    for (std::size_t c = 0; c < sz(channels); ++c) {
        const std::size_t row = c * sz(frames);
        if (frames == 0) continue;
        out[row] = values[row];
        for (std::size_t t = 1; t < sz(frames); ++t) out[row + t] = values[row + t - 1];
    }
    return out;
}

BlendedStyle blendStyle(const std::vector<float>& sPred256, const std::vector<float>& refS256, float alpha, float beta) {
    constexpr std::size_t dim = StyleTTS2Constants::styleDim, half = StyleTTS2Constants::refSplit;
    require(sPred256.size() == dim && refS256.size() == dim, "styles must hold 256 values");
    BlendedStyle b;
    b.ref128.resize(half);
    b.s128.resize(half);
    for (std::size_t i = 0; i < half; ++i) {
        b.ref128[i] = alpha * sPred256[i] + (1.0f - alpha) * refS256[i];
        b.s128[i] = beta * sPred256[half + i] + (1.0f - beta) * refS256[half + i];
    }
    return b;
}

}  // namespace StyleTTS2GlueOps

namespace StyleTTS2MultiArray {

namespace {
std::size_t elementCount(const std::vector<std::int64_t>& shape) {
    std::int64_t n = 1;
    for (auto d : shape) n *= d;
    return shape.empty() ? 1 : sz(n);
}
}  // namespace

std::shared_ptr<platform::ml::MultiArray> makeFloat32(const std::vector<float>& values,
                                                      const std::vector<std::int64_t>& shape) {
    require(values.size() == elementCount(shape), "value count does not match the shape");
    auto array = platform::ml::MultiArray::make(shape, platform::ml::MultiArrayDataType::float32);
    if (!values.empty()) std::memcpy(array->data(), values.data(), values.size() * sizeof(float));
    return array;
}

std::shared_ptr<platform::ml::MultiArray> makeInt32(const std::vector<std::int32_t>& values,
                                                    const std::vector<std::int64_t>& shape) {
    require(values.size() == elementCount(shape), "value count does not match the shape");
    auto array = platform::ml::MultiArray::make(shape, platform::ml::MultiArrayDataType::int32);
    if (!values.empty()) std::memcpy(array->data(), values.data(), values.size() * sizeof(std::int32_t));
    return array;
}

std::vector<float> extractFloats(const platform::ml::MultiArray& array) {
    using T = platform::ml::MultiArrayDataType;
    const std::size_t n = sz(array.count());
    std::vector<float> out(n);
    switch (array.dataType()) {
        case T::float16: {
            const auto* p = array.dataAs<std::uint16_t>();
            for (std::size_t i = 0; i < n; ++i) out[i] = platform::ml::halfToFloat(p[i]);
            break;
        }
        case T::float32:
            if (n) std::memcpy(out.data(), array.data(), n * sizeof(float));
            break;
        case T::float64: {
            const auto* p = array.dataAs<double>();
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(p[i]);
            break;
        }
        case T::int32: {
            const auto* p = array.dataAs<std::int32_t>();
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(p[i]);
            break;
        }
    }
    return out;
}

std::vector<std::int64_t> shape(const platform::ml::MultiArray& array) { return array.shape(); }

}  // namespace StyleTTS2MultiArray

}  // namespace ostrel
