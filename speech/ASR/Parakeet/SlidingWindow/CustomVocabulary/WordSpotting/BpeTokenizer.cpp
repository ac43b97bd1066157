#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/BpeTokenizer.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "speech/ASR/Shared/ASRConstants.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

namespace fs = std::filesystem;

BpeTokenizer::Error BpeTokenizer::Error::fileNotFound(const fs::path& file) {
    return {BpeTokenizerErrorCase::fileNotFound, "tokenizer.json not found at " + file.string()};
}
BpeTokenizer::Error BpeTokenizer::Error::invalidJSON(const std::string& text) {
    return {BpeTokenizerErrorCase::invalidJSON, "Invalid JSON: " + text};
}
BpeTokenizer::Error BpeTokenizer::Error::missingField(const std::string& field) {
    return {BpeTokenizerErrorCase::missingField, "Missing required field: " + field};
}
BpeTokenizer::Error BpeTokenizer::Error::unsupportedTokenizerType(const std::string& type) {
    return {BpeTokenizerErrorCase::unsupportedTokenizerType,
            "Unsupported tokenizer type: " + type + ". Only 'BPE' is supported."};
}

std::shared_ptr<const BpeTokenizer> BpeTokenizer::load(const fs::path& folder) {
    const fs::path file = folder / "tokenizer.json";
    std::error_code ec;
    if (!fs::exists(file, ec)) throw Error::fileNotFound(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "Cannot read " + file.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const nlohmann::json root = nlohmann::json::parse(buffer.str());
    if (!root.is_object()) throw Error::invalidJSON("Root is not a dictionary");
    const auto model = root.find("model");
    if (model == root.end() || !model->is_object()) throw Error::missingField("model");
    const auto type = model->find("type");
    if (type == model->end() || !type->is_string()) throw Error::missingField("model.type");
    if (type->get<std::string>() != "BPE") throw Error::unsupportedTokenizerType(type->get<std::string>());
    const auto vocab = model->find("vocab");
    if (vocab == model->end() || !vocab->is_object()) throw Error::missingField("model.vocab");
    for (const auto& [piece, id] : vocab->items())
        if (!id.is_number_integer()) throw Error::missingField("model.vocab");
    const auto merges = model->find("merges");
    if (merges == model->end() || !merges->is_array()) throw Error::missingField("model.merges");
    for (const auto& entry : *merges)
        if (!entry.is_string()) throw Error::missingField("model.merges");

    std::shared_ptr<BpeTokenizer> tokenizer(new BpeTokenizer());
    for (const auto& [piece, id] : vocab->items()) tokenizer->vocab_[piece] = id.get<std::int64_t>();
    for (const auto& entry : *merges) {
        const std::string text = entry.get<std::string>();
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        const std::size_t space = text.find(' ', start);
        if (space == std::string::npos || space + 1 >= text.size()) continue;
        tokenizer->merges_.emplace_back(text.substr(start, space - start), text.substr(space + 1));
    }
    if (const auto added = root.find("added_tokens"); added != root.end() && added->is_array()) {
        for (const auto& token : *added) {
            if (!token.is_object()) continue;
            const auto content = token.find("content");
            const auto id = token.find("id");
            if (content == token.end() || !content->is_string() || id == token.end() || !id->is_number_integer())
                continue;
            tokenizer->addedTokens_[content->get<std::string>()] = id->get<std::int64_t>();
        }
    }
    return tokenizer;
}

std::vector<std::string> BpeTokenizer::pieces(const std::string& text, bool prependWordBoundary) const {
    const std::string lower = StringUtils::lowercased(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(lower);
    UErrorCode status = U_ZERO_ERROR;
    if (const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status); U_SUCCESS(status) && nfkc) {
        icu::UnicodeString normalised = nfkc->normalize(u, status);
        if (U_SUCCESS(status)) u = normalised;
    }
    std::string normalised;
    u.toUTF8String(normalised);
    const std::string mark(ASRConstants::sentencePieceWordBoundary);
    std::string marked = prependWordBoundary ? mark : std::string();
    for (const char ch : normalised) {
        if (ch == ' ') marked += mark;
        else marked += ch;
    }
    std::vector<std::string> list = StringUtils::characters(marked);

    // Rank of a pair: the position of its first occurrence in the merge list.
    std::map<std::pair<std::string, std::string>, std::size_t> rank;
    for (std::size_t i = 0; i < merges_.size(); ++i) rank.emplace(merges_[i], i);
    while (list.size() >= 2) {
        std::size_t best = std::string::npos;
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            const auto it = rank.find({list[i], list[i + 1]});
            if (it != rank.end() && it->second < best) best = it->second;
        }
        if (best == std::string::npos) break;
        const auto& [left, right] = merges_[best];
        std::vector<std::string> next;
        next.reserve(list.size());
        for (std::size_t i = 0; i < list.size();) {
            if (i + 1 < list.size() && list[i] == left && list[i + 1] == right) {
                next.push_back(left + right);
                i += 2;
            } else {
                next.push_back(list[i]);
                ++i;
            }
        }
        list = std::move(next);
    }
    return list;
}

std::vector<std::int64_t> BpeTokenizer::encode(const std::string& text, bool /*addSpecialTokens*/,
                                               bool prependWordBoundary) const {
    std::vector<std::int64_t> ids;
    for (const auto& piece : pieces(text, prependWordBoundary)) {
        if (auto it = addedTokens_.find(piece); it != addedTokens_.end()) ids.push_back(it->second);
        else if (auto v = vocab_.find(piece); v != vocab_.end()) ids.push_back(v->second);
        else if (auto ua = addedTokens_.find("<unk>"); ua != addedTokens_.end()) ids.push_back(ua->second);
        else if (auto uv = vocab_.find("<unk>"); uv != vocab_.end()) ids.push_back(uv->second);
        else ids.push_back(0);
    }
    return ids;
}

}  // namespace ostrel
