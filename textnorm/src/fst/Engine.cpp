#include "fst/Engine.hpp"

#include "fst/Utf8.hpp"

#include <algorithm>
#include <deque>

namespace lexnorm::fst::engine {

Work acceptor(std::string_view text) {
    Work w;
    const size_t n = text.size();
    w.start = 0;
    w.finals.assign(n + 1, kInfinity);
    for (size_t i = 0; i < n; ++i) {
        const int32_t b = static_cast<unsigned char>(text[i]);
        w.arcs.push_back(Arc{b, b, 0.0f, static_cast<int32_t>(i + 1)});
        w.close();
    }
    w.close();
    w.finals[n] = 0.0f;
    return w;
}

namespace {

// Which composed state of a text position a grammar state has, for two
// positions at a time (one array per parity). An entry is valid only when its
// stamp is the position's own, so the arrays are never cleared between calls.
struct LayerIds {
    std::vector<uint64_t> slots[2];
    uint32_t base = 0;
    uint32_t unused = 1;  // the first stamp no earlier call has used

    void prepare(size_t grammarStates, size_t positions) {
        for (auto& v : slots) {
            if (v.size() < grammarStates) v.assign(grammarStates, 0);
        }
        if (unused > UINT32_MAX - positions - 2) {  // stamps would wrap: start afresh
            for (auto& v : slots) std::fill(v.begin(), v.end(), 0);
            unused = 1;
        }
        base = unused;
        unused += static_cast<uint32_t>(positions) + 1;
    }
    uint32_t stamp(size_t position) const { return base + static_cast<uint32_t>(position); }
};

}  // namespace

Work compose(std::string_view text, const Grammar& g) {
    Work w;
    if (g.start < 0) return w;
    const size_t n = text.size();
    // States are made position by position: every arc stays at its position
    // (input epsilon) or moves to the next (a byte), so position i's states are
    // all expanded before position i + 1's and each state's arcs form one block.
    thread_local LayerIds perThread;
    LayerIds& ids = perThread;  // one look-up of the thread's table, not one per state
    ids.prepare(g.states.size(), n + 1);
    std::vector<uint32_t> layer, nextLayer;  // grammar states of this position and the next
    std::vector<uint32_t> layerOf;           // composed state -> its position's first id
    std::vector<uint8_t> toNext;             // per arc: target lies in the next position
    auto lookup = [&](size_t position, std::vector<uint32_t>& list, uint32_t q) {
        uint64_t& slot = ids.slots[position & 1][q];
        const uint32_t st = ids.stamp(position);
        if (static_cast<uint32_t>(slot >> 32) == st) return static_cast<uint32_t>(slot);
        const auto index = static_cast<uint32_t>(list.size());
        list.push_back(q);
        slot = (static_cast<uint64_t>(st) << 32) | index;
        return index;
    };
    // A state that cannot read the byte at its position (nor, at the end, reach
    // a final state) lies on no complete path: it is never made, nor anything
    // only it would lead to, so the result trims to the same transducer. The
    // text's bytes are read with checked reads, here and below: a position past
    // its end is a fault, never a byte.
    auto viable = [&](size_t position, int32_t q) {
        if (g.first.empty()) return true;
        const FirstBytes& f = g.first[static_cast<size_t>(q)];
        return position < n ? f.has(static_cast<unsigned char>(text.at(position))) : f.reachesFinal();
    };
    if (!viable(0, static_cast<int32_t>(g.start))) return w;
    lookup(0, layer, static_cast<uint32_t>(g.start));
    w.start = 0;
    w.allAccessible = true;  // every state is made from one reached before it
    std::vector<uint32_t> offsets{0};  // first composed id of each position
    for (size_t i = 0; i <= n && !layer.empty(); ++i) {
        for (size_t k = 0; k < layer.size(); ++k) {  // the list grows while it is read
            const uint32_t q = layer[k];
            w.finals.push_back(i == n && g.isFinal(q) ? g.states[q].final : kInfinity);
            const Arc* begin = g.arcsBegin(q);
            const Arc* end = g.arcsEnd(q);
            const Arc* eps = std::lower_bound(begin, end, 1, [](const Arc& a, int32_t l) { return a.ilabel < l; });
            for (const Arc* a = begin; a != eps; ++a) {
                if (!viable(i, a->next)) continue;
                const uint32_t to = lookup(i, layer, static_cast<uint32_t>(a->next));
                w.arcs.push_back(Arc{0, a->olabel, a->weight, static_cast<int32_t>(to)});
                toNext.push_back(0);
            }
            if (i < n) {
                const int32_t b = static_cast<unsigned char>(text.at(i));
                const Arc* m = std::lower_bound(eps, end, b, [](const Arc& a, int32_t l) { return a.ilabel < l; });
                for (; m != end && m->ilabel == b; ++m) {
                    if (!viable(i + 1, m->next)) continue;
                    const uint32_t to = lookup(i + 1, nextLayer, static_cast<uint32_t>(m->next));
                    w.arcs.push_back(Arc{b, m->olabel, m->weight, static_cast<int32_t>(to)});
                    toNext.push_back(1);
                }
            }
            w.close();
            layerOf.push_back(static_cast<uint32_t>(offsets.size() - 1));
        }
        offsets.push_back(offsets.back() + static_cast<uint32_t>(layer.size()));
        layer.swap(nextLayer);
        nextLayer.clear();
    }
    // Targets were numbered within their position: make them global ids.
    for (size_t s = 0; s < w.size(); ++s) {
        const uint32_t here = layerOf[s];
        for (uint32_t k = w.first[s]; k < w.first[s + 1]; ++k) {
            w.arcs[k].next += static_cast<int32_t>(offsets[here + toNext[k]]);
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
    std::vector<char> acc(n, w.allAccessible ? 1 : 0), coacc(n, 0);
    std::vector<int32_t> stack;
    if (!w.allAccessible) stack.push_back(static_cast<int32_t>(w.start));
    acc[static_cast<size_t>(w.start)] = 1;
    while (!stack.empty()) {
        const auto s = static_cast<size_t>(stack.back());
        stack.pop_back();
        for (const Arc* a = w.begin(s); a != w.end(s); ++a) {
            if (!acc[static_cast<size_t>(a->next)]) {
                acc[static_cast<size_t>(a->next)] = 1;
                stack.push_back(a->next);
            }
        }
    }
    // Reverse adjacency in one flat array.
    std::vector<uint32_t> rfirst(n + 1, 0);
    for (const Arc& a : w.arcs) ++rfirst[static_cast<size_t>(a.next) + 1];
    for (size_t s = 0; s < n; ++s) rfirst[s + 1] += rfirst[s];
    std::vector<int32_t> rsrc(w.arcs.size());
    {
        std::vector<uint32_t> fill(rfirst.begin(), rfirst.end() - 1);
        for (size_t s = 0; s < n; ++s) {
            for (const Arc* a = w.begin(s); a != w.end(s); ++a) rsrc[fill[static_cast<size_t>(a->next)]++] = static_cast<int32_t>(s);
        }
    }
    for (size_t s = 0; s < n; ++s) {
        if (w.finals[s] != kInfinity && acc[s]) {
            coacc[s] = 1;
            stack.push_back(static_cast<int32_t>(s));
        }
    }
    while (!stack.empty()) {
        const auto s = static_cast<size_t>(stack.back());
        stack.pop_back();
        for (uint32_t k = rfirst[s]; k < rfirst[s + 1]; ++k) {
            const auto p = static_cast<size_t>(rsrc[k]);
            if (!coacc[p]) {
                coacc[p] = 1;
                stack.push_back(rsrc[k]);
            }
        }
    }
    std::vector<int32_t> renumber(n, -1);
    int32_t kept = 0;
    for (size_t s = 0; s < n; ++s) {
        if (acc[s] && coacc[s]) renumber[s] = kept++;
    }
    Work out;
    out.finals.reserve(static_cast<size_t>(kept));
    for (size_t s = 0; s < n; ++s) {
        if (renumber[s] < 0) continue;
        out.finals.push_back(w.finals[s]);
        for (const Arc* a = w.begin(s); a != w.end(s); ++a) {
            const int32_t to = renumber[static_cast<size_t>(a->next)];
            if (to >= 0) out.arcs.push_back(Arc{a->ilabel, a->olabel, a->weight, to});
        }
        out.close();
    }
    out.start = renumber[static_cast<size_t>(w.start)];
    out.allAccessible = true;
    if (out.start < 0) out = Work{};
    w = std::move(out);
}

bool rmEpsilon(Work& w) {
    const size_t n = w.size();
    auto isEps = [](const Arc& a) { return a.ilabel == 0 && a.olabel == 0; };
    if (std::none_of(w.arcs.begin(), w.arcs.end(), isEps)) return true;

    Work out;
    out.start = w.start;
    out.finals.assign(n, kInfinity);
    std::vector<float> dist(n, kInfinity);
    std::vector<uint32_t> relaxed(n, 0);
    std::vector<char> queued(n, 0);
    std::vector<int32_t> touched;
    std::deque<int32_t> queue;
    for (size_t s = 0; s < n; ++s) {
        // Shortest epsilon distances from s (label-correcting: weights may be negative).
        touched.assign(1, static_cast<int32_t>(s));
        queue.assign(1, static_cast<int32_t>(s));
        dist[s] = 0.0f;
        queued[s] = 1;
        bool negativeCycle = false;
        while (!queue.empty() && !negativeCycle) {
            const auto t = static_cast<size_t>(queue.front());
            queue.pop_front();
            queued[t] = 0;
            if (++relaxed[t] > n + 1) negativeCycle = true;
            for (const Arc* a = w.begin(t); a != w.end(t) && !negativeCycle; ++a) {
                if (!isEps(*a)) continue;
                const auto u = static_cast<size_t>(a->next);
                const float d = dist[t] + a->weight;
                if (d < dist[u]) {
                    if (dist[u] == kInfinity) touched.push_back(a->next);
                    dist[u] = d;
                    if (!queued[u]) {
                        queued[u] = 1;
                        queue.push_back(a->next);
                    }
                }
            }
        }
        if (negativeCycle) return false;
        for (int32_t t : touched) {
            const auto ut = static_cast<size_t>(t);
            for (const Arc* a = w.begin(ut); a != w.end(ut); ++a) {
                if (!isEps(*a)) out.arcs.push_back(Arc{a->ilabel, a->olabel, dist[ut] + a->weight, a->next});
            }
            if (w.finals[ut] != kInfinity) out.finals[s] = std::min(out.finals[s], dist[ut] + w.finals[ut]);
        }
        out.close();
        for (int32_t t : touched) {
            dist[static_cast<size_t>(t)] = kInfinity;
            relaxed[static_cast<size_t>(t)] = 0;
            queued[static_cast<size_t>(t)] = 0;
        }
    }
    w = std::move(out);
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
        const auto us = static_cast<size_t>(s);
        if (phase == Leave) {
            order.push_back(s);
            continue;
        }
        if (visited[us]) continue;
        visited[us] = 1;
        stack.emplace_back(s, Leave);
        for (const Arc* a = w.begin(us); a != w.end(us); ++a) {
            if (!visited[static_cast<size_t>(a->next)]) stack.emplace_back(a->next, Enter);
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
        const auto us = static_cast<size_t>(s);
        if (dist[us] == kInfinity) continue;
        for (const Arc* a = w.begin(us); a != w.end(us); ++a) {
            const float d = dist[us] + a->weight;
            const auto t = static_cast<size_t>(a->next);
            if (dist[t] > d) {
                dist[t] = d;
                back[t] = Back{s, a->olabel};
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
    // A back-pointer chain has at most one step per state; a longer one would be a cycle.
    size_t steps = 0;
    for (int32_t s = chosen; back[static_cast<size_t>(s)].from >= 0; ++steps) {
        if (steps > n) return std::nullopt;
        const Back& b = back[static_cast<size_t>(s)];
        if (b.olabel != 0) bytes.push_back(static_cast<char>(b.olabel & 0xFF));
        s = b.from;
    }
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
