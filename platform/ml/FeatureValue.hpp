#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/ml/MultiArray.hpp"

namespace platform::ml {

enum class FeatureType { invalid, int64, double_, string, multiArray };

std::string toString(FeatureType type);

// One named value exchanged with a model. A multi-array value shares the array (no copy).
class FeatureValue {
public:
    FeatureValue() = default;
    FeatureValue(std::shared_ptr<MultiArray> array);  // NOLINT: implicit on purpose

    static FeatureValue fromMultiArray(std::shared_ptr<MultiArray> array) { return FeatureValue(std::move(array)); }
    static FeatureValue fromInt64(std::int64_t v);
    static FeatureValue fromDouble(double v);
    static FeatureValue fromString(std::string v);

    FeatureType type() const noexcept;
    // The array, or null when this value is not a multi-array.
    const std::shared_ptr<MultiArray>& multiArrayValue() const noexcept;
    std::int64_t int64Value() const;
    double doubleValue() const;
    const std::string& stringValue() const;

private:
    std::variant<std::monostate, std::int64_t, double, std::string, std::shared_ptr<MultiArray>> value_;
};

}  // namespace platform::ml
