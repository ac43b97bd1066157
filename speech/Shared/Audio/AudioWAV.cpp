#include "speech/Shared/Audio/AudioWAV.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

std::uint32_t toU32(double v) {
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

}  // namespace

std::vector<std::uint8_t> AudioWAV::data(std::span<const float> samples, double sampleRate, bool normalize) {
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    const bool scale = normalize && peak > 0;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    put32(out, dataBytes + 36);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, toU32(sampleRate));
    put32(out, toU32(sampleRate * 2));
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    for (float s : samples) {
        float v = scale ? s / peak : s;
        std::int16_t q;
        if (v < 1) {
            q = static_cast<std::int16_t>(std::max(v, -1.0f) * 32767.0f);
        } else {
            q = 32767;
        }
        put16(out, static_cast<std::uint16_t>(q));
    }
    return out;
}

}  // namespace ostrel
