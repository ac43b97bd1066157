#pragma once
// The per-language grammar normalisers and their grammars, each unpacked once,
// on first use.

#include "fst/Grammar.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::fst {

// A bundled grammar loaded on first use; concurrent first users wait for the one load.
class LazyGrammar {
public:
    explicit LazyGrammar(const char* fileName) : fileName_(fileName) {}
    LazyGrammar(const LazyGrammar&) = delete;
    LazyGrammar& operator=(const LazyGrammar&) = delete;

    const Grammar& get() const;
    const Grammar& operator*() const { return get(); }
    bool loaded() const { return loads_.load() > 0; }
    int loads() const { return loads_.load(); }  // how many times the member was unpacked
    const char* fileName() const { return fileName_; }

private:
    const char* fileName_;
    mutable std::once_flag once_;
    mutable std::unique_ptr<Grammar> grammar_;
    mutable std::atomic<int> loads_{0};
};

namespace en {
extern const LazyGrammar CLASSIFY;
extern const LazyGrammar VERBALIZE;
extern const LazyGrammar POST;
std::string normalize(std::string_view text);
}  // namespace en

namespace de {
extern const LazyGrammar CLASSIFY;
extern const LazyGrammar VERBALIZE;
std::string normalize(std::string_view text);
}  // namespace de

namespace es {
extern const LazyGrammar CLASSIFY;
extern const LazyGrammar VERBALIZE;
std::string normalize(std::string_view text);
}  // namespace es

namespace fr {
extern const LazyGrammar CLASSIFY;
extern const LazyGrammar VERBALIZE;
std::string normalize(std::string_view text);
}  // namespace fr

namespace hi {
extern const LazyGrammar CLASSIFY;
extern const LazyGrammar VERBALIZE;
extern const LazyGrammar POST;
std::string normalize(std::string_view text);
}  // namespace hi

namespace ja {
extern const LazyGrammar CLASSIFY;
extern const LazyGrammar VERBALIZE;
std::string normalize(std::string_view text);
}  // namespace ja

namespace zh {
extern const LazyGrammar CLASSIFY;
extern const LazyGrammar VERBALIZE;
std::string normalize(std::string_view text);
}  // namespace zh

// The normaliser of a two-byte language code (compared byte for byte), or
// nothing when the code is not one of en, zh, ja, fr, es, de, hi.
std::optional<std::string> normalizeFor(std::string_view code, std::string_view text);
bool isLanguageCode(std::string_view code);

}  // namespace lexnorm::fst
