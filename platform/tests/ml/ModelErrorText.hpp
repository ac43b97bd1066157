#pragma once

// The text of the model error `f` throws ("" when it throws none), and its case in `code`.

#include <functional>
#include <string>

#include "platform/ml/ModelError.hpp"

namespace platform::ml::testing {

inline std::string modelErrorOf(const std::function<void()>& f, ModelErrorCode* code = nullptr) {
    try {
        f();
    } catch (const ModelError& e) {
        if (code) *code = e.errorCase();
        return e.what();
    }
    return "";
}

}  // namespace platform::ml::testing
