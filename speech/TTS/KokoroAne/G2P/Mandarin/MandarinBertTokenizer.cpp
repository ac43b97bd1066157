#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinBertTokenizer.hpp"

#include <limits>
#include <stdexcept>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"

namespace ostrel {

MandarinBertTokenizer::MandarinBertTokenizer(std::unordered_map<std::string, std::int32_t> vocab) {
    vocab_.reserve(vocab.size());
    for (const auto& [token, id] : vocab) vocab_[mandarin_text::nfc(token)] = id;
    std::int32_t* ids[] = {&clsId_, &sepId_, &padId_, &unkId_};
    const char* names[] = {"[CLS]", "[SEP]", "[PAD]", "[UNK]"};
    for (int k = 0; k < 4; ++k) {
        const auto it = vocab_.find(names[k]);
        if (it == vocab_.end())
            throw LoadError(LoadErrorCase::missingSpecialToken,
                            std::string("BERT vocab is missing required special token '") + names[k] + "'");
        *ids[k] = it->second;
    }
}

MandarinBertTokenizer MandarinBertTokenizer::load(const std::filesystem::path& vocabFile) {
    const std::string text = mandarin_text::readWholeFile(vocabFile);
    if (!mandarin_text::isValidUtf8(text))
        throw platform::Error("The file \u201C" + vocabFile.filename().string() +
                              "\u201D couldn\u2019t be opened because it isn\u2019t in the correct format.");
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    if (lines.empty())
        throw LoadError(LoadErrorCase::emptyVocab, "BERT vocab at " + vocabFile.string() + " is empty");
    std::unordered_map<std::string, std::int32_t> vocab;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The text after the last line break is no token when it is empty.
        if (i + 1 == lines.size() && lines[i].empty()) break;
        if (i > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::length_error("BERT vocab has more lines than 32-bit ids can number");
        vocab[line] = static_cast<std::int32_t>(i);
    }
    return MandarinBertTokenizer(std::move(vocab));
}

MandarinBertTokenizer::Encoded MandarinBertTokenizer::encode(const std::vector<std::string>& chars,
                                                             int maxLength) const {
    if (maxLength < 2) throw std::invalid_argument("BERT encoding needs a maximum length of at least 2");
    const std::size_t kept = std::min(chars.size(), static_cast<std::size_t>(maxLength - 2));
    Encoded out;
    out.inputIds.reserve(static_cast<std::size_t>(maxLength));
    out.inputIds.push_back(clsId_);
    out.tokenPositionForChar.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        out.tokenPositionForChar.push_back(static_cast<int>(i + 1));
        const auto it = vocab_.find(mandarin_text::nfc(chars[i]));
        out.inputIds.push_back(it == vocab_.end() ? unkId_ : it->second);
    }
    out.inputIds.push_back(sepId_);
    out.attentionMask.assign(out.inputIds.size(), 1);
    while (out.inputIds.size() < static_cast<std::size_t>(maxLength)) {
        out.inputIds.push_back(padId_);
        out.attentionMask.push_back(0);
    }
    out.tokenTypeIds.assign(static_cast<std::size_t>(maxLength), 0);
    return out;
}

}  // namespace ostrel
