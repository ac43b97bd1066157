#pragma once
// Zero-filled caches of the cache-aware streaming encoders, and their read-back from a prediction.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ml/FeatureProvider.hpp"
#include "platform/ml/MultiArray.hpp"

namespace ostrel {

struct EncoderCacheManager {
    struct CacheConfig {
        std::vector<std::int64_t> channelShape;
        std::vector<std::int64_t> timeShape;
        std::vector<std::int64_t> lenShape;
    };
    struct Caches {
        platform::ml::MultiArrayPtr channel;  // float32
        platform::ml::MultiArrayPtr time;     // float32
        platform::ml::MultiArrayPtr len;      // int32
    };

    static platform::ml::MultiArrayPtr createZeroArray(const std::vector<std::int64_t>& shape,
                                                       platform::ml::MultiArrayDataType dataType);
    static Caches createInitialCaches(const CacheConfig& config);
    // Each member is null when the output lacks the feature or it is not a multi-array.
    static Caches extractCachesFromOutput(const platform::ml::FeatureProvider& output, const std::string& channelKey,
                                          const std::string& timeKey, const std::string& lenKey);
};

}  // namespace ostrel
