#pragma once

#include <array>
#include <filesystem>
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

enum class MultilingualG2PLanguage {
    americanEnglish, britishEnglish, spanish, french, hindi, italian, japanese, brazilianPortuguese, mandarinChinese
};

namespace multilingual_g2p_language {
inline constexpr std::array<MultilingualG2PLanguage, 9> allCases{
    MultilingualG2PLanguage::americanEnglish, MultilingualG2PLanguage::britishEnglish,
    MultilingualG2PLanguage::spanish,         MultilingualG2PLanguage::french,
    MultilingualG2PLanguage::hindi,           MultilingualG2PLanguage::italian,
    MultilingualG2PLanguage::japanese,        MultilingualG2PLanguage::brazilianPortuguese,
    MultilingualG2PLanguage::mandarinChinese};
std::string charsiuCode(MultilingualG2PLanguage l);  // also the raw value
std::string prefix(MultilingualG2PLanguage l);       // "<tag>: "
std::optional<MultilingualG2PLanguage> fromRawValue(const std::string& tag);
std::optional<MultilingualG2PLanguage> fromKokoroVoice(const std::string& voice);
}  // namespace multilingual_g2p_language

enum class MultilingualG2PErrorCase { modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };

class MultilingualG2PError : public platform::CaseError<MultilingualG2PErrorCase> {
public:
    MultilingualG2PError(MultilingualG2PErrorCase c, const std::string& message = {});
};

// A byte-level grapheme-to-phoneme encoder-decoder for nine languages. One shared instance;
// calls are serialised on it.
class MultilingualG2PModel {
public:
    static constexpr int padTokenId = 0;
    static constexpr int eosTokenId = 1;
    static constexpr int byteOffset = 3;
    static constexpr int maxDecodeSteps = 128;

    explicit MultilingualG2PModel(std::optional<std::filesystem::path> folder = std::nullopt);
    ~MultilingualG2PModel();
    static MultilingualG2PModel& shared();

    void ensureModelsAvailable();
    // The pronunciation as one-character strings, or none. Loading errors are rethrown except
    // with the CI variable set (test runs), where they give none after a warning.
    std::optional<std::vector<std::string>> phonemize(const std::string& word, MultilingualG2PLanguage language);

private:
    void loadIfNeeded();

    std::mutex mutex_;
    std::optional<std::filesystem::path> folder_;
    std::shared_ptr<platform::ml::Model> encoder_;
    std::shared_ptr<platform::ml::Model> decoder_;
};

}  // namespace ostrel
