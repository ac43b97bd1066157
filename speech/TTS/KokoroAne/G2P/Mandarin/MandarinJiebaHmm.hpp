#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/Error.hpp"

namespace ostrel {

// Tag of one character in a word: first, inside, last, or a word of its own.
enum class JiebaHmmState : int { begin = 0, middle = 1, end = 2, single = 3 };

namespace jieba_hmm_state {
inline constexpr std::array<JiebaHmmState, 4> allCases = {JiebaHmmState::begin, JiebaHmmState::middle,
                                                           JiebaHmmState::end, JiebaHmmState::single};
std::optional<JiebaHmmState> fromRaw(int raw);
}  // namespace jieba_hmm_state

// The three score tables of the four-state segmenter (log-probabilities), read from and
// written to "jieba_hmm_start.bin", "jieba_hmm_trans.bin" and "jieba_hmm_emit.bin".
class MandarinJiebaHmmTables {
public:
    using Vector = std::array<double, 4>;
    using Emission = std::unordered_map<std::string, Vector>;  // keys: one-scalar characters

    static constexpr double unknownCharLogProb = -3.14e38;

    enum class LoadErrorCase { truncated, wrongSize };
    class LoadError : public platform::CaseError<LoadErrorCase> {
    public:
        static LoadError truncated(const std::string& detail);
        static LoadError wrongSize(const std::string& name, std::size_t expected, std::size_t actual);
        const std::string& detail() const { return detail_; }
        std::size_t expected() const { return expected_; }
        std::size_t actual() const { return actual_; }

    private:
        LoadError(LoadErrorCase c, const std::string& description, std::string detail, std::size_t expected,
                  std::size_t actual)
            : CaseError(c, description), detail_(std::move(detail)), expected_(expected), actual_(actual) {}
        std::string detail_;
        std::size_t expected_;
        std::size_t actual_;
    };

    // Read failures pass through unchanged before anything is parsed.
    static MandarinJiebaHmmTables load(const std::filesystem::path& directory);
    static MandarinJiebaHmmTables parse(const std::string& startData, const std::string& transData,
                                        const std::string& emitData);
    // Exactly 4 start values and 4 rows of 4 transitions; other shapes throw std::invalid_argument.
    MandarinJiebaHmmTables(std::vector<double> start, std::vector<std::vector<double>> trans, Emission emit);

    // The (start, trans, emit) file images.
    std::tuple<std::string, std::string, std::string> encoded() const;

    const Vector& start() const { return start_; }
    const std::array<Vector, 4>& trans() const { return trans_; }
    const Emission& emit() const { return emit_; }

private:
    Vector start_{};
    std::array<Vector, 4> trans_{};
    Emission emit_;
};

// Cuts a run of Chinese characters into words by Viterbi decoding over the tables.
class MandarinJiebaHmm {
public:
    explicit MandarinJiebaHmm(MandarinJiebaHmmTables tables) : tables_(std::move(tables)) {}
    const MandarinJiebaHmmTables& tables() const { return tables_; }
    // Words in order; their concatenation is the text.
    std::vector<std::string> segment(const std::string& text) const;

private:
    MandarinJiebaHmmTables tables_;
};

}  // namespace ostrel
