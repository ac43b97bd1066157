#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/SystemLog.hpp"

namespace ostrel::testing {

// A 256-value embedding pointing mostly along axis `voice`, with a small tilt along
// axis `tiltAxis`; voices on different axes are orthogonal (cosine distance 1).
inline std::vector<float> voice(std::size_t axis, float tilt = 0.0f, std::size_t tiltAxis = 255, float scale = 1.0f) {
    std::vector<float> v(256, 0.0f);
    v[axis] = scale;
    v[tiltAxis] += tilt * scale;
    return v;
}

// A unit vector at cosine distance d from axis 0, in the plane of axes 0 and 1.
inline std::vector<float> atDistance(float d) {
    std::vector<float> v(256, 0.0f);
    const float c = 1.0f - d;
    v[0] = c;
    v[1] = std::sqrt(std::max(0.0f, 1.0f - c * c));
    return v;
}

// Messages of one category in the in-memory system log since the last clear.
inline std::vector<std::string> loggedMessages(const std::string& category) {
    std::vector<std::string> out;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.category == category) out.push_back(e.message);
    return out;
}

inline bool logged(const std::string& category, const std::string& message) {
    for (const auto& m : loggedMessages(category))
        if (m == message) return true;
    return false;
}

}  // namespace ostrel::testing
