#include "fst/Lookahead.hpp"

namespace lexnorm::fst {

std::vector<FirstBytes> firstBytes(const Grammar& g) {
    const size_t n = g.states.size();
    std::vector<FirstBytes> first(n);
    // Input-epsilon arcs in reverse (target -> sources), in one flat array.
    std::vector<uint32_t> rfirst(n + 1, 0);
    for (size_t s = 0; s < n; ++s) {
        if (g.isFinal(s)) first[s].addFinal();
        for (const Arc* a = g.arcsBegin(s); a != g.arcsEnd(s); ++a) {
            if (a->ilabel == 0) {
                ++rfirst[static_cast<size_t>(a->next) + 1];
            } else {
                first[s].add(static_cast<unsigned>(a->ilabel) & 0xFF);
            }
        }
    }
    for (size_t s = 0; s < n; ++s) rfirst[s + 1] += rfirst[s];
    std::vector<uint32_t> sources(rfirst[n]);
    {
        std::vector<uint32_t> fill(rfirst.begin(), rfirst.end() - 1);
        for (size_t s = 0; s < n; ++s) {
            for (const Arc* a = g.arcsBegin(s); a != g.arcsEnd(s); ++a) {
                if (a->ilabel == 0) sources[fill[static_cast<size_t>(a->next)]++] = static_cast<uint32_t>(s);
            }
        }
    }
    // Every state's bytes flow back to the states that reach it; a state is
    // queued again whenever its set grows, which ends since sets only grow.
    std::vector<uint32_t> work;
    std::vector<char> queued(n, 1);
    work.reserve(n);
    for (size_t s = 0; s < n; ++s) work.push_back(static_cast<uint32_t>(s));  // later states first
    while (!work.empty()) {
        const uint32_t t = work.back();
        work.pop_back();
        queued[t] = 0;
        for (uint32_t k = rfirst[t]; k < rfirst[t + 1]; ++k) {
            const uint32_t s = sources[k];
            if (first[s].merge(first[t]) && !queued[s]) {
                queued[s] = 1;
                work.push_back(s);
            }
        }
    }
    return first;
}

}  // namespace lexnorm::fst
