#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Error.hpp"

namespace ostrel {

// Character-level BERT tokenizer over "vocab.txt" (one token per line, id = line number).
class MandarinBertTokenizer {
public:
    static constexpr int defaultMaxLength = 512;

    enum class LoadErrorCase { missingSpecialToken, emptyVocab };
    class LoadError : public platform::CaseError<LoadErrorCase> {
    public:
        LoadError(LoadErrorCase c, const std::string& description) : CaseError(c, description) {}
    };

    struct Encoded {
        std::vector<std::int32_t> inputIds;
        std::vector<std::int32_t> attentionMask;
        std::vector<std::int32_t> tokenTypeIds;
        std::vector<int> tokenPositionForChar;
        bool operator==(const Encoded&) const = default;
    };

    explicit MandarinBertTokenizer(std::unordered_map<std::string, std::int32_t> vocab);
    static MandarinBertTokenizer load(const std::filesystem::path& vocabFile);

    // maxLength below 2 throws std::invalid_argument.
    Encoded encode(const std::vector<std::string>& chars, int maxLength) const;

    const std::unordered_map<std::string, std::int32_t>& vocab() const { return vocab_; }
    std::int32_t clsId() const { return clsId_; }
    std::int32_t sepId() const { return sepId_; }
    std::int32_t padId() const { return padId_; }
    std::int32_t unkId() const { return unkId_; }

private:
    std::unordered_map<std::string, std::int32_t> vocab_;
    std::int32_t clsId_ = 0, sepId_ = 0, padId_ = 0, unkId_ = 0;
};

}  // namespace ostrel
