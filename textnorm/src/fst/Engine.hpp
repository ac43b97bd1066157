#pragma once
// Running a grammar on a text: the text as a byte acceptor composed with the
// grammar, trimmed, epsilon-free, then the output of the best path.

#include "fst/Grammar.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::fst::engine {

// A transducer under construction (the result of composition and its clean-up):
// the arcs of state s are arcs[first[s]] .. arcs[first[s + 1] - 1].
struct Work {
    int64_t start = -1;
    std::vector<float> finals;
    std::vector<uint32_t> first{0};
    std::vector<Arc> arcs;
    bool allAccessible = false;  // every state is known to lie on a path from the start

    size_t size() const { return finals.size(); }
    const Arc* begin(size_t s) const { return arcs.data() + first[s]; }
    const Arc* end(size_t s) const { return arcs.data() + first[s + 1]; }
    // Appends a state; its arcs are those pushed until the next call to close().
    void close() { first.push_back(static_cast<uint32_t>(arcs.size())); }
};

// The byte acceptor of a text: states 0..n, one arc per byte.
Work acceptor(std::string_view text);
// Composition of a text acceptor (left) with a grammar (right), computed in full.
// Grammar arcs are found by binary search on their input labels.
Work compose(std::string_view text, const Grammar& grammar);
// Keeps only states on some path from the start to a final state.
void connect(Work& w);
// Removes arcs whose input and output labels are both epsilon. False when the
// epsilon arcs hold a cycle of negative weight.
bool rmEpsilon(Work& w);
// The output bytes of the best path (one forward pass in reverse post-order), or nothing.
std::optional<std::string> bestPath(const Work& w);

// The output of the grammar's best path for the text, decoded as UTF-8 with
// U+FFFD for invalid sequences; nothing when the grammar rejects the text or
// the output is empty.
std::optional<std::string> apply(const Grammar& grammar, std::string_view text);

}  // namespace lexnorm::fst::engine
