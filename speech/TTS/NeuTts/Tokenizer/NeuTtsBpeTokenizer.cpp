#include "speech/TTS/NeuTts/Tokenizer/NeuTtsBpeTokenizer.hpp"

#include "speech/TTS/Shared/TextRegex.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <sstream>

namespace ostrel {

namespace {

using json = nlohmann::json;

std::string utf8Of(std::uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::array<std::string, 256> bytesToUnicode() {
    std::array<std::string, 256> table;
    std::uint32_t next = 0x100;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        table[static_cast<std::size_t>(b)] = utf8Of(printable ? static_cast<std::uint32_t>(b) : next++);
    }
    return table;
}

std::optional<std::string> patternOf(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string() || type->get<std::string>() != "Split") return std::nullopt;
    const auto pattern = object.find("pattern");
    if (pattern == object.end() || !pattern->is_object()) return std::nullopt;
    const auto regex = pattern->find("Regex");
    if (regex == pattern->end() || !regex->is_string()) return std::nullopt;
    return regex->get<std::string>();
}

std::optional<std::string> extractSplitPattern(const json& root) {
    const auto pre = root.find("pre_tokenizer");
    if (pre == root.end() || !pre->is_object()) return std::nullopt;
    if (auto p = patternOf(*pre)) return p;
    const auto list = pre->find("pretokenizers");
    if (list == pre->end() || !list->is_array()) return std::nullopt;
    for (const auto& element : *list)
        if (auto p = patternOf(element)) return p;
    return std::nullopt;
}

bool isInteger(const json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

bool fitsInt(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
    const auto x = v.get<std::int64_t>();
    return x >= INT32_MIN && x <= INT32_MAX;
}

}  // namespace

const std::string& NeuTtsBpeTokenizer::defaultSplitPattern() {
    static const std::string pattern =
        R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
    return pattern;
}

NeuTtsBpeTokenizer::NeuTtsBpeTokenizer(const std::filesystem::path& tokenizerJsonURL) {
    std::ifstream in(tokenizerJsonURL, std::ios::binary);
    if (!in)
        throw std::filesystem::filesystem_error("could not read file", tokenizerJsonURL,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    std::ostringstream text;
    text << in.rdbuf();
    try {
        build(text.str());
    } catch (const std::exception& e) {
        // Whatever the file holds that cannot be used, the error names the file.
        std::string detail = e.what();
        const std::string prefix = "Malformed tokenizer.json: ";
        if (detail.rfind(prefix, 0) == 0) detail.erase(0, prefix.size());
        throw TokenizerError(detail + " (in " + tokenizerJsonURL.string() + ")");
    }
}

NeuTtsBpeTokenizer::NeuTtsBpeTokenizer(FromText, const std::string& json) { build(json); }

std::shared_ptr<NeuTtsBpeTokenizer> NeuTtsBpeTokenizer::fromJsonText(const std::string& json) {
    return std::shared_ptr<NeuTtsBpeTokenizer>(new NeuTtsBpeTokenizer(FromText{}, json));
}

NeuTtsBpeTokenizer::~NeuTtsBpeTokenizer() = default;

void NeuTtsBpeTokenizer::build(const std::string& text) {
    const json root = json::parse(text);
    if (!root.is_object()) throw TokenizerError("root is not an object");
    const auto model = root.find("model");
    if (model == root.end() || !model->is_object() || model->empty()) throw TokenizerError("missing model.vocab");
    const auto vocab = model->find("vocab");
    if (vocab == model->end() || !vocab->is_object()) throw TokenizerError("missing model.vocab");
    for (const auto& [token, id] : vocab->items())
        if (isInteger(id) && fitsInt(id)) vocab_[token] = id.get<int>();

    const auto merges = model->find("merges");
    if (merges == model->end() || !merges->is_array()) throw TokenizerError("missing model.merges");
    int position = 0;
    for (const auto& element : *merges) {
        if (element.is_string()) {
            mergeRank_[element.get<std::string>()] = position;
        } else if (element.is_array() && element.size() == 2 && element[0].is_string() && element[1].is_string()) {
            mergeRank_[element[0].get<std::string>() + " " + element[1].get<std::string>()] = position;
        }
        ++position;
    }

    const auto added = root.find("added_tokens");
    if (added != root.end() && added->is_array()) {
        for (const auto& entry : *added) {
            if (!entry.is_object()) continue;
            const auto content = entry.find("content");
            const auto id = entry.find("id");
            if (content == entry.end() || !content->is_string() || id == entry.end() || !isInteger(*id) || !fitsInt(*id))
                continue;
            addedTokens_[content->get<std::string>()] = id->get<int>();
        }
    }

    const std::string pattern = extractSplitPattern(root).value_or(defaultSplitPattern());
    splitRegex_ = std::make_unique<tts_text::TextRegex>(pattern);
    byteChars_ = bytesToUnicode();
}

std::vector<std::string> NeuTtsBpeTokenizer::pieces(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& m : splitRegex_->findAll(text)) out.push_back(m.groups.at(0));
    return out;
}

std::vector<std::string> NeuTtsBpeTokenizer::mapBytes(const std::string& piece) const {
    std::vector<std::string> out;
    out.reserve(piece.size());
    for (const unsigned char b : piece) out.push_back(byteChars_[b]);
    return out;
}

std::vector<std::string> NeuTtsBpeTokenizer::bpe(std::vector<std::string> symbols) const {
    while (symbols.size() >= 2) {
        std::optional<std::size_t> best;
        int bestRank = 0;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const auto it = mergeRank_.find(symbols[i] + " " + symbols[i + 1]);
            if (it == mergeRank_.end()) continue;
            if (!best || it->second < bestRank) {
                best = i;
                bestRank = it->second;
            }
        }
        if (!best) break;
        symbols[*best] += symbols[*best + 1];
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(*best) + 1);
    }
    return symbols;
}

std::vector<int> NeuTtsBpeTokenizer::encode(const std::string& text) const {
    std::vector<int> ids;
    for (const auto& piece : pieces(text)) {
        for (const auto& symbol : bpe(mapBytes(piece))) {
            const auto it = vocab_.find(symbol);
            if (it != vocab_.end()) ids.push_back(it->second);
        }
    }
    return ids;
}

}  // namespace ostrel
