#include "Builder.hpp"

#include <fst/arcsort.h>
#include <fst/closure.h>
#include <fst/concat.h>
#include <fst/project.h>
#include <fst/union.h>

#include <fstream>
#include <stdexcept>

namespace grammarc {
namespace {

Fst single(const std::vector<std::pair<int, int>>& labels, float weight) {
    Fst f;
    int s = f.AddState();
    f.SetStart(s);
    bool first = true;
    for (auto [i, o] : labels) {
        const int t = f.AddState();
        f.AddArc(s, Arc(i, o, first ? weight : 0.0f, t));
        first = false;
        s = t;
    }
    f.SetFinal(s, labels.empty() ? weight : 0.0f);
    return f;
}

int byte(char c) { return static_cast<unsigned char>(c); }

}  // namespace

Fst acc(std::string_view s, float weight) {
    std::vector<std::pair<int, int>> l;
    for (char c : s) l.emplace_back(byte(c), byte(c));
    return single(l, weight);
}

Fst cross(std::string_view in, std::string_view out, float weight) {
    std::vector<std::pair<int, int>> l;
    for (size_t k = 0; k < std::max(in.size(), out.size()); ++k) {
        l.emplace_back(k < in.size() ? byte(in[k]) : 0, k < out.size() ? byte(out[k]) : 0);
    }
    return single(l, weight);
}

Fst del(std::string_view s) { return cross(s, ""); }
Fst ins(std::string_view s) { return cross("", s); }

Fst delF(Fst a) {
    fst::Project(&a, fst::ProjectType::INPUT);
    for (fst::StateIterator<Fst> si(a); !si.Done(); si.Next()) {
        for (fst::MutableArcIterator<Fst> ai(&a, si.Value()); !ai.Done(); ai.Next()) {
            Arc arc = ai.Value();
            arc.olabel = 0;
            ai.SetValue(arc);
        }
    }
    return a;
}

Fst insF(Fst a) {
    fst::Project(&a, fst::ProjectType::OUTPUT);
    for (fst::StateIterator<Fst> si(a); !si.Done(); si.Next()) {
        for (fst::MutableArcIterator<Fst> ai(&a, si.Value()); !ai.Done(); ai.Next()) {
            Arc arc = ai.Value();
            arc.ilabel = 0;
            ai.SetValue(arc);
        }
    }
    return a;
}

Fst crossF(Fst in, Fst out) { return cat({delF(std::move(in)), insF(std::move(out))}); }

Fst bytesOf(std::string_view set) {
    Fst f;
    f.AddState();
    f.AddState();
    f.SetStart(0);
    f.SetFinal(1, 0.0f);
    for (char c : set) f.AddArc(0, Arc(byte(c), byte(c), 0.0f, 1));
    return f;
}

Fst byteRange(int lo, int hi) {
    std::string set;
    for (int b = lo; b <= hi; ++b) set.push_back(static_cast<char>(b));
    return bytesOf(set);
}

Fst noneOf(std::string_view set) {
    std::string keep;
    for (int b = 1; b <= 255; ++b) {
        if (set.find(static_cast<char>(b)) == std::string_view::npos) keep.push_back(static_cast<char>(b));
    }
    return bytesOf(keep);
}

Fst sigma() { return byteRange(1, 255); }
Fst empty() { return acc(""); }

Fst uni(const std::vector<Fst>& parts) {
    if (parts.empty()) throw std::logic_error("empty union");
    Fst f = parts[0];
    for (size_t k = 1; k < parts.size(); ++k) fst::Union(&f, parts[k]);
    return f;
}

Fst cat(const std::vector<Fst>& parts) {
    Fst f = empty();
    for (const Fst& p : parts) fst::Concat(&f, p);
    return f;
}

Fst star(Fst a) {
    fst::Closure(&a, fst::CLOSURE_STAR);
    return a;
}
Fst plus(Fst a) {
    fst::Closure(&a, fst::CLOSURE_PLUS);
    return a;
}
Fst opt(Fst a) { return uni({std::move(a), empty()}); }

Fst repeat(const Fst& a, int lo, int hi) {
    std::vector<Fst> alts;
    for (int n = lo; n <= hi; ++n) {
        std::vector<Fst> parts(static_cast<size_t>(n), a);
        alts.push_back(cat(parts));
    }
    return uni(alts);
}

Fst weighted(Fst a, float weight) { return cat({acc("", weight), std::move(a)}); }

Fst outputOf(Fst a) {
    fst::Project(&a, fst::ProjectType::OUTPUT);
    return a;
}

Fst stringMap(const Pairs& pairs, float weight) {
    std::vector<Fst> alts;
    for (const auto& [in, out] : pairs) alts.push_back(cross(in, out, weight));
    return optimize(uni(alts));
}

std::vector<std::vector<std::string>> readTsv(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        size_t pos = 0;
        for (size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1) {
            cols.push_back(line.substr(pos, tab - pos));
        }
        cols.push_back(line.substr(pos));
        rows.push_back(std::move(cols));
    }
    return rows;
}

}  // namespace grammarc
