#pragma once
// A loaded weighted transducer over the tropical semiring whose labels are
// UTF-8 bytes (1..255, 0 is epsilon). Read-only once built.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace lexnorm::fst {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Arc {
    int32_t ilabel = 0;
    int32_t olabel = 0;
    float weight = 0.0f;
    int32_t next = 0;
};

struct State {
    float final = kInfinity;  // kInfinity: not final
    uint32_t firstArc = 0;    // index into Grammar::arcs
    uint32_t arcCount = 0;
};

struct Grammar {
    int64_t start = -1;  // -1: no start state
    uint64_t properties = 0;
    std::vector<State> states;
    std::vector<Arc> arcs;  // each state's arcs are contiguous, in file order

    bool isFinal(size_t s) const { return states[s].final != kInfinity; }
    const Arc* arcsBegin(size_t s) const { return arcs.data() + states[s].firstArc; }
    const Arc* arcsEnd(size_t s) const { return arcsBegin(s) + states[s].arcCount; }
};

}  // namespace lexnorm::fst
