#include "speech/VAD/VadError.hpp"

namespace ostrel {

VadError VadError::modelProcessingFailed(const std::string& message) {
    return VadError(Case::modelProcessingFailed, "Model processing failed: " + message, message);
}

VadError VadError::notInitialized() { return VadError(Case::notInitialized, "VAD system not initialized"); }

VadError VadError::modelLoadingFailed() { return VadError(Case::modelLoadingFailed, "Failed to load VAD model"); }

}  // namespace ostrel
