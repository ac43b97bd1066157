#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/Error.hpp"

namespace ostrel {

enum class ARPAErrorCase { cannotOpen, invalidText, malformed, empty };

class ARPAError : public platform::CaseError<ARPAErrorCase> {
public:
    static ARPAError cannotOpen(const std::string& path);
    // A line that is not UTF-8 text (its 1-based number).
    static ARPAError invalidText(const std::string& path, std::size_t line);
    // A line no model can come from: a count or log-probability out of range, or a file
    // that ends before its declared n-grams or its "\end\" (1-based line number).
    static ARPAError malformed(const std::string& path, std::size_t line, const std::string& what);
    // A file with no 1-grams at all.
    static ARPAError empty(const std::string& path);

private:
    using CaseError::CaseError;
};

// The unigram and bigram sections of an ARPA back-off language model, in natural logarithms.
struct ARPALanguageModel {
    struct Entry {
        float logProb = 0;
        float backoff = 0;
        bool operator==(const Entry&) const = default;
    };

    static constexpr float log10ToNat = 2.3025851f;
    static constexpr float unkLogProb = -23.026f;

    std::unordered_map<std::string, Entry> unigrams;
    std::unordered_map<std::string, std::unordered_map<std::string, Entry>> bigrams;

    // Reads the file in 64 KiB chunks, a line at a time. Throws ARPAError.
    static ARPALanguageModel load(const std::filesystem::path& file);

    // The bigram's log-probability when the pair is known; otherwise the previous word's
    // back-off plus the word's unigram log-probability (unkLogProb for an unknown word).
    float score(const std::string& word, const std::optional<std::string>& prev = std::nullopt) const;
};

}  // namespace ostrel
