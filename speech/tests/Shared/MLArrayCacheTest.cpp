#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/ml/FeatureProvider.hpp"
#include "speech/Shared/MLArrayCache.hpp"
#include "speech/Shared/ZeroCopyFeatureProvider.hpp"

using namespace ostrel;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using Shape = std::vector<std::int64_t>;
using Key = MLArrayCache::CacheKey;

TEST(MLArrayCache, HandsBackTheLastReturnedArrayCleared) {
    MLArrayCache cache(100);
    auto a = cache.getArray({1, 240000}, MultiArrayDataType::float32);
    auto b = cache.getArray({1, 240000}, MultiArrayDataType::float32);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->data()) % 64, 0u);
    a->setValue({0, 17}, 4.0);
    cache.returnArray(a);
    cache.returnArray(b);
    EXPECT_EQ(cache.getArray({1, 240000}, MultiArrayDataType::float32), b);  // last in, first out
    auto again = cache.getArray({1, 240000}, MultiArrayDataType::float32);
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->value({0, 17}), 0.0);  // cleared when returned
    // emptied list: a fresh zero-filled array
    auto fresh = cache.getArray({1, 240000}, MultiArrayDataType::float32);
    EXPECT_NE(fresh, a);
    EXPECT_EQ(fresh->value({0, 17}), 0.0);
}

TEST(MLArrayCache, ReusesOnlyForTheSameShapeAndType) {
    MLArrayCache cache(100);
    auto a = cache.getArray({2, 3}, MultiArrayDataType::float32);
    cache.returnArray(a);
    EXPECT_NE(cache.getArray({3, 2}, MultiArrayDataType::float32), a);
    EXPECT_NE(cache.getArray({2, 3}, MultiArrayDataType::float16), a);
    EXPECT_NE(cache.getArray({2, 3, 1}, MultiArrayDataType::float32), a);
    EXPECT_EQ(cache.getArray({2, 3}, MultiArrayDataType::float32), a);
    EXPECT_FALSE(Key({{2, 3}, MultiArrayDataType::float32}) == Key({{2, 3}, MultiArrayDataType::int32}));
    EXPECT_TRUE(Key({{2, 3}, MultiArrayDataType::float32}) == Key({{2, 3}, MultiArrayDataType::float32}));
}

TEST(MLArrayCache, PerKeyLimitShrinksWithTheNumberOfKeys) {
    MLArrayCache cache(100);
    const Key one{{4}, MultiArrayDataType::float32};
    for (int i = 0; i < 101; ++i) cache.returnArray(MultiArray::make({4}, MultiArrayDataType::float32));
    EXPECT_EQ(cache.spareCount(one), 100u);

    MLArrayCache three(100);
    const std::vector<Key> keys{{{1}, MultiArrayDataType::float32}, {{2}, MultiArrayDataType::float32}, {{3}, MultiArrayDataType::float32}};
    for (const auto& k : keys) three.returnArray(MultiArray::make(k.shape, k.dataType));
    for (int i = 0; i < 50; ++i) {
        for (const auto& k : keys) three.returnArray(MultiArray::make(k.shape, k.dataType));
    }
    for (const auto& k : keys) EXPECT_EQ(three.spareCount(k), 33u);

    // one array returned twice is kept once
    MLArrayCache dup(100);
    auto a = MultiArray::make({4}, MultiArrayDataType::float32);
    dup.returnArray(a);
    dup.returnArray(a);
    EXPECT_EQ(dup.spareCount(one), 1u);
}

TEST(MLArrayCache, PrewarmSpreadsUpToFivePerKey) {
    auto pairs = [](int n) {
        std::vector<MLArrayCache::ShapeAndType> list;
        for (int i = 0; i < n; ++i) list.push_back({{1, i + 1}, MultiArrayDataType::float32});
        return list;
    };
    for (auto [n, each] : {std::pair{1, 5u}, std::pair{20, 5u}, std::pair{30, 3u}, std::pair{120, 0u}}) {
        MLArrayCache cache(100);
        cache.prewarm(pairs(n));
        EXPECT_EQ(cache.keyCount(), static_cast<std::size_t>(n));
        EXPECT_EQ(cache.spareCount({{1, 1}, MultiArrayDataType::float32}), each) << n << " pairs";
        EXPECT_EQ(cache.spareCount({{1, n}, MultiArrayDataType::float32}), each) << n << " pairs";
    }
    MLArrayCache cache(100);
    cache.prewarm({});
    EXPECT_EQ(cache.keyCount(), 0u);
    auto old = MultiArray::make({1, 1}, MultiArrayDataType::float32);
    cache.returnArray(old);
    cache.prewarm(pairs(1));  // replaces what the key held
    for (int i = 0; i < 5; ++i) EXPECT_NE(cache.getArray({1, 1}, MultiArrayDataType::float32), old);
    cache.clear();
    EXPECT_EQ(cache.keyCount(), 0u);
}

TEST(MLArrayCache, SafeUnderConcurrentUseAndNeverHandsOneArrayToTwoHolders) {
    MLArrayCache cache(100);
    constexpr int threads = 8, rounds = 400;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                const Shape shape{1, 16 + (r % 3)};
                const auto type = (r + t) % 2 ? MultiArrayDataType::float32 : MultiArrayDataType::int32;
                auto a = cache.getArray(shape, type);
                wrong[t] += a->shape() != shape || a->dataType() != type || a->value({0, 5}) != 0.0;
                a->setValue({0, 5}, t + 1);  // a second holder would see this
                cache.returnArray(a);
                if (r % 97 == 0) cache.clear();
            }
        });
    }
    for (auto& w : workers) w.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(MLArrayCache, SharedInstanceHoldsAHundred) {
    EXPECT_EQ(&sharedMLArrayCache(), &sharedMLArrayCache());
    EXPECT_EQ(sharedMLArrayCache().maxCacheSize(), 100);
}

TEST(ZeroCopyFeatureProvider, ChainsOneValueUnderTheNextInputName) {
    auto encoded = MultiArray::make({1, 8}, MultiArrayDataType::float32);
    DictionaryFeatureProvider outputs({{"encoder", encoded}, {"length", platform::ml::FeatureValue::fromInt64(8)}});
    EXPECT_EQ(ZeroCopyFeatureProvider::chain(outputs, "missing", "x"), nullptr);
    auto next = ZeroCopyFeatureProvider::chain(outputs, "encoder", "encoder_output");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->featureNames(), (std::set<std::string>{"encoder_output"}));
    EXPECT_EQ(next->featureValue("encoder_output")->multiArrayValue(), encoded);
    EXPECT_FALSE(next->featureValue("encoder").has_value());
}
