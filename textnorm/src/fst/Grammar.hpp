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

// The input bytes a path from a state can read first, after any number of
// input-epsilon arcs, in 128 bits: ASCII bytes have their own bit, and the
// bytes from 0x80 up share the bits of the control characters 0x01-0x1F (a
// shared bit can only keep a state, never drop one). Bit 0 (epsilon is never
// an input byte) marks that such arcs alone reach a final state.
struct FirstBytes {
    uint64_t bits[2] = {0, 0};

    static unsigned slot(unsigned b) { return b < 0x80 ? b : 1 + (b - 0x80) % 31; }
    bool has(unsigned b) const {
        const unsigned k = slot(b);
        return (bits[k >> 6] >> (k & 63)) & 1u;
    }
    void add(unsigned b) {
        const unsigned k = slot(b);
        bits[k >> 6] |= uint64_t{1} << (k & 63);
    }
    bool reachesFinal() const { return bits[0] & 1u; }
    void addFinal() { bits[0] |= 1u; }
    // Adds the other's bytes; true when that changed anything.
    bool merge(const FirstBytes& o) {
        const uint64_t a = bits[0] | o.bits[0], b = bits[1] | o.bits[1];
        const bool changed = a != bits[0] || b != bits[1];
        bits[0] = a;
        bits[1] = b;
        return changed;
    }
};

struct Grammar {
    int64_t start = -1;  // -1: no start state
    uint64_t properties = 0;
    std::vector<State> states;
    std::vector<Arc> arcs;  // each state's arcs are contiguous, in file order
    // One entry per state, or empty: then every state is taken to read any byte.
    std::vector<FirstBytes> first;

    bool isFinal(size_t s) const { return states[s].final != kInfinity; }
    const Arc* arcsBegin(size_t s) const { return arcs.data() + states[s].firstArc; }
    const Arc* arcsEnd(size_t s) const { return arcsBegin(s) + states[s].arcCount; }
};

}  // namespace lexnorm::fst
