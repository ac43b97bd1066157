#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Error.hpp"

namespace ostrel {

class BpeTokenizer;

enum class CtcTokenizerErrorCase { tokenizerNotFound, initializationFailed, applicationSupportNotFound };

// The auxiliary CTC model's tokenizer: terms as token ids, with or without a leading
// word-boundary mark.
class CtcTokenizer {
public:
    class Error : public platform::CaseError<CtcTokenizerErrorCase> {
    public:
        static Error tokenizerNotFound(const std::filesystem::path& folder);
        static Error initializationFailed(std::exception_ptr underlying);
        static Error applicationSupportNotFound();
        const std::exception_ptr& underlying() const noexcept { return underlying_; }

    private:
        Error(CtcTokenizerErrorCase c, const std::string& description, std::exception_ptr underlying = nullptr)
            : CaseError(c, description), underlying_(std::move(underlying)) {}
        std::exception_ptr underlying_;
    };

    // From the 110M variant's default model folder.
    static std::shared_ptr<const CtcTokenizer> load();
    static std::shared_ptr<const CtcTokenizer> load(const std::filesystem::path& folder);

    std::vector<std::int64_t> encode(const std::string& text) const;                 // "▁" in front
    std::vector<std::int64_t> encodeWithoutBoundary(const std::string& text) const;  // no mark in front
    // Both encodings, the marked one first, or one list when they are equal.
    std::vector<std::vector<std::int64_t>> encodeVariants(const std::string& text) const;

    explicit CtcTokenizer(std::shared_ptr<const BpeTokenizer> bpe) : bpeTokenizer_(std::move(bpe)) {}

private:
    static std::filesystem::path getCtcModelDirectory();

    std::shared_ptr<const BpeTokenizer> bpeTokenizer_;
};

}  // namespace ostrel
