#pragma once

#include <array>

namespace ostrel {

struct KestrilConstants {
    // Frame buckets of the synthesiser, one synthesizer model each.
    static constexpr std::array<int, 8> frameBuckets{256, 384, 512, 640, 768, 896, 1024, 2048};
};

}  // namespace ostrel
