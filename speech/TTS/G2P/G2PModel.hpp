#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

enum class G2PModelErrorCase { vocabLoadFailed, modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };

class G2PModelError : public platform::CaseError<G2PModelErrorCase> {
public:
    G2PModelError(G2PModelErrorCase c, const std::string& message = {});
};

// English grapheme-to-phoneme encoder-decoder, decoded greedily on the CPU. One process-wide
// instance; calls are serialised on it.
class G2PModel {
public:
    static constexpr int maxDecodeSteps = 64;

    // Files in <synthesis cache>/Models/kokoro, or in `folder` when given.
    explicit G2PModel(std::optional<std::filesystem::path> folder = std::nullopt);
    ~G2PModel();
    static G2PModel& shared();

    // Loads the vocabulary and both models unless all are loaded. Throws their loading errors.
    void ensureModelsAvailable();
    // The word's phoneme tokens, or none when nothing comes out. Loading errors are rethrown,
    // except with the CI variable set (test runs), where they give none after a warning.
    std::optional<std::vector<std::string>> phonemize(const std::string& word);

private:
    void loadIfNeeded();
    std::filesystem::path folder() const;

    std::mutex mutex_;
    std::optional<std::filesystem::path> folder_;
    std::optional<std::map<std::string, int>> graphemeToId_;
    std::optional<std::map<int, std::string>> idToPhoneme_;
    int bosTokenId_ = 1;
    int eosTokenId_ = 2;
    int unkTokenId_ = 3;
    std::shared_ptr<platform::ml::Model> encoder_;
    std::shared_ptr<platform::ml::Model> decoder_;
};

}  // namespace ostrel
