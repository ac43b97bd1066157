#pragma once

#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class StyleTTS2ErrorCase {
    modelFileNotFound,
    corruptedModel,
    downloadFailed,
    unsupportedReferenceAudio,
    textTooLong,
    noBucketAvailable,
    phonemizationFailed,
    inferenceFailed,
    invalidTensorShape,
    notInitialized
};

// Every failure of the StyleTTS2 synthesiser; what() is the case's fixed description.
class StyleTTS2Error : public platform::CaseError<StyleTTS2ErrorCase> {
public:
    static StyleTTS2Error modelFileNotFound(const std::string& name);
    static StyleTTS2Error corruptedModel(const std::string& name, const std::string& underlying);
    static StyleTTS2Error downloadFailed(const std::string& text);
    static StyleTTS2Error unsupportedReferenceAudio(const std::string& text);
    static StyleTTS2Error textTooLong(int tokenCount, int maxLength);
    static StyleTTS2Error noBucketAvailable(int tokenCount);
    static StyleTTS2Error phonemizationFailed(const std::string& text);
    static StyleTTS2Error inferenceFailed(const std::string& stage, const std::string& underlying);
    static StyleTTS2Error invalidTensorShape(const std::string& stage, const std::string& expected,
                                             const std::string& got);
    static StyleTTS2Error notInitialized();

    std::string errorDescription() const { return what(); }
    // The token count of textTooLong and noBucketAvailable, else 0.
    int tokenCount() const noexcept { return tokenCount_; }

private:
    StyleTTS2Error(StyleTTS2ErrorCase c, const std::string& description, int tokenCount = 0)
        : CaseError(c, description), tokenCount_(tokenCount) {}
    int tokenCount_ = 0;
};

}  // namespace ostrel
