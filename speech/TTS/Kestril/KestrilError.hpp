#pragma once

#include <cstdint>
#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class KestrilErrorCase {
    downloadFailed,
    modelFileNotFound,
    corruptedModel,
    phonemizationFailed,
    inputProcessingFailed,
    durationOverflow,
    predictionFailed,
    notInitialized
};

// Every failure of the Kestril synthesiser; what() is the case's fixed description.
class KestrilError : public platform::CaseError<KestrilErrorCase> {
public:
    static KestrilError downloadFailed(const std::string& text);
    static KestrilError modelFileNotFound(const std::string& name);
    static KestrilError corruptedModel(const std::string& name, const std::string& underlying);
    static KestrilError phonemizationFailed(const std::string& text);
    static KestrilError inputProcessingFailed(const std::string& text);
    static KestrilError durationOverflow(std::int64_t frames, int maxFrames);
    static KestrilError predictionFailed(const std::string& text);
    static KestrilError notInitialized();

    std::string errorDescription() const { return what(); }
    // The frame total of durationOverflow, else 0.
    std::int64_t frames() const noexcept { return frames_; }

private:
    KestrilError(KestrilErrorCase c, const std::string& description, std::int64_t frames = 0)
        : CaseError(c, description), frames_(frames) {}
    std::int64_t frames_ = 0;
};

}  // namespace ostrel
