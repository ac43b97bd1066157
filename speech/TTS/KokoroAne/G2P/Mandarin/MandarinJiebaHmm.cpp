#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinJiebaHmm.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"

namespace ostrel {

namespace {

constexpr int B = 0, M = 1, E = 2, S = 3;
constexpr std::size_t kRecordBytes = 20;

// Tags that may stand on the previous character, in the order they are tried.
constexpr int kAllowedPredecessors[4][2] = {{E, S}, {M, B}, {B, M}, {S, E}};

std::uint32_t readU32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
}

double readF32(const std::string& b, std::size_t at) {
    const std::uint32_t bits = readU32(b, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void appendU32(std::string& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out += static_cast<char>((v >> s) & 0xFF);
}

void appendF32(std::string& out, double v) {
    const float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    appendU32(out, bits);
}

}  // namespace

std::optional<JiebaHmmState> jieba_hmm_state::fromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<JiebaHmmState>(raw);
}

MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::truncated(const std::string& detail) {
    return {LoadErrorCase::truncated, "Jieba HMM table " + detail + " is truncated", detail, 0, 0};
}

MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::wrongSize(const std::string& name,
                                                                                std::size_t expected,
                                                                                std::size_t actual) {
    return {LoadErrorCase::wrongSize,
            "Jieba HMM table " + name + " has size " + std::to_string(actual) + " bytes, expected " +
                std::to_string(expected),
            name, expected, actual};
}

MandarinJiebaHmmTables::MandarinJiebaHmmTables(std::vector<double> start, std::vector<std::vector<double>> trans,
                                               Emission emit)
{
    emit_.reserve(emit.size());
    for (auto& [key, row] : emit) emit_[mandarin_text::nfc(key)] = row;
    if (start.size() != 4) throw std::invalid_argument("Jieba HMM start table needs 4 values");
    if (trans.size() != 4) throw std::invalid_argument("Jieba HMM transition table needs 4 rows");
    for (const auto& row : trans)
        if (row.size() != 4) throw std::invalid_argument("Jieba HMM transition rows need 4 values");
    std::copy(start.begin(), start.end(), start_.begin());
    for (int from = 0; from < 4; ++from) std::copy(trans[from].begin(), trans[from].end(), trans_[from].begin());
}

MandarinJiebaHmmTables MandarinJiebaHmmTables::load(const std::filesystem::path& directory) {
    const std::string start = mandarin_text::readWholeFile(directory / "jieba_hmm_start.bin");
    const std::string trans = mandarin_text::readWholeFile(directory / "jieba_hmm_trans.bin");
    const std::string emit = mandarin_text::readWholeFile(directory / "jieba_hmm_emit.bin");
    return parse(start, trans, emit);
}

MandarinJiebaHmmTables MandarinJiebaHmmTables::parse(const std::string& startData, const std::string& transData,
                                                     const std::string& emitData) {
    if (startData.size() != 16) throw LoadError::wrongSize("start", 16, startData.size());
    std::vector<double> start(4);
    for (int i = 0; i < 4; ++i) start[i] = readF32(startData, 4 * i);
    if (transData.size() != 64) throw LoadError::wrongSize("trans", 64, transData.size());
    std::vector<std::vector<double>> trans(4, std::vector<double>(4));
    for (int from = 0; from < 4; ++from)
        for (int to = 0; to < 4; ++to) trans[from][to] = readF32(transData, 16 * from + 4 * to);
    if (emitData.size() % kRecordBytes != 0)
        throw LoadError::truncated("emit (size not a multiple of " + std::to_string(kRecordBytes) + ")");
    Emission emit;
    emit.reserve(emitData.size() / kRecordBytes);
    for (std::size_t at = 0; at < emitData.size(); at += kRecordBytes) {
        const std::uint32_t codePoint = readU32(emitData, at);
        if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            throw LoadError::truncated("emit codepoint U+" + mandarin_text::hex(codePoint));
        Vector row;
        for (int k = 0; k < 4; ++k) row[k] = readF32(emitData, at + 4 + 4 * k);
        emit[mandarin_text::utf8(codePoint)] = row;
    }
    return MandarinJiebaHmmTables(std::move(start), std::move(trans), std::move(emit));
}

std::tuple<std::string, std::string, std::string> MandarinJiebaHmmTables::encoded() const {
    std::string start, trans, emit;
    for (double v : start_) appendF32(start, v);
    for (const auto& row : trans_)
        for (double v : row) appendF32(trans, v);
    std::vector<std::pair<std::uint32_t, const Vector*>> rows;
    rows.reserve(emit_.size());
    for (const auto& [key, row] : emit_) rows.emplace_back(mandarin_text::firstScalar(key), &row);
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [scalar, row] : rows) {
        appendU32(emit, scalar);
        for (double v : *row) appendF32(emit, v);
    }
    return {std::move(start), std::move(trans), std::move(emit)};
}

std::vector<std::string> MandarinJiebaHmm::segment(const std::string& text) const {
    const auto chars = mandarin_text::characters(text);
    const std::size_t n = chars.size();
    if (n == 0) return {};
    if (n == 1) return {chars[0]};
    const double minusInfinity = -std::numeric_limits<double>::infinity();
    const MandarinJiebaHmmTables::Vector unknown = {MandarinJiebaHmmTables::unknownCharLogProb,
                                                    MandarinJiebaHmmTables::unknownCharLogProb,
                                                    MandarinJiebaHmmTables::unknownCharLogProb,
                                                    MandarinJiebaHmmTables::unknownCharLogProb};
    const auto& emit = tables_.emit();
    auto emission = [&](std::size_t t) -> const MandarinJiebaHmmTables::Vector& {
        const auto it = emit.find(mandarin_text::nfc(chars[t]));
        return it == emit.end() ? unknown : it->second;
    };
    std::vector<std::array<double, 4>> v(n, {minusInfinity, minusInfinity, minusInfinity, minusInfinity});
    std::vector<std::array<int, 4>> back(n, {B, B, B, B});
    const auto& e0 = emission(0);
    v[0][B] = tables_.start()[B] + e0[B];
    v[0][S] = tables_.start()[S] + e0[S];
    for (std::size_t t = 1; t < n; ++t) {
        const auto& e = emission(t);
        for (int s = 0; s < 4; ++s) {
            double best = minusInfinity;
            int bestFrom = kAllowedPredecessors[s][0];
            for (int p : kAllowedPredecessors[s]) {
                const double candidate = e[s] + (v[t - 1][p] + tables_.trans()[p][s]);
                if (candidate > best) {
                    best = candidate;
                    bestFrom = p;
                }
            }
            v[t][s] = best;
            back[t][s] = bestFrom;
        }
    }
    std::vector<int> tags(n);
    tags[n - 1] = v[n - 1][S] > v[n - 1][E] ? S : E;
    for (std::size_t t = n - 1; t >= 1; --t) tags[t - 1] = back[t][tags[t]];
    std::vector<std::string> words;
    std::string word;
    for (std::size_t k = 0; k < n; ++k) {
        word += chars[k];
        if (tags[k] == E || tags[k] == S) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    // A path can only end on E or S and the predecessor table keeps it well formed, so
    // nothing is left over; keep any remainder rather than lose text.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace ostrel
