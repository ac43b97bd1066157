#pragma once

#include "platform/Error.hpp"

#include <cstdint>
#include <string>

namespace ostrel {

enum class LuxTtsErrorCase {
    downloadFailed,
    modelFileNotFound,
    corruptedModel,
    tokenizerFailed,
    invalidPromptAudio,
    inputTooLong,
    degenerateDuration,
    inferenceFailed,
    notInitialized,
};

class LuxTtsError : public platform::CaseError<LuxTtsErrorCase> {
public:
    static LuxTtsError downloadFailed(const std::string& text);
    static LuxTtsError modelFileNotFound(const std::string& text);
    static LuxTtsError corruptedModel(const std::string& name, const std::string& underlying);
    static LuxTtsError tokenizerFailed(const std::string& text);
    static LuxTtsError invalidPromptAudio(const std::string& text);
    static LuxTtsError inputTooLong(const std::string& text);
    static LuxTtsError degenerateDuration(std::int64_t featuresLength, std::int64_t tokensCount);
    static LuxTtsError inferenceFailed(const std::string& stage, const std::string& underlying);
    static LuxTtsError notInitialized();

private:
    using CaseError::CaseError;
};

}  // namespace ostrel
