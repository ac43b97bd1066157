#pragma once

#include "platform/Error.hpp"

namespace platform::ml {

enum class ModelErrorCode {
    modelNotFound,         // the model folder or its file is missing
    invalidModel,          // the model file or its state.json cannot be read
    functionNotFound,      // the configured function is not in the model
    featureMissing,        // a required input is absent from the provider
    featureTypeMismatch,   // an input or backing has the wrong kind or element type
    featureShapeMismatch,  // an input or backing has the wrong rank or dimensions
    stateMissing,          // a stateful model predicted without its State, or with another model's
    predictionFailed,      // the engine refused the prediction
    invalidArray,          // a multi-array was described inconsistently
};

// Every failure of the model runtime; what() names the model and the feature concerned.
class ModelError : public CaseError<ModelErrorCode> {
public:
    using CaseError::CaseError;
};

}  // namespace platform::ml
