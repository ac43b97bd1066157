// English post-process grammar: mends the spacing of the joined spoken text.
// No space before , . ? ! : ; or a closing bracket, none after an opening
// bracket or typographic quote, none before a closing one, and an apostrophe
// joins its neighbours (it ' s: it's).
#include "Common.hpp"

namespace grammarc::en {
namespace {

Fst buildPost(const Context&) {
    const Fst copy = sigma();
    const Fst mend = uni({
        weighted(cat({del(" "), bytesOf(",.?!:;)]")}), -1.0f),
        weighted(cat({bytesOf("(["), del(" ")}), -1.0f),
        // Typographic quotes: none after an opening one, none before a closing one.
        weighted(cat({uni({acc("\xE2\x80\x9C"), acc("\xE2\x80\x98")}), del(" ")}), -1.0f),
        weighted(cat({del(" "), uni({acc("\xE2\x80\x9D"), acc("\xE2\x80\x99")})}), -1.0f),
        weighted(cat({del(" "), acc("'"), del(" ")}), -2.0f),
    });
    return optimize(star(uni({copy, mend})));
}

Register post("en_postprocess.fst", buildPost);

}  // namespace
}  // namespace grammarc::en
