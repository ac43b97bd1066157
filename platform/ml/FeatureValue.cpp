#include "platform/ml/FeatureValue.hpp"

#include "platform/ml/ModelError.hpp"

namespace platform::ml {

std::string toString(FeatureType type) {
    switch (type) {
    case FeatureType::invalid: return "invalid";
    case FeatureType::int64: return "int64";
    case FeatureType::double_: return "double";
    case FeatureType::string: return "string";
    case FeatureType::multiArray: return "multi-array";
    }
    return "invalid";
}

FeatureValue::FeatureValue(std::shared_ptr<MultiArray> array) {
    if (array) value_ = std::move(array);
}

FeatureValue FeatureValue::fromInt64(std::int64_t v) {
    FeatureValue f;
    f.value_ = v;
    return f;
}

FeatureValue FeatureValue::fromDouble(double v) {
    FeatureValue f;
    f.value_ = v;
    return f;
}

FeatureValue FeatureValue::fromString(std::string v) {
    FeatureValue f;
    f.value_ = std::move(v);
    return f;
}

FeatureType FeatureValue::type() const noexcept {
    switch (value_.index()) {
    case 1: return FeatureType::int64;
    case 2: return FeatureType::double_;
    case 3: return FeatureType::string;
    case 4: return FeatureType::multiArray;
    default: return FeatureType::invalid;
    }
}

const std::shared_ptr<MultiArray>& FeatureValue::multiArrayValue() const noexcept {
    static const std::shared_ptr<MultiArray> none;
    if (auto* p = std::get_if<std::shared_ptr<MultiArray>>(&value_)) return *p;
    return none;
}

namespace {
[[noreturn]] void wrongKind(const char* wanted, FeatureType actual) {
    throw ModelError(ModelErrorCode::featureTypeMismatch,
                     std::string("Feature value is a ") + toString(actual) + ", not a " + wanted);
}
}  // namespace

std::int64_t FeatureValue::int64Value() const {
    if (auto* p = std::get_if<std::int64_t>(&value_)) return *p;
    wrongKind("int64", type());
}

double FeatureValue::doubleValue() const {
    if (auto* p = std::get_if<double>(&value_)) return *p;
    wrongKind("double", type());
}

const std::string& FeatureValue::stringValue() const {
    if (auto* p = std::get_if<std::string>(&value_)) return *p;
    wrongKind("string", type());
}

}  // namespace platform::ml
