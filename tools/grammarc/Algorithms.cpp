// The heavy transducer algorithms, called through OpenFST's script layer so
// that their templates come precompiled from libfstscript (the tool builds fast).
#include "Builder.hpp"

#include <fst/script/arcsort.h>
#include <fst/script/compose.h>
#include <fst/script/connect.h>
#include <fst/script/decode.h>
#include <fst/script/determinize.h>
#include <fst/script/encode.h>
#include <fst/script/minimize.h>
#include <fst/script/rmepsilon.h>

#include <malloc.h>

namespace grammarc {
namespace {

namespace s = fst::script;

Fst back(const s::MutableFstClass& c) { return Fst(*c.GetFst<Arc>()); }

void rmEpsilon(s::MutableFstClass* c) {
    const s::WeightClass none = s::WeightClass::Zero("tropical");
    s::RmEpsilon(c, s::RmEpsilonOptions(fst::AUTO_QUEUE, true, none, fst::kNoStateId, fst::kShortestDelta));
}

Fst determinized(const Fst& a) {
    s::VectorFstClass c(a);
    rmEpsilon(&c);
    s::EncodeMapperClass encoder("standard", fst::kEncodeLabels | fst::kEncodeWeights, fst::ENCODE);
    s::Encode(&c, &encoder);
    s::VectorFstClass det("standard");
    const s::WeightClass none = s::WeightClass::Zero("tropical");
    s::Determinize(c, &det, s::DeterminizeOptions(fst::kDelta, none));
    s::Minimize(&det);
    s::Decode(&det, encoder);
    rmEpsilon(&det);
    s::Connect(&det);
    s::ArcSort(&det, s::ILABEL_SORT);
    return back(det);
}

}  // namespace

Fst compose(Fst a, Fst b) {
    s::VectorFstClass left(a), right(b), out("standard");
    s::ArcSort(&left, s::OLABEL_SORT);
    s::ArcSort(&right, s::ILABEL_SORT);
    s::Compose(left, right, &out);
    s::Connect(&out);
    return back(out);
}

Fst optimize(Fst a) {
    const bool large = a.NumStates() > 100000;
    Fst out = determinized(a);
    if (large) {
        // Determinising a large machine leaves its working memory with this thread's allocator;
        // give it back, so that the language built beside this one can have it.
        a = Fst();
        malloc_trim(0);
    }
    return out;
}

Fst withoutEpsilons(Fst a) {
    s::VectorFstClass c(a);
    rmEpsilon(&c);
    s::Connect(&c);
    s::ArcSort(&c, s::ILABEL_SORT);
    return back(c);
}

}  // namespace grammarc
