#include "speech/ASR/Parakeet/SlidingWindow/CTC/ARPALanguageModel.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyText.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

namespace fs = std::filesystem;

ARPAError ARPAError::cannotOpen(const std::string& path) {
    return {ARPAErrorCase::cannotOpen, "Cannot open ARPA file: " + path};
}
ARPAError ARPAError::invalidText(const std::string& path, std::size_t line) {
    return {ARPAErrorCase::invalidText, "ARPA file is not UTF-8 text at line " + std::to_string(line) + ": " + path};
}

ARPAError ARPAError::malformed(const std::string& path, std::size_t line, const std::string& what) {
    return {ARPAErrorCase::malformed, "ARPA file is malformed at line " + std::to_string(line) + " (" + what + "): " + path};
}
ARPAError ARPAError::empty(const std::string& path) {
    return {ARPAErrorCase::empty, "ARPA file has no 1-grams: " + path};
}

namespace {

// More n-grams of one order than any model this decoder can hold.
constexpr long long maxDeclaredNgrams = 100000000;

// Counts of the two orders kept, indexed by the order (slot 0 is unused). They are read through
// `at()`, so an order past the two kept fails the load instead of reading beside the counts.
using DeclaredCounts = std::array<long long, 3>;
using ReadCounts = std::array<std::size_t, 3>;

const AppLogger& logger() {
    static const AppLogger l("ARPALanguageModel");
    return l;
}

// Reads a file as lines, 65,536 bytes at a time.
class ARPALineReader {
public:
    static constexpr std::size_t chunkSize = 65536;

    explicit ARPALineReader(const fs::path& file) : handle_(std::fopen(file.c_str(), "rb")) {}
    ~ARPALineReader() {
        if (handle_) (void)std::fclose(handle_);
    }
    ARPALineReader(const ARPALineReader&) = delete;
    ARPALineReader& operator=(const ARPALineReader&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    // True once a read failed (a folder opens, but reading it fails): what was read is not the file.
    bool failed() const { return failed_; }

    // The next line's bytes (without its line feed), or none at the end.
    std::optional<std::string> readLine() {
        for (;;) {
            const auto lf = buffer_.find('\n', scanFrom_);
            if (lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                scanFrom_ = 0;
                return line;
            }
            scanFrom_ = buffer_.size();
            if (eof_) break;
            char chunk[chunkSize];
            const std::size_t got = std::fread(chunk, 1, chunkSize, handle_);
            if (got == 0) {
                eof_ = true;
                failed_ = std::ferror(handle_) != 0;
            } else {
                buffer_.append(chunk, got);
            }
        }
        if (buffer_.empty()) return std::nullopt;
        std::string last = std::move(buffer_);
        buffer_.clear();
        scanFrom_ = 0;
        return last;
    }

private:
    std::FILE* handle_;
    std::string buffer_;
    std::size_t scanFrom_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

std::string trimmed(const std::u32string& points) {
    namespace vt = vocabularytext;
    return vt::encode(vt::trim(points, vt::isSeparatorOrNewline));
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::optional<float> number(const std::string& text) {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const float value = c ? strtof_l(text.c_str(), &end, c) : std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

ARPALanguageModel ARPALanguageModel::load(const fs::path& file) {
    ARPALineReader reader(file);
    if (!reader.isOpen()) throw ARPAError::cannotOpen(file.string());
    ARPALanguageModel model;
    std::string section;
    std::size_t lineNumber = 0;
    const std::string path = file.string();
    // "ngram N=count" lines: a file that declares its counts must hold them and end with "\end\".
    DeclaredCounts declared{};
    bool declares = false, ended = false;
    ReadCounts read{};
    auto finite = [&](const std::optional<float>& v, const char* what) {
        if (v && !std::isfinite(*v)) throw ARPAError::malformed(path, lineNumber, std::string(what) + " is not a finite number");
    };
    while (auto bytes = reader.readLine()) {
        if (reader.failed()) break;
        ++lineNumber;
        const auto points = vocabularytext::decode(*bytes);
        // A model cut short at a bad line would look complete; refuse it instead.
        if (!points) throw ARPAError::invalidText(file.string(), lineNumber);
        const std::string line = trimmed(*points);
        if (line.empty() || line.rfind("\\data\\", 0) == 0) continue;
        if (line == "\\end\\") {
            ended = true;
            break;
        }
        if (line[0] == '\\') {
            section = line;
            continue;
        }
        if (line.rfind("ngram ", 0) == 0) {
            const auto eq = line.find('=');
            char* end = nullptr;
            const long long order = std::strtoll(line.c_str() + 6, &end, 10);
            // A header is "ngram N=count" with N a whole number; anything else before the "=" is refused.
            if (eq != std::string::npos && end != line.c_str() + eq)
                throw ARPAError::malformed(path, lineNumber, "n-gram count out of range");
            errno = 0;
            const long long count = eq == std::string::npos ? -1 : std::strtoll(line.c_str() + eq + 1, &end, 10);
            if (eq == std::string::npos || errno == ERANGE || count < 0 || count > maxDeclaredNgrams || *end != '\0')
                throw ARPAError::malformed(path, lineNumber, "n-gram count out of range");
            if (order >= 1 && order <= 2) declared.at(static_cast<std::size_t>(order)) = count;
            declares = true;
            continue;
        }
        const auto parts = fields(line);
        const auto logProb = parts.empty() ? std::nullopt : number(parts[0]);
        if (!logProb) {
            logger().warning("Skipping malformed ARPA line: " + line);
            continue;
        }
        finite(logProb, "the log-probability");
        if (section == "\\1-grams:") {
            if (parts.size() < 2) continue;
            const auto backoff = parts.size() > 2 ? number(parts.at(2)) : std::nullopt;
            finite(backoff, "the back-off");
            model.unigrams[parts.at(1)] = {*logProb * log10ToNat, backoff.value_or(0.0f) * log10ToNat};
            ++read.at(1);
        } else if (section == "\\2-grams:") {
            if (parts.size() < 3) continue;
            const auto backoff = parts.size() > 3 ? number(parts.at(3)) : std::nullopt;
            finite(backoff, "the back-off");
            model.bigrams[parts.at(1)][parts.at(2)] = {*logProb * log10ToNat, backoff.value_or(0.0f) * log10ToNat};
            ++read.at(2);
        }
    }
    // A file that opened but could not be read (a folder, a failing disk) is no model, not an empty one.
    if (reader.failed()) throw ARPAError::cannotOpen(path);
    if (declares) {
        for (std::size_t order = 1; order <= 2; ++order)
            if (static_cast<long long>(read.at(order)) < declared.at(order))
                throw ARPAError::malformed(path, lineNumber,
                                           "the file ends after " + std::to_string(read.at(order)) + " of its " +
                                               std::to_string(declared.at(order)) + " declared " + std::to_string(order) +
                                               "-grams");
        if (!ended) throw ARPAError::malformed(path, lineNumber, "the file ends without \"\\end\\\"");
    }
    if (model.unigrams.empty()) throw ARPAError::empty(path);
    return model;
}

float ARPALanguageModel::score(const std::string& word, const std::optional<std::string>& prev) const {
    float backoff = 0;
    if (prev) {
        if (const auto b = bigrams.find(*prev); b != bigrams.end()) {
            if (const auto e = b->second.find(word); e != b->second.end()) return e->second.logProb;
        }
        if (const auto u = unigrams.find(*prev); u != unigrams.end()) backoff = u->second.backoff;
    }
    const auto u = unigrams.find(word);
    return backoff + (u == unigrams.end() ? unkLogProb : u->second.logProb);
}

}  // namespace ostrel
