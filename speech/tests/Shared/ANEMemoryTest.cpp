#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/DiarizerError.hpp"
#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/ANEMemoryUtils.hpp"
#include "speech/Shared/ZeroCopyDiarizerFeatureProvider.hpp"

using namespace ostrel;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using Shape = std::vector<std::int64_t>;

TEST(ANEMemoryUtils, PadsOnlyTheInnermostDimension) {
    const std::vector<std::pair<Shape, Shape>> cases{
        {{2, 3, 100}, {336, 112, 1}}, {{4, 64}, {64, 1}}, {{100}, {1}}, {{}, {}}, {{2, 20}, {32, 1}}, {{3, 1}, {16, 1}}};
    for (const auto& [shape, strides] : cases) {
        EXPECT_EQ(ANEMemoryUtils::calculateOptimalStrides(shape), strides) << platform::ml::shapeString(shape);
    }
    const Shape huge{2, std::int64_t{1} << 40, std::int64_t{1} << 40, 16};
    EXPECT_THROW(ANEMemoryUtils::calculateOptimalStrides(huge), ANEMemoryError);
}

TEST(ANEMemoryUtils, AlignedArraysAreAlignedSizedAndCleared) {
    auto small = ANEMemoryUtils::createAlignedArray({3}, MultiArrayDataType::float32, true);
    EXPECT_EQ(small->allocatedBytes(), 64u);
    EXPECT_EQ(small->strides(), (Shape{1}));
    auto padded = ANEMemoryUtils::createAlignedArray({2, 20}, MultiArrayDataType::float32, true);
    EXPECT_EQ(padded->strides(), (Shape{32, 1}));
    EXPECT_EQ(padded->allocatedBytes(), 256u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(padded->data()) % 64, 0u);
    const float* raw = padded->dataAs<float>();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(raw[i], 0.0f);  // padding included
    EXPECT_EQ(ANEMemoryUtils::createAlignedArray({2, 3}, MultiArrayDataType::float16, false)->allocatedBytes(), 64u);
    EXPECT_EQ(ANEMemoryUtils::getElementSize(MultiArrayDataType::float16), 2u);
    EXPECT_EQ(ANEMemoryUtils::getElementSize(MultiArrayDataType::float64), 8u);
    EXPECT_EQ(ANEMemoryUtils::getElementSize(MultiArrayDataType::int32), 4u);
}

TEST(ANEMemoryUtils, ViewsShareMemoryAndStayInsideTheSource) {
    auto source = ANEMemoryUtils::createAlignedArray({2, 20}, MultiArrayDataType::float32, true);  // 64 elements of storage
    auto exact = ANEMemoryUtils::createZeroCopyView(source, 32, {1, 32});
    exact->setValue({0, 5}, 3.0);
    EXPECT_EQ(source->value({1, 5}), 3.0);
    EXPECT_THROW(ANEMemoryUtils::createZeroCopyView(source, 33, {1, 32}), ANEMemoryError);
    EXPECT_THROW(ANEMemoryUtils::createZeroCopyView(source, -1, {1, 4}), ANEMemoryError);
    // a view keeps its source alive
    std::weak_ptr<MultiArray> weak = source;
    source.reset();
    EXPECT_FALSE(weak.expired());
    exact.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(ANEMemoryUtils, StrideAwareCopyMovesRowsBetweenLayouts) {
    auto dense = MultiArray::fromFloats({2, 3}, std::vector<float>{1, 2, 3, 4, 5, 6});
    auto padded = ANEMemoryUtils::createAlignedArray({2, 3}, MultiArrayDataType::float32, true);
    ANEMemoryUtils::strideAwareCopy(*dense, *padded);
    EXPECT_EQ(padded->toFloats(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(padded->dataAs<float>()[3], 0.0f);  // padding untouched
    auto again = ANEMemoryUtils::createAlignedArray({2, 3}, MultiArrayDataType::float32, false);
    ANEMemoryUtils::strideAwareCopy(*padded, *again);  // same strides: one block
    EXPECT_EQ(again->toFloats(), padded->toFloats());
    auto wrongShape = MultiArray::make({3, 2}, MultiArrayDataType::float32);
    EXPECT_THROW(ANEMemoryUtils::strideAwareCopy(*dense, *wrongShape), ANEMemoryError);
    auto wrongType = MultiArray::make({2, 3}, MultiArrayDataType::int32);
    EXPECT_THROW(ANEMemoryUtils::strideAwareCopy(*dense, *wrongType), ANEMemoryError);
}

// Double-precision arrays: 64 bytes are only 8 elements, so the padding of the last row is not
// hidden by the rounding. [2, 1] has strides [16, 1] and a padded extent of 32 elements.
TEST(ANEMemoryUtils, DoublePrecisionArraysOwnTheirLastRowsPadding) {
    auto source = ANEMemoryUtils::createAlignedArray({2, 1}, MultiArrayDataType::float64, true);
    EXPECT_EQ(source->strides(), (Shape{16, 1}));
    EXPECT_EQ(source->allocatedBytes(), 256u);
    source->setValue({1, 0}, 4.0);
    source->dataAs<double>()[31] = -2.5;  // the last element of the padding

    // a view that ends exactly at the padded extent is allowed, one element further is not
    auto tail = ANEMemoryUtils::createZeroCopyView(source, 16, {1, 16});
    EXPECT_EQ(tail->value({0, 0}), 4.0);
    EXPECT_EQ(tail->value({0, 15}), -2.5);
    EXPECT_THROW(ANEMemoryUtils::createZeroCopyView(source, 17, {1, 16}), ANEMemoryError);

    // arrays of one layout are copied as one block, padding included
    auto copy = ANEMemoryUtils::createAlignedArray({2, 1}, MultiArrayDataType::float64, true);
    ANEMemoryUtils::strideAwareCopy(*source, *copy);
    EXPECT_EQ(copy->value({1, 0}), 4.0);
    EXPECT_EQ(copy->dataAs<double>()[31], -2.5);
}

TEST(ANEMemoryUtils, HalfPrecisionConversionKeepsStorageOrder) {
    auto source = MultiArray::fromFloats({2, 16}, std::vector<float>(32, 0.5f));
    source->setValue({1, 15}, -2.0);
    auto half = ANEMemoryUtils::convertToFloat16(*source);
    EXPECT_EQ(half->dataType(), MultiArrayDataType::float16);
    EXPECT_EQ(half->value({1, 15}), -2.0);
    EXPECT_EQ(half->value({0, 0}), 0.5);
    auto ints = MultiArray::make({2}, MultiArrayDataType::int32);
    try {
        ANEMemoryUtils::convertToFloat16(*ints);
        FAIL();
    } catch (const ANEMemoryError& e) {
        EXPECT_EQ(e.errorCase(), ANEMemoryErrorCase::unsupportedDataType);
    }
}

TEST(ANEMemoryOptimizer, PoolReusesOnlyForTheSameShapeAndType) {
    ANEMemoryOptimizer pool;
    auto a = pool.getPooledBuffer("mel", {1, 80}, MultiArrayDataType::float32);
    a->setValue({0, 3}, 9.0);
    EXPECT_EQ(pool.getPooledBuffer("mel", {1, 80}, MultiArrayDataType::float32), a);
    auto otherShape = pool.getPooledBuffer("mel", {1, 81}, MultiArrayDataType::float32);
    EXPECT_NE(otherShape, a);
    EXPECT_EQ(otherShape->value({0, 3}), 0.0);
    auto otherType = pool.getPooledBuffer("mel", {1, 81}, MultiArrayDataType::float16);
    EXPECT_NE(otherType, otherShape);
    EXPECT_NE(pool.getPooledBuffer("mel", {1, 80}, MultiArrayDataType::float32), a);  // a left the pool
    EXPECT_EQ(a->value({0, 3}), 9.0);  // but stays usable by its holder
    EXPECT_NE(pool.getPooledBuffer("other", {1, 80}, MultiArrayDataType::float32), a);
    EXPECT_EQ(pool.pooledCount(), 2u);

    auto before = pool.getPooledBuffer("mel", {1, 80}, MultiArrayDataType::float32);
    pool.initializePooledBuffer("mel", {1, 80}, MultiArrayDataType::float32);
    EXPECT_NE(pool.getPooledBuffer("mel", {1, 80}, MultiArrayDataType::float32), before);
    pool.clearBufferPool();
    EXPECT_EQ(pool.pooledCount(), 0u);
}

TEST(ANEMemoryOptimizer, PoolIsSafeUnderConcurrentUse) {
    ANEMemoryOptimizer pool;
    constexpr int threads = 8, rounds = 300;
    std::vector<std::vector<std::shared_ptr<MultiArray>>> seen(threads);
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                const std::int64_t width = 8 + (r % 3);
                const auto type = r % 2 ? MultiArrayDataType::float32 : MultiArrayDataType::float16;
                auto a = pool.getPooledBuffer("k" + std::to_string(r % 4), {2, width}, type);
                wrong[t] += a->shape() != Shape{2, width} || a->dataType() != type;
                if (r % 50 == 0) pool.clearBufferPool();
            }
            seen[t].push_back(pool.getPooledBuffer("same", {4}, MultiArrayDataType::int32));
        });
    }
    for (auto& w : workers) w.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0);
    // after the churn, one key with one shape yields one array to everybody who asks
    auto shared = pool.getPooledBuffer("same", {4}, MultiArrayDataType::int32);
    EXPECT_EQ(pool.getPooledBuffer("same", {4}, MultiArrayDataType::int32), shared);
}

TEST(ANEMemoryOptimizer, OptimizedCopyFillsFromTheOffset) {
    ANEMemoryOptimizer pool;
    auto a = MultiArray::make({8}, MultiArrayDataType::float32);
    a->fill(-1);
    const std::vector<float> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    pool.optimizedCopy(ten, *a, 2, false);
    EXPECT_EQ(a->toFloats(), (std::vector<float>{-1, -1, 1, 2, 3, 4, 5, 6}));
    a->fill(-1);
    pool.optimizedCopy(std::vector<float>{1, 2, 3}, *a, 2, true);
    EXPECT_EQ(a->toFloats(), (std::vector<float>{-1, -1, 1, 2, 3, 0, 0, 0}));
    a->fill(-1);
    pool.optimizedCopy(std::vector<float>{1, 2, 3}, *a, 2, false);
    EXPECT_EQ(a->toFloats(), (std::vector<float>{-1, -1, 1, 2, 3, -1, -1, -1}));
    pool.optimizedCopy(ten, *a, 9, true);  // past the end: nothing
    EXPECT_EQ(a->value({0}), -1.0);

    auto half = MultiArray::make({4}, MultiArrayDataType::float16);
    pool.optimizedCopy(ten, *half, 0, true);
    EXPECT_EQ(half->toFloats(), (std::vector<float>{0, 0, 0, 0}));
}

TEST(ANEMemoryOptimizer, ViewsAreCheckedAgainstTheSource) {
    ANEMemoryOptimizer pool;
    auto source = pool.createAlignedArray({4, 16}, MultiArrayDataType::float32);
    auto view = pool.createZeroCopyView(source, {2, 16}, 32);
    view->setValue({0, 0}, 5.0);
    EXPECT_EQ(source->value({2, 0}), 5.0);
    try {
        pool.createZeroCopyView(source, {2, 16}, 33);
        FAIL();
    } catch (const DiarizerError& e) {
        EXPECT_EQ(e.errorCase(), DiarizerErrorCase::invalidArrayBounds);
        EXPECT_STREQ(e.what(), "Array bounds exceeded for zero-copy view.");
    }
    // Plain counts fit (4 x 3 = 12 <= 16) but padded rows of 16 would reach element 35 of a
    // 16-element borrowed source: refused rather than reading outside it.
    std::vector<float> storage(16);
    auto borrowed = std::make_shared<MultiArray>(storage.data(), Shape{16}, MultiArrayDataType::float32, Shape{1});
    EXPECT_THROW(pool.createZeroCopyView(borrowed, {3, 3}, 0), DiarizerError);
    try {
        pool.createAlignedArray({std::int64_t{1} << 40, std::int64_t{1} << 30}, MultiArrayDataType::float32);
        FAIL();
    } catch (const DiarizerError& e) {
        EXPECT_EQ(e.errorCase(), DiarizerErrorCase::memoryAllocationFailed);
        EXPECT_STREQ(e.what(), "Failed to allocate ANE-aligned memory.");
    }
}

TEST(ANEMemoryOptimizer, PrefetchTouchesWithoutChanging) {
    auto a = MultiArray::fromFloats({3}, std::vector<float>{1, 2, 3});
    prefetchToNeuralEngine(*a);
    prefetchToNeuralEngine(*MultiArray::make({0}, MultiArrayDataType::float32));
    EXPECT_EQ(a->toFloats(), (std::vector<float>{1, 2, 3}));
}

TEST(ZeroCopyDiarizerFeatureProvider, ChainsValuesWithoutCopying) {
    auto embedding = MultiArray::make({1, 4}, MultiArrayDataType::float32);
    DictionaryFeatureProvider source({{"embedding", embedding}});
    EXPECT_EQ(ZeroCopyDiarizerFeatureProvider::chain(source, "missing", "x"), nullptr);
    auto mask = MultiArray::make({1}, MultiArrayDataType::float32);
    auto chained = ZeroCopyDiarizerFeatureProvider::chain(source, "embedding", "input",
                                                          {{"input", FeatureValue::fromInt64(1)}, {"mask", mask}});
    ASSERT_NE(chained, nullptr);
    EXPECT_EQ(chained->featureNames(), (std::set<std::string>{"input", "mask"}));
    EXPECT_EQ(chained->featureValue("input")->multiArrayValue(), embedding);  // replaced, same array
    EXPECT_FALSE(chained->featureValue("nope").has_value());

    std::vector<std::shared_ptr<MultiArray>> waves(3, embedding), masks(2, mask);
    auto batch = ZeroCopyDiarizerFeatureProvider::batchProvider(waves, masks);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1]->featureNames(), (std::set<std::string>{"mask", "waveform"}));
}

TEST(ZeroCopyDiarizerFeatureProvider, FeedsOneModelsOutputToTheNext) {
    using namespace platform::ml::testing;
    TempFolder tmp;
    auto first = platform::ml::Model::load(OnnxModelBuilder()
                                               .input("x", TensorType::float32, {1, 4})
                                               .node("Neg", {"x"}, {"negated"})
                                               .output("negated", TensorType::float32, {1, 4})
                                               .saveModelFolder(tmp / "First.mlmodelc"));
    auto second = platform::ml::Model::load(OnnxModelBuilder()
                                                .input("waveform", TensorType::float32, {1, 4})
                                                .node("Abs", {"waveform"}, {"y"})
                                                .output("y", TensorType::float32, {1, 4})
                                                .saveModelFolder(tmp / "Second.mlmodelc"));
    auto out = first->prediction(DictionaryFeatureProvider({{"x", MultiArray::fromFloats({1, 4}, std::vector<float>{1, -2, 3, -4})}}));
    auto next = ZeroCopyDiarizerFeatureProvider::chain(out, "negated", "waveform");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->featureValue("waveform")->multiArrayValue(), out.multiArray("negated"));
    EXPECT_EQ(second->prediction(*next).multiArray("y")->toFloats(), (std::vector<float>{1, 2, 3, 4}));
}
