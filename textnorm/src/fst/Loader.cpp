#include "fst/Loader.hpp"

#include "fst/Lookahead.hpp"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lexnorm::fst {

std::optional<std::string> gunzip(const unsigned char* bytes, size_t size) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;  // gzip only
    zs.next_in = const_cast<Bytef*>(bytes);
    zs.avail_in = static_cast<uInt>(size);
    std::string out;
    char chunk[1 << 16];
    int rc = Z_OK;
    // Input that ends before the member does ends the loop: inflate then makes no
    // progress and says so with Z_BUF_ERROR.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(chunk, sizeof chunk - zs.avail_out);
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

namespace {

class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    // Every read is checked against the end: the position never passes it, and
    // the slices below throw rather than read past it should it ever do so.
    template <class T>
    bool read(T& v) {
        const std::string_view rest = data_.substr(pos_);
        if (rest.size() < sizeof(T)) return false;
        std::memcpy(&v, rest.data(), sizeof(T));  // the files are little-endian, as is the host
        pos_ += sizeof(T);
        return true;
    }
    bool readString(std::string& s) {
        int32_t n = 0;
        if (!read(n) || n < 0 || data_.size() - pos_ < static_cast<size_t>(n)) return false;
        s.assign(data_.substr(pos_, static_cast<size_t>(n)));
        pos_ += static_cast<size_t>(n);
        return true;
    }
    // Skips an OpenFST symbol table.
    bool skipSymbolTable() {
        int32_t magic = 0;
        std::string name;
        int64_t available = 0, count = 0;
        if (!read(magic) || !readString(name) || !read(available) || !read(count) || count < 0) return false;
        for (int64_t i = 0; i < count; ++i) {
            std::string symbol;
            int64_t key = 0;
            if (!readString(symbol) || !read(key)) return false;
        }
        return true;
    }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

constexpr int32_t kMagic = 0x7EB2FDD6;
constexpr int32_t kHasInputSymbols = 1;
constexpr int32_t kHasOutputSymbols = 2;

// Only positive infinity lies within 1/1024 of positive infinity.
bool notFinal(float w) { return std::isinf(w) && w > 0; }

}  // namespace

std::optional<Grammar> parseVector(std::string_view file) {
    Reader r(file);
    int32_t magic = 0, version = 0, flags = 0;
    std::string type, arcType;
    uint64_t properties = 0;
    int64_t start = 0, numStates = 0, numArcs = 0;
    if (!r.read(magic) || magic != kMagic) return std::nullopt;
    if (!r.readString(type) || type != "vector") return std::nullopt;
    if (!r.readString(arcType) || arcType != "standard") return std::nullopt;
    if (!r.read(version) || version < 2) return std::nullopt;
    if (!r.read(flags) || !r.read(properties) || !r.read(start) || !r.read(numStates) || !r.read(numArcs)) {
        return std::nullopt;
    }
    if ((flags & kHasInputSymbols) && !r.skipSymbolTable()) return std::nullopt;
    if ((flags & kHasOutputSymbols) && !r.skipSymbolTable()) return std::nullopt;
    if (numStates < 0 || start < -1 || start >= numStates) return std::nullopt;
    // Each state record takes at least 12 bytes: a cheap guard against absurd counts.
    if (static_cast<uint64_t>(numStates) > file.size() / 12 + 1) return std::nullopt;

    Grammar g;
    g.start = start;
    g.properties = properties;
    g.states.resize(static_cast<size_t>(numStates));
    for (int64_t s = 0; s < numStates; ++s) {
        float final = 0;
        int64_t narcs = 0;
        if (!r.read(final) || !r.read(narcs) || narcs < 0) return std::nullopt;
        if (static_cast<uint64_t>(narcs) > file.size() / 16) return std::nullopt;
        State& st = g.states[static_cast<size_t>(s)];
        st.final = notFinal(final) ? kInfinity : final;
        st.firstArc = static_cast<uint32_t>(g.arcs.size());
        st.arcCount = static_cast<uint32_t>(narcs);
        for (int64_t a = 0; a < narcs; ++a) {
            Arc arc;
            if (!r.read(arc.ilabel) || !r.read(arc.olabel) || !r.read(arc.weight) || !r.read(arc.next)) {
                return std::nullopt;
            }
            if (arc.next < 0 || arc.next >= numStates) return std::nullopt;
            g.arcs.push_back(arc);
        }
    }
    return g;
}

namespace {
[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "lexnorm: %s\n", message);
    std::fflush(stderr);
    std::abort();
}
}  // namespace

Grammar load_gz(const unsigned char* bytes, size_t size) {
    std::optional<std::string> file = gunzip(bytes, size);
    if (!file) fatal(kBadGzip);
    std::optional<Grammar> g = parseVector(*file);
    if (!g) fatal(kBadBinary);
    g->first = firstBytes(*g);
    return std::move(*g);
}

}  // namespace lexnorm::fst
