#pragma once
// Small hand-made grammars and OpenFST vector files for the grammar tests.

#include "fst/Grammar.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace lexnorm::fst::testing {

// Builds a grammar state by state; arcs are kept sorted by input label.
struct GrammarBuilder {
    Grammar g;
    std::vector<std::vector<Arc>> arcs;

    int state(float final = kInfinity) {
        arcs.emplace_back();
        g.states.push_back(State{final, 0, 0});
        return static_cast<int>(arcs.size() - 1);
    }
    void arc(int from, int in, int out, float w, int to) { arcs[static_cast<size_t>(from)].push_back(Arc{in, out, w, to}); }
    // A chain reading `in` and writing `out` (padded with epsilons) from `from` to `to`.
    void path(int from, const std::string& in, const std::string& out, float w, int to) {
        const size_t n = std::max(in.size(), out.size());
        int s = from;
        for (size_t k = 0; k < n; ++k) {
            const int t = k + 1 == n ? to : state();
            arc(s, k < in.size() ? static_cast<unsigned char>(in[k]) : 0,
                k < out.size() ? static_cast<unsigned char>(out[k]) : 0, k == 0 ? w : 0.0f, t);
            s = t;
        }
    }
    Grammar build(int start = 0) {
        g.start = start;
        g.arcs.clear();
        for (size_t s = 0; s < arcs.size(); ++s) {
            std::stable_sort(arcs[s].begin(), arcs[s].end(), [](const Arc& a, const Arc& b) { return a.ilabel < b.ilabel; });
            g.states[s].firstArc = static_cast<uint32_t>(g.arcs.size());
            g.states[s].arcCount = static_cast<uint32_t>(arcs[s].size());
            g.arcs.insert(g.arcs.end(), arcs[s].begin(), arcs[s].end());
        }
        return g;
    }
};

// Writes a grammar in OpenFST's binary vector format.
struct VectorFile {
    std::string bytes;
    template <class T>
    void put(T v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void putString(const std::string& s) {
        put(static_cast<int32_t>(s.size()));
        bytes += s;
    }
    static std::string of(const Grammar& g, const std::string& type = "vector", const std::string& arcType = "standard",
                          int32_t version = 2, int32_t magic = 0x7EB2FDD6) {
        VectorFile f;
        f.put(magic);
        f.putString(type);
        f.putString(arcType);
        f.put(version);
        f.put(int32_t{0});
        f.put(uint64_t{3});
        f.put(int64_t{g.start});
        f.put(static_cast<int64_t>(g.states.size()));
        f.put(int64_t{0});
        for (size_t s = 0; s < g.states.size(); ++s) {
            f.put(g.states[s].final);
            f.put(static_cast<int64_t>(g.states[s].arcCount));
            for (const Arc* a = g.arcsBegin(s); a != g.arcsEnd(s); ++a) {
                f.put(a->ilabel);
                f.put(a->olabel);
                f.put(a->weight);
                f.put(a->next);
            }
        }
        return f.bytes;
    }
};

inline std::string gzip(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline const unsigned char* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace lexnorm::fst::testing
