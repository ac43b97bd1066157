#include "Check.hpp"

#include <fst/arcsort.h>

#include <cmath>
#include <deque>

namespace grammarc {

std::vector<std::string> check(const Fst& f) {
    std::vector<std::string> problems;
    auto problem = [&](std::string text) {
        if (problems.size() < 20) problems.push_back(std::move(text));
    };
    const int n = f.NumStates();
    if (f.Start() == fst::kNoStateId) problem("no start state");
    bool anyFinal = false;
    for (int s = 0; s < n; ++s) {
        const float fw = f.Final(s).Value();
        if (fw != fst::TropicalWeight::Zero().Value()) {
            anyFinal = true;
            if (!std::isfinite(fw)) problem("state " + std::to_string(s) + ": final weight is not a number");
        }
        int last = -1;
        for (fst::ArcIterator<Fst> ai(f, s); !ai.Done(); ai.Next()) {
            const Arc& a = ai.Value();
            if (a.ilabel < last) problem("state " + std::to_string(s) + ": arcs not sorted by input label");
            last = a.ilabel;
            if (a.ilabel < 0 || a.ilabel > 255 || a.olabel < 0 || a.olabel > 255) {
                problem("state " + std::to_string(s) + ": label is not a byte");
            }
            if (!std::isfinite(a.weight.Value())) problem("state " + std::to_string(s) + ": arc weight not finite");
        }
    }
    if (!anyFinal) problem("no final state");

    // Negative cycles among input-epsilon arcs: label-correcting shortest
    // distances from a virtual source joined to every state.
    std::vector<double> dist(static_cast<size_t>(n), 0.0);
    std::vector<int> relaxations(static_cast<size_t>(n), 0);
    std::vector<char> queued(static_cast<size_t>(n), 1);
    std::deque<int> queue;
    for (int s = 0; s < n; ++s) queue.push_back(s);
    while (!queue.empty()) {
        const int s = queue.front();
        queue.pop_front();
        queued[static_cast<size_t>(s)] = 0;
        if (++relaxations[static_cast<size_t>(s)] > n + 1) {
            problem("a cycle of input-epsilon arcs has negative weight (through state " + std::to_string(s) + ")");
            break;
        }
        for (fst::ArcIterator<Fst> ai(f, s); !ai.Done(); ai.Next()) {
            const Arc& a = ai.Value();
            if (a.ilabel != 0) break;  // sorted: input-epsilon arcs come first
            const double d = dist[static_cast<size_t>(s)] + a.weight.Value();
            const auto t = static_cast<size_t>(a.nextstate);
            if (d < dist[t] - 1e-6) {
                dist[t] = d;
                if (!queued[t]) {
                    queued[t] = 1;
                    queue.push_back(a.nextstate);
                }
            }
        }
    }
    return problems;
}

}  // namespace grammarc
