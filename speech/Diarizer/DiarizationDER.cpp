#include "speech/Diarizer/DiarizationDER.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "speech/Diarizer/HungarianAssignment.hpp"
#include "speech/Diarizer/SparseAssignment.hpp"

namespace ostrel::DiarizationDER {

namespace {

// Activity is kept as runs of frames, never as a frame-by-speaker grid: a file of thousands of
// speakers over hours costs the number of its turns, not frames times speakers.
struct Span {
    std::int64_t from = 0, to = 0;  // frames [from, to)
};

struct Side {
    std::vector<std::string> names;
    std::vector<std::vector<Span>> active;  // per speaker: sorted, disjoint spans
};

std::int64_t clampFrame(double f, std::int64_t numFrames) {
    if (std::isnan(f) || f < 0) return 0;
    if (f >= static_cast<double>(numFrames)) return numFrames;
    return static_cast<std::int64_t>(f);
}

// Disjoint, sorted spans covering the same frames.
std::vector<Span> merged(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    std::vector<Span> out;
    for (const auto& s : spans) {
        if (!out.empty() && s.from <= out.back().to) out.back().to = std::max(out.back().to, s.to);
        else out.push_back(s);
    }
    return out;
}

// Labels numbered in order of first appearance; a frame is active when its centre lies in a turn.
Side sideOf(const std::vector<DERSpeakerSegment>& segments, double step, std::int64_t numFrames) {
    Side side;
    std::map<std::string, std::size_t> index;
    for (const auto& s : segments) {
        auto [it, added] = index.emplace(s.speaker, side.names.size());
        if (added) {
            side.names.push_back(s.speaker);
            side.active.emplace_back();
        }
        if (!(s.start < s.end)) continue;
        const std::int64_t from = clampFrame(std::ceil(s.start / step - 0.5), numFrames);
        const std::int64_t to = clampFrame(std::ceil(s.end / step - 0.5), numFrames);
        if (from < to) side.active[it->second].push_back({from, to});
    }
    for (auto& spans : side.active) spans = merged(std::move(spans));
    return side;
}

// Speakers active at once, with the place of each in the list for a swap-removal.
struct ActiveSet {
    std::vector<std::size_t> list;
    std::vector<std::size_t> place;
    std::vector<char> on;
    explicit ActiveSet(std::size_t speakers) : place(speakers, 0), on(speakers, 0) {}
    void set(std::size_t s, bool active) {
        if (on[s] == active) return;
        on[s] = active;
        if (active) {
            place[s] = list.size();
            list.push_back(s);
        } else {
            list[place[s]] = list.back();
            place[list.back()] = place[s];
            list.pop_back();
        }
    }
};

// Calls visit(from, to, ref, hyp) for every run of frames between two changes of who speaks
// in which someone speaks, in frame order.
template <class Visit>
void eachRun(const Side& ref, const Side& hyp, Visit&& visit) {
    struct Event {
        std::int64_t frame;
        bool hypothesis;
        std::size_t speaker;
        bool starts;
    };
    std::vector<Event> events;
    for (const auto* side : {&ref, &hyp})
        for (std::size_t s = 0; s < side->active.size(); ++s)
            for (const auto& span : side->active[s]) {
                events.push_back({span.from, side == &hyp, s, true});
                events.push_back({span.to, side == &hyp, s, false});
            }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    ActiveSet refs(ref.names.size()), hyps(hyp.names.size());
    for (std::size_t i = 0; i < events.size();) {
        const std::int64_t frame = events[i].frame;
        // A speaker's spans are disjoint and apart, so one frame never both ends and starts one.
        for (; i < events.size() && events[i].frame == frame; ++i)
            (events[i].hypothesis ? hyps : refs).set(events[i].speaker, events[i].starts);
        if (i < events.size() && (!refs.list.empty() || !hyps.list.empty()))
            visit(frame, events[i].frame, refs, hyps);
    }
}

// Groups of speakers linked by overlap (hypothesis h is node h, reference r node H + r).
struct Groups {
    std::vector<std::size_t> parent;
    explicit Groups(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }
    std::size_t root(std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    void join(std::size_t a, std::size_t b) { parent[root(a)] = root(b); }
};

std::string tooManyPairs(std::size_t hypothesisSpeakers, std::size_t referenceSpeakers, std::size_t pairs) {
    return std::to_string(hypothesisSpeakers) + " hypothesis and " + std::to_string(referenceSpeakers) +
           " reference speakers overlap in " + std::to_string(pairs) + " pairs; DER maps at most " +
           std::to_string(maxOverlappingPairs) + " overlapping pairs in one group";
}

}  // namespace

DERResult compute(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp,
                  double frameStep, double collar) {
    if (!(frameStep > 0) || !std::isfinite(frameStep)) throw std::invalid_argument("frame step must be positive");
    if (!(collar >= 0) || !std::isfinite(collar)) throw std::invalid_argument("collar must not be negative");
    DERResult result;
    if (ref.empty() && hyp.empty()) return result;

    double maxEnd = 0;
    for (const auto* list : {&ref, &hyp})
        for (const auto& s : *list)
            if (s.end > maxEnd) maxEnd = s.end;
    const double frames = std::ceil(maxEnd / frameStep) + 1;
    if (!(frames < 1e8)) throw std::invalid_argument("segments reach too far for the frame step");
    const auto numFrames = static_cast<std::int64_t>(frames);

    const Side refS = sideOf(ref, frameStep, numFrames), hypS = sideOf(hyp, frameStep, numFrames);
    const std::size_t R = refS.names.size(), H = hypS.names.size();

    // Overlap frames of every pair that speaks at once; other pairs have none.
    std::unordered_map<std::uint64_t, std::int64_t> overlap;
    eachRun(refS, hypS, [&](std::int64_t from, std::int64_t to, const ActiveSet& refs, const ActiveSet& hyps) {
        // Speakers active at once all overlap one another, so they are of one group: a run of more
        // pairs than the cap is refused at once, before the map of every pair is filled.
        if (const std::size_t pairs = hyps.list.size() * refs.list.size(); pairs > maxOverlappingPairs)
            throw std::invalid_argument(tooManyPairs(hyps.list.size(), refs.list.size(), pairs));
        for (const auto h : hyps.list)
            for (const auto r : refs.list) overlap[std::uint64_t(h) * R + r] += to - from;
    });

    // The mapping that maximises the total overlap is found group by group: speakers that never
    // overlap one another cannot be mapped to each other, so each group is solved on its own.
    Groups groups(H + R);
    for (const auto& [key, frames] : overlap) groups.join(std::size_t(key / R), H + std::size_t(key % R));
    std::map<std::size_t, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> members;
    for (std::size_t h = 0; h < H; ++h) members[groups.root(h)].first.push_back(h);
    for (std::size_t r = 0; r < R; ++r) members[groups.root(H + r)].second.push_back(r);
    // Each speaker's place in its group, and the overlapping pairs of each group by those places.
    std::vector<std::size_t> place(H + R, 0);
    for (const auto& [root, group] : members) {
        for (std::size_t i = 0; i < group.first.size(); ++i) place[group.first[i]] = i;
        for (std::size_t j = 0; j < group.second.size(); ++j) place[H + group.second[j]] = j;
    }
    std::vector<std::vector<SparseAssignment::Pair>> pairsOf(H + R);
    for (const auto& [key, frames] : overlap) {
        const auto h = std::size_t(key / R), r = std::size_t(key % R);
        pairsOf[groups.root(h)].push_back({place[h], place[H + r], frames});
    }
    std::vector<std::int64_t> mapped(H, -1);
    for (const auto& [root, group] : members) {
        const auto& [hs, rs] = group;
        const auto& weights = pairsOf[root];
        if (weights.empty()) continue;
        if (weights.size() > maxOverlappingPairs)
            throw std::invalid_argument(tooManyPairs(hs.size(), rs.size(), weights.size()));
        std::vector<std::int64_t> solved;
        if (std::max(hs.size(), rs.size()) <= denseGroupSize) {
            // A small group: the dense assignment, whose choice among equally good mappings
            // earlier results were made with.
            const std::size_t n = std::max(hs.size(), rs.size());
            std::int64_t M = 0;
            for (const auto& w : weights) M = std::max(M, w.weight);
            std::vector<std::int64_t> cost(n * n, M);
            for (const auto& w : weights) cost[w.row * n + w.column] = M - w.weight;
            solved = HungarianAssignment::solve(cost, static_cast<std::int64_t>(n));
            std::vector<char> paired(hs.size() * rs.size(), 0);
            for (const auto& w : weights) paired[w.row * rs.size() + w.column] = 1;
            for (std::size_t i = 0; i < hs.size(); ++i)
                if (solved[i] < 0 || std::size_t(solved[i]) >= rs.size() || !paired[i * rs.size() + std::size_t(solved[i])])
                    solved[i] = -1;
        } else {
            solved = SparseAssignment::maxWeightMatching(hs.size(), rs.size(), weights);
        }
        for (std::size_t i = 0; i < hs.size(); ++i) {
            if (solved[i] < 0) continue;
            const std::size_t r = rs[std::size_t(solved[i])];
            mapped[hs[i]] = static_cast<std::int64_t>(r);
            result.mapping[hypS.names[hs[i]]] = refS.names[r];
        }
    }

    // Frames left out around every reference boundary, as disjoint sorted spans.
    std::vector<Span> unscored;
    if (collar > 0) {
        for (const auto& s : ref) {
            if (!(s.start < s.end)) continue;
            for (double b : {s.start, s.end}) {
                const std::int64_t from = clampFrame(std::floor((b - collar / 2) / frameStep), numFrames);
                const std::int64_t to = clampFrame(std::ceil((b + collar / 2) / frameStep), numFrames);
                if (from < to) unscored.push_back({from, to});
            }
        }
        unscored = merged(std::move(unscored));
    }

    std::int64_t missed = 0, falseAlarm = 0, confused = 0, refFrames = 0;
    std::size_t next = 0;  // the first collar span that may still meet a run
    eachRun(refS, hypS, [&](std::int64_t from, std::int64_t to, const ActiveSet& refs, const ActiveSet& hyps) {
        std::int64_t scored = to - from;
        while (next < unscored.size() && unscored[next].to <= from) ++next;
        for (std::size_t k = next; k < unscored.size() && unscored[k].from < to; ++k)
            scored -= std::min(to, unscored[k].to) - std::max(from, unscored[k].from);
        if (scored <= 0) return;
        const auto nRef = static_cast<std::int64_t>(refs.list.size());
        const auto nHyp = static_cast<std::int64_t>(hyps.list.size());
        std::int64_t nCorrect = 0;
        for (const auto h : hyps.list) nCorrect += mapped[h] >= 0 && refs.on[static_cast<std::size_t>(mapped[h])];
        missed += scored * std::max<std::int64_t>(nRef - nHyp, 0);
        falseAlarm += scored * std::max<std::int64_t>(nHyp - nRef, 0);
        confused += scored * (std::min(nRef, nHyp) - nCorrect);
        refFrames += scored * nRef;
    });
    result.miss = static_cast<double>(missed) * frameStep;
    result.falseAlarm = static_cast<double>(falseAlarm) * frameStep;
    result.confusion = static_cast<double>(confused) * frameStep;
    result.totalRefSpeech = static_cast<double>(refFrames) * frameStep;
    result.der = result.totalRefSpeech > 0
                     ? (result.confusion + result.falseAlarm + result.miss) / result.totalRefSpeech
                     : 0.0;
    return result;
}

}  // namespace ostrel::DiarizationDER
