// grammarc --self-test: the checker must refuse each kind of broken grammar.
#include "Check.hpp"

#include <fst/arcsort.h>

#include <cstdio>
#include <functional>

namespace grammarc {

int selfTest() {
    auto base = [] {
        Fst f;
        f.AddState();
        f.AddState();
        f.SetStart(0);
        f.SetFinal(1, 0.0f);
        f.AddArc(0, Arc('a', 'a', 0.0f, 1));
        f.AddArc(0, Arc('b', 'b', 0.0f, 1));
        return f;
    };
    struct Case {
        const char* what;
        std::function<void(Fst&)> spoil;
        bool bad;
    };
    const Case cases[] = {
        {"a sound grammar", [](Fst&) {}, false},
        {"a non-negative input-epsilon cycle", [](Fst& f) {
             f.AddArc(1, Arc(0, 'x', 1.0f, 0));
             f.AddArc(0, Arc(0, 'y', 0.0f, 1));
             fst::ArcSort(&f, fst::ILabelCompare<Arc>());
         }, false},
        {"arcs out of input order", [](Fst& f) { f.AddArc(0, Arc('A', 'A', 0.0f, 1)); }, true},
        {"a label that is not a byte", [](Fst& f) { f.AddArc(0, Arc(300, 'c', 0.0f, 1)); }, true},
        {"an output label that is not a byte", [](Fst& f) { f.AddArc(0, Arc('c', -2, 0.0f, 1)); }, true},
        {"a negative input-epsilon cycle", [](Fst& f) {
             f.AddArc(1, Arc(0, 'x', 1.0f, 0));
             f.AddArc(0, Arc(0, 'y', -2.0f, 1));
             fst::ArcSort(&f, fst::ILabelCompare<Arc>());
         }, true},
        {"no final state", [](Fst& f) { f.SetFinal(1, fst::TropicalWeight::Zero()); }, true},
        {"no start state", [](Fst& f) { f.SetStart(fst::kNoStateId); }, true},
    };
    int failures = 0;
    for (const Case& c : cases) {
        Fst f = base();
        c.spoil(f);
        const bool found = !check(f).empty();
        if (found != c.bad) {
            std::fprintf(stderr, "grammarc self-test: %s was %s\n", c.what, found ? "refused" : "accepted");
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace grammarc
