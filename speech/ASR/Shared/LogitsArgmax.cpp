#include "speech/ASR/Shared/LogitsArgmax.hpp"

#include <algorithm>

#include "speech/ASR/Shared/ArrayElementReader.hpp"

namespace ostrel::LogitsArgmax {

namespace {
int argmax(const float* row, std::int64_t n) {
    int best = 0;
    for (std::int64_t j = 1; j < n; ++j) {
        if (row[j] > row[best]) best = static_cast<int>(j);
    }
    return best;
}
}  // namespace

std::vector<int> argmaxPerFrame(const platform::ml::MultiArray& logits, int frames) {
    std::vector<int> out;
    if (frames <= 0 || logits.shape().size() < 3) return out;
    const std::int64_t vocabulary = logits.shape()[2];
    const std::int64_t frameStride = logits.strides()[1];
    const std::int64_t n = std::min<std::int64_t>(frames, logits.shape()[1]);
    if (vocabulary <= 0 || n <= 0) return out;
    out.reserve(static_cast<std::size_t>(n));
    if (logits.dataType() == platform::ml::MultiArrayDataType::float32) {
        const float* base = logits.dataAs<float>();
        for (std::int64_t i = 0; i < n; ++i) out.push_back(argmax(base + i * frameStride, vocabulary));
        return out;
    }
    // Every other element type is read as what it is, frame by frame into one buffer (only the
    // vocabulary of each frame is read, never the padding after it).
    std::vector<float> row(static_cast<std::size_t>(vocabulary), 0.0f);
    const std::int64_t valueStride = logits.strides()[2];
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t j = 0; j < vocabulary; ++j)
            row[static_cast<std::size_t>(j)] = ArrayElementReader::at(logits, i * frameStride + j * valueStride);
        out.push_back(argmax(row.data(), vocabulary));
    }
    return out;
}

}  // namespace ostrel::LogitsArgmax
