// The phonetic index of the enabled word packs and the correction of low-confidence words.

#include "app/Support/Log.hpp"
#include "app/Text/English.hpp"
#include "app/Text/Packs.hpp"
#include "app/Text/TextTools.hpp"
#include "app/Text/Vocabulary.hpp"
#include "platform/TaskPool.hpp"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <optional>
#include <unordered_set>

namespace wendlow {

using namespace text;

namespace {

std::mutex lock;  // guards `cached`
std::shared_ptr<const Packs::Index> cached;

std::mutex buildMutex;  // guards the build bookkeeping below
std::condition_variable buildsDone;
int runningBuilds = 0;
uint64_t latestBuild = 0;

// What the correction reads of a window of words.
struct PackWindow {
    bool low = true;  // every word below the confidence bar
    float lowest = 1.0f;
    std::vector<Vocabulary::Word> parts;
    std::string joined;  // the cores with nothing between them
    std::string spaced;  // the cores with single spaces
    std::string key;     // spaced, normalised
    bool allEnglish = true;
    bool innerTrail = false;  // a word before the last has a trail
    bool dotted = false;      // a core holds "."
};

PackWindow windowAt(const std::vector<Structure::Word>& ws, size_t start, size_t n) {
    PackWindow w;
    for (size_t i = start; i < start + n; ++i) {
        if (!(ws.at(i).confidence < 0.85f)) w.low = false;
        w.lowest = std::min(w.lowest, ws[i].confidence);
    }
    if (!w.low) return w;
    for (size_t i = start; i < start + n; ++i) {
        w.parts.push_back(Vocabulary::strip(ws[i].text));
        w.joined += w.parts.back().core;
        w.spaced += (i == start ? "" : " ") + w.parts.back().core;
    }
    w.key = Packs::normalise(w.spaced);
    for (const auto& p : w.parts) {
        for (const auto& piece : split(u(p.core), u'-', false))
            if (!English::isWord(s8(piece))) w.allEnglish = false;
        if (p.core.find('.') != std::string::npos) w.dotted = true;
    }
    for (size_t i = 0; i + 1 < w.parts.size(); ++i)
        if (!w.parts[i].trail.empty()) w.innerTrail = true;
    return w;
}

// The rank of entry `e` for a window with phonetic key `phon` and letters `letters`; none
// when the similarity test fails, or, for English words, either similarity is too low.
std::optional<double> scoreOf(const std::string& phon, const std::string& letters, bool allEnglish,
                              const Packs::Index::Entry& e) {
    if (!Vocabulary::matches(phon, e.phon, e.skel)) return std::nullopt;
    const double phonSim = Vocabulary::similarity(phon, e.phon);
    const double letterSim = Vocabulary::similarity(letters, e.letters);
    if (allEnglish && !(phonSim >= 0.85 && letterSim >= 0.75)) return std::nullopt;
    return phonSim + 0.5 * letterSim;
}

std::string bucketName(const std::string& phon) {
    const UStr p = u(phon);
    return s8(firstChar(p)) + std::to_string(length(p));
}

}  // namespace

std::string Packs::normalise(const std::string& s) {
    UStr l = lower(u(s));
    if (l.endsWith(UStr(u"'s")) || l.endsWith(UStr(u"\u2019s"))) l.truncate(l.length() - 2);
    return s8(l);
}

Packs::Index::Index(const std::vector<std::string>& terms, const std::vector<std::string>& knownWords) {
    for (const auto& k : knownWords) known.insert(normalise(k));
    for (const auto& t : terms) {
        const std::string n = normalise(t);
        known.insert(n);
        exact.emplace(n, t);
    }
    int running = 1;
    for (const auto& t : terms) {
        const std::string p = Vocabulary::phonetic(Vocabulary::key(t));
        if (length(u(p)) < 2) continue;
        Entry e{t, p, Vocabulary::skeleton(p), std::max<int>(1, static_cast<int>(words(u(t)).size())),
                Vocabulary::letters(t)};
        running = std::max(running, e.words);
        buckets[bucketName(p)].push_back(std::move(e));
    }
    count = static_cast<int>(terms.size());
    maxWords = std::min(running, 3);
}

std::vector<const Packs::Index::Entry*> Packs::Index::candidates(const std::string& phon) const {
    std::vector<const Entry*> out;
    const UStr p = u(phon);
    if (p.isEmpty()) return out;
    const int32_t len = length(p);
    const int lo = static_cast<int>(std::ceil(static_cast<double>(len) / 1.5));
    const int hi = static_cast<int>(static_cast<double>(len) / 0.6);
    const std::string first = s8(firstChar(p));
    for (int l = lo; l <= hi; ++l) {
        const auto it = buckets.find(first + std::to_string(l));
        if (it == buckets.end()) continue;
        for (const auto& e : it->second) out.push_back(&e);
    }
    return out;
}

std::shared_ptr<const Packs::Index> Packs::Index::build(const std::vector<std::string>& ids, const Locations& where) {
    const std::unordered_set<std::string> enabled(ids.begin(), ids.end());
    std::vector<std::string> termList, knownList;
    auto packs = builtIn(where);
    const auto more = imported(where);
    packs.insert(packs.end(), more.begin(), more.end());
    for (const auto& pack : packs) {
        auto t = terms(pack.url);
        auto& into = enabled.count(pack.id) ? termList : knownList;
        into.insert(into.end(), t.begin(), t.end());
    }
    if (where.resources)
        if (const auto knownFile = where.resources->url("known", "txt", "Packs")) {
            const auto t = terms(*knownFile);
            knownList.insert(knownList.end(), t.begin(), t.end());
        }
    const auto started = std::chrono::time_point_cast<platform::Duration>(std::chrono::steady_clock::now());
    auto index = std::make_shared<const Index>(termList, knownList);
    Log::timing("packs.index(" + std::to_string(termList.size()) + ")", started);
    return index;
}

void Packs::Index::warm(std::optional<std::vector<std::string>> ids, const Locations& where) {
    std::vector<std::string> enabled = ids ? *ids : enabledIds();
    uint64_t generation;
    {
        std::lock_guard g(buildMutex);
        generation = ++latestBuild;
        ++runningBuilds;
    }
    platform::TaskPool::shared().submit([enabled = std::move(enabled), where, generation] {
        std::shared_ptr<const Index> index;
        try {
            index = build(enabled, where);
        } catch (...) {
        }
        {
            // Builds may finish out of order: only the one started last installs its index.
            std::lock_guard g(buildMutex);
            if (index && generation == latestBuild) {
                std::lock_guard l(lock);
                cached = index;
            }
            --runningBuilds;
        }
        buildsDone.notify_all();
    });
}

void Packs::Index::invalidate(const Locations& where) {
    {
        std::lock_guard l(lock);
        cached.reset();
    }
    warm(std::nullopt, where);
}

std::shared_ptr<const Packs::Index> Packs::Index::installed() {
    std::lock_guard l(lock);
    return cached;
}

void Packs::Index::install(std::shared_ptr<const Index> index) {
    std::lock_guard g(buildMutex);
    ++latestBuild;  // a build still running must not replace this one
    std::lock_guard l(lock);
    cached = std::move(index);
}

void Packs::Index::waitForBuilds() {
    std::unique_lock g(buildMutex);
    buildsDone.wait(g, [] { return runningBuilds == 0; });
}

std::vector<Structure::Word> Packs::correct(const std::vector<Structure::Word>& words,
                                            const std::vector<std::string>& dictionary) {
    const auto index = Index::installed();
    if (!index) return words;
    return correct(words, dictionary, *index);
}

std::vector<Structure::Word> Packs::correct(const std::vector<Structure::Word>& input,
                                            const std::vector<std::string>& dictionary, const Index& index) {
    if (index.count == 0 || input.empty()) return input;
    std::unordered_set<std::string> dict;
    for (const auto& t : dictionary) dict.insert(normalise(t));

    std::vector<Structure::Word> ws = input;
    auto replace = [&](size_t start, size_t n, const std::vector<Vocabulary::Word>& parts, const std::string& term) {
        Structure::Word w{parts.front().lead + term + parts.back().trail, ws[start].gapBefore, 1.0f};
        ws.erase(ws.begin() + static_cast<long>(start), ws.begin() + static_cast<long>(start + n));
        ws.insert(ws.begin() + static_cast<long>(start), std::move(w));
    };

    for (size_t start = 0; start < ws.size(); ++start) {
        const size_t maxN = std::min(static_cast<size_t>(index.maxWords) + 1, ws.size() - start);
        for (size_t n = maxN; n >= 1; --n) {
            const PackWindow w = windowAt(ws, start, n);
            if (!w.low) continue;
            if (length(u(w.joined)) <= 2) continue;
            const std::string& key = w.key;

            if (const auto e = index.exact.find(key); e != index.exact.end() && (n >= 2 || !w.allEnglish) && !w.innerTrail) {
                if (w.spaced == e->second) continue;
                replace(start, n, w.parts, e->second);
                break;
            }
            if (index.known.count(key) || dict.count(key)) continue;
            if (!key.empty() && key.back() == 's' && index.exact.count(key.substr(0, key.size() - 1))) continue;

            const std::string phon = Vocabulary::phonetic(w.joined);
            if (length(u(phon)) < 2 || (n == 1 && w.allEnglish) || w.innerTrail || w.dotted) continue;

            const std::string letters = Vocabulary::letters(w.joined);
            const Index::Entry* best = nullptr;
            double bestScore = 0;
            for (const Index::Entry* e : index.candidates(phon)) {
                const auto score = scoreOf(phon, letters, w.allEnglish, *e);
                if (score && (!best || bestScore < *score)) {
                    best = e;
                    bestScore = *score;
                }
            }
            if (!best || bestScore < 1.12) continue;
            if (normalise(best->term) == key) continue;
            // A term may be split into more words than the longest window, whose first ones
            // already match it ("keep calm and carry" for "Keep Calm And Carry On"): a longer
            // window that matches it at least as well takes all of it, or the rest would be
            // left doubled.
            size_t take = n;
            const size_t longest = std::min(std::max(n, static_cast<size_t>(best->words)) + 1, ws.size() - start);
            for (size_t m = maxN + 1; m <= longest; ++m) {
                const PackWindow more = windowAt(ws, start, m);
                if (!more.low) break;
                const auto score = scoreOf(Vocabulary::phonetic(more.joined), Vocabulary::letters(more.joined),
                                           more.allEnglish, *best);
                if (score && *score >= bestScore) {
                    take = m;
                    bestScore = *score;
                }
            }
            const PackWindow used = take == n ? w : windowAt(ws, start, take);
            Log::d([&] {
                std::string dictated;
                for (size_t i = start; i < start + take; ++i) dictated += (i == start ? "" : " ") + ws[i].text;
                char tail[96];
                std::snprintf(tail, sizeof tail, " (rank %.2f, confidence %.2f)", bestScore,
                              static_cast<double>(used.lowest));
                return "pack: \"" + dictated + "\" \u2192 " + best->term + tail;
            });
            replace(start, take, used.parts, best->term);
            break;
        }
    }
    return ws;
}

}  // namespace wendlow
