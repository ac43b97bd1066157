#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"

#include "platform/Paths.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/BpeTokenizer.hpp"
#include "speech/Repo.hpp"

namespace ostrel {

namespace fs = std::filesystem;

namespace {
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
}  // namespace

CtcTokenizer::Error CtcTokenizer::Error::tokenizerNotFound(const fs::path& folder) {
    return {CtcTokenizerErrorCase::tokenizerNotFound, "tokenizer.json not found at " + folder.string()};
}
CtcTokenizer::Error CtcTokenizer::Error::initializationFailed(std::exception_ptr underlying) {
    return {CtcTokenizerErrorCase::initializationFailed,
            "Failed to initialize HuggingFace tokenizer: " + describe(underlying), underlying};
}
CtcTokenizer::Error CtcTokenizer::Error::applicationSupportNotFound() {
    return {CtcTokenizerErrorCase::applicationSupportNotFound, "Application Support directory not found"};
}

fs::path CtcTokenizer::getCtcModelDirectory() {
    const fs::path support = platform::dataHome();
    if (support.empty()) throw Error::applicationSupportNotFound();
    return support / "Ostrel" / "Models" / repo::folderName(Repo::parakeetCtc110m);
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load() { return load(getCtcModelDirectory()); }

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder / "tokenizer.json", ec)) throw Error::tokenizerNotFound(folder);
    try {
        return std::make_shared<const CtcTokenizer>(BpeTokenizer::load(folder));
    } catch (...) {
        throw Error::initializationFailed(std::current_exception());
    }
}

std::vector<std::int64_t> CtcTokenizer::encode(const std::string& text) const {
    return bpeTokenizer_->encode(text, false, true);
}

std::vector<std::int64_t> CtcTokenizer::encodeWithoutBoundary(const std::string& text) const {
    return bpeTokenizer_->encode(text, false, false);
}

std::vector<std::vector<std::int64_t>> CtcTokenizer::encodeVariants(const std::string& text) const {
    auto marked = encode(text);
    auto plain = encodeWithoutBoundary(text);
    if (marked == plain) return {std::move(marked)};
    return {std::move(marked), std::move(plain)};
}

}  // namespace ostrel
