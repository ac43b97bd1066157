#include "fst/Engine.hpp"

#include "fst/Utf8.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace lexnorm::fst::engine {

Work acceptor(std::string_view text) {
    Work w;
    const size_t n = text.size();
    w.start = 0;
    w.finals.assign(n + 1, kInfinity);
    w.arcs.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
        const int32_t b = static_cast<unsigned char>(text[i]);
        w.arcs[i].push_back(Arc{b, b, 0.0f, static_cast<int32_t>(i + 1)});
    }
    w.finals[n] = 0.0f;
    return w;
}

Work compose(std::string_view text, const Grammar& g) {
    Work w;
    if (g.start < 0) return w;
    const uint64_t nq = g.states.size();
    std::unordered_map<uint64_t, int32_t> ids;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // composed state -> (text position, grammar state)
    auto idOf = [&](uint32_t i, uint32_t q) {
        const uint64_t key = static_cast<uint64_t>(i) * nq + q;
        auto [it, fresh] = ids.try_emplace(key, static_cast<int32_t>(pairs.size()));
        if (fresh) {
            pairs.emplace_back(i, q);
            w.finals.push_back(kInfinity);
            w.arcs.emplace_back();
        }
        return it->second;
    };
    w.start = idOf(0, static_cast<uint32_t>(g.start));
    // States are expanded in the order they are discovered.
    for (size_t s = 0; s < pairs.size(); ++s) {
        const auto [i, q] = pairs[s];
        if (i == text.size() && g.isFinal(q)) w.finals[s] = g.states[q].final;
        const Arc* begin = g.arcsBegin(q);
        const Arc* end = g.arcsEnd(q);
        // Input-epsilon arcs of the grammar: the text stays where it is.
        const Arc* eps = std::lower_bound(begin, end, 1, [](const Arc& a, int32_t l) { return a.ilabel < l; });
        for (const Arc* a = begin; a != eps; ++a) {
            const int32_t to = idOf(i, static_cast<uint32_t>(a->next));
            w.arcs[s].push_back(Arc{0, a->olabel, a->weight, to});
        }
        if (i < text.size()) {
            const int32_t b = static_cast<unsigned char>(text[i]);
            const Arc* m = std::lower_bound(eps, end, b, [](const Arc& a, int32_t l) { return a.ilabel < l; });
            for (; m != end && m->ilabel == b; ++m) {
                const int32_t to = idOf(i + 1, static_cast<uint32_t>(m->next));
                w.arcs[s].push_back(Arc{b, m->olabel, m->weight, to});
            }
        }
    }
    return w;
}

void connect(Work& w) {
    const size_t n = w.size();
    if (w.start < 0 || n == 0) {
        w = Work{};
        return;
    }
    std::vector<char> acc(n, 0), coacc(n, 0);
    std::vector<int32_t> stack{static_cast<int32_t>(w.start)};
    acc[static_cast<size_t>(w.start)] = 1;
    while (!stack.empty()) {
        const int32_t s = stack.back();
        stack.pop_back();
        for (const Arc& a : w.arcs[static_cast<size_t>(s)]) {
            if (!acc[static_cast<size_t>(a.next)]) {
                acc[static_cast<size_t>(a.next)] = 1;
                stack.push_back(a.next);
            }
        }
    }
    std::vector<std::vector<int32_t>> reverse(n);
    for (size_t s = 0; s < n; ++s) {
        for (const Arc& a : w.arcs[s]) reverse[static_cast<size_t>(a.next)].push_back(static_cast<int32_t>(s));
        if (w.finals[s] != kInfinity) {
            coacc[s] = 1;
            stack.push_back(static_cast<int32_t>(s));
        }
    }
    while (!stack.empty()) {
        const int32_t s = stack.back();
        stack.pop_back();
        for (int32_t p : reverse[static_cast<size_t>(s)]) {
            if (!coacc[static_cast<size_t>(p)]) {
                coacc[static_cast<size_t>(p)] = 1;
                stack.push_back(p);
            }
        }
    }
    std::vector<int32_t> renumber(n, -1);
    int32_t kept = 0;
    for (size_t s = 0; s < n; ++s) {
        if (acc[s] && coacc[s]) renumber[s] = kept++;
    }
    Work out;
    out.finals.resize(static_cast<size_t>(kept));
    out.arcs.resize(static_cast<size_t>(kept));
    for (size_t s = 0; s < n; ++s) {
        const int32_t t = renumber[s];
        if (t < 0) continue;
        out.finals[static_cast<size_t>(t)] = w.finals[s];
        for (const Arc& a : w.arcs[s]) {
            const int32_t to = renumber[static_cast<size_t>(a.next)];
            if (to >= 0) out.arcs[static_cast<size_t>(t)].push_back(Arc{a.ilabel, a.olabel, a.weight, to});
        }
    }
    out.start = renumber[static_cast<size_t>(w.start)];
    if (out.start < 0) out = Work{};
    w = std::move(out);
}

bool rmEpsilon(Work& w) {
    const size_t n = w.size();
    auto isEps = [](const Arc& a) { return a.ilabel == 0 && a.olabel == 0; };
    bool any = false;
    for (const auto& arcs : w.arcs) {
        any = any || std::any_of(arcs.begin(), arcs.end(), isEps);
    }
    if (!any) return true;

    std::vector<std::vector<Arc>> newArcs(n);
    std::vector<float> newFinals(n, kInfinity);
    std::vector<float> dist(n, kInfinity);
    std::vector<uint32_t> relaxed(n, 0);
    std::vector<char> queued(n, 0);
    std::vector<int32_t> touched;
    for (size_t s = 0; s < n; ++s) {
        // Shortest epsilon distances from s (label-correcting; weights may be negative).
        touched.clear();
        std::deque<int32_t> queue{static_cast<int32_t>(s)};
        dist[s] = 0.0f;
        touched.push_back(static_cast<int32_t>(s));
        queued[s] = 1;
        while (!queue.empty()) {
            const int32_t t = queue.front();
            queue.pop_front();
            queued[static_cast<size_t>(t)] = 0;
            if (++relaxed[static_cast<size_t>(t)] > n + 1) return false;  // negative cycle
            for (const Arc& a : w.arcs[static_cast<size_t>(t)]) {
                if (!isEps(a)) continue;
                const size_t u = static_cast<size_t>(a.next);
                const float d = dist[static_cast<size_t>(t)] + a.weight;
                if (d < dist[u]) {
                    if (dist[u] == kInfinity) touched.push_back(a.next);
                    dist[u] = d;
                    if (!queued[u]) {
                        queued[u] = 1;
                        queue.push_back(a.next);
                    }
                }
            }
        }
        for (int32_t t : touched) {
            const size_t ut = static_cast<size_t>(t);
            for (const Arc& a : w.arcs[ut]) {
                if (!isEps(a)) newArcs[s].push_back(Arc{a.ilabel, a.olabel, dist[ut] + a.weight, a.next});
            }
            if (w.finals[ut] != kInfinity) newFinals[s] = std::min(newFinals[s], dist[ut] + w.finals[ut]);
        }
        for (int32_t t : touched) {
            dist[static_cast<size_t>(t)] = kInfinity;
            relaxed[static_cast<size_t>(t)] = 0;
        }
    }
    w.arcs = std::move(newArcs);
    w.finals = std::move(newFinals);
    connect(w);
    return true;
}

std::optional<std::string> bestPath(const Work& w) {
    const size_t n = w.size();
    if (w.start < 0 || n == 0) return std::nullopt;
    // Reverse post-order of a depth-first search from the start.
    enum Phase : uint8_t { Enter, Leave };
    std::vector<std::pair<int32_t, Phase>> stack{{static_cast<int32_t>(w.start), Enter}};
    std::vector<char> visited(n, 0);
    std::vector<int32_t> order;
    order.reserve(n);
    while (!stack.empty()) {
        const auto [s, phase] = stack.back();
        stack.pop_back();
        const size_t us = static_cast<size_t>(s);
        if (phase == Leave) {
            order.push_back(s);
            continue;
        }
        if (visited[us]) continue;
        visited[us] = 1;
        stack.emplace_back(s, Leave);
        for (const Arc& a : w.arcs[us]) {
            if (!visited[static_cast<size_t>(a.next)]) stack.emplace_back(a.next, Enter);
        }
    }
    std::reverse(order.begin(), order.end());

    std::vector<float> dist(n, kInfinity);
    struct Back {
        int32_t from = -1;
        int32_t olabel = 0;
    };
    std::vector<Back> back(n);
    dist[static_cast<size_t>(w.start)] = 0.0f;
    for (int32_t s : order) {
        const size_t us = static_cast<size_t>(s);
        if (dist[us] == kInfinity) continue;
        for (const Arc& a : w.arcs[us]) {
            const float d = dist[us] + a.weight;
            const size_t t = static_cast<size_t>(a.next);
            if (dist[t] > d) {
                dist[t] = d;
                back[t] = Back{s, a.olabel};
            }
        }
    }
    float best = kInfinity;
    int32_t chosen = -1;
    for (size_t s = 0; s < n; ++s) {
        if (w.finals[s] == kInfinity || dist[s] == kInfinity) continue;
        const float total = dist[s] + w.finals[s];
        if (total < best) {
            best = total;
            chosen = static_cast<int32_t>(s);
        }
    }
    if (chosen < 0) return std::nullopt;
    std::string bytes;
    // A back-pointer chain is at most one step per state; guard against a cycle anyway.
    size_t steps = 0;
    for (int32_t s = chosen; back[static_cast<size_t>(s)].from >= 0 && steps <= n; ++steps) {
        const Back& b = back[static_cast<size_t>(s)];
        if (b.olabel != 0) bytes.push_back(static_cast<char>(b.olabel & 0xFF));
        s = b.from;
    }
    if (steps > n) return std::nullopt;
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

std::optional<std::string> apply(const Grammar& grammar, std::string_view text) {
    Work w = compose(text, grammar);
    connect(w);
    if (w.size() == 0 || w.start < 0) return std::nullopt;
    if (!rmEpsilon(w)) return std::nullopt;
    std::optional<std::string> bytes = bestPath(w);
    if (!bytes) return std::nullopt;
    std::string out = utf8::repair(*bytes);
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace lexnorm::fst::engine
