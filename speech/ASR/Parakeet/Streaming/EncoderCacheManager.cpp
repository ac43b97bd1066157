#include "speech/ASR/Parakeet/Streaming/EncoderCacheManager.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;

MultiArrayPtr EncoderCacheManager::createZeroArray(const std::vector<std::int64_t>& shape, MultiArrayDataType dataType) {
    return MultiArray::make(shape, dataType);  // owned storage starts zero-filled
}

EncoderCacheManager::Caches EncoderCacheManager::createInitialCaches(const CacheConfig& config) {
    Caches c;
    c.channel = createZeroArray(config.channelShape, MultiArrayDataType::float32);
    c.time = createZeroArray(config.timeShape, MultiArrayDataType::float32);
    c.len = createZeroArray(config.lenShape, MultiArrayDataType::int32);
    return c;
}

EncoderCacheManager::Caches EncoderCacheManager::extractCachesFromOutput(const platform::ml::FeatureProvider& output,
                                                                         const std::string& channelKey,
                                                                         const std::string& timeKey,
                                                                         const std::string& lenKey) {
    auto read = [&](const std::string& key) -> MultiArrayPtr {
        const auto v = output.featureValue(key);
        return v ? v->multiArrayValue() : nullptr;
    };
    return {read(channelKey), read(timeKey), read(lenKey)};
}

}  // namespace ostrel
