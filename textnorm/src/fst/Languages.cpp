#include "fst/Languages.hpp"

#include "fst/Driver.hpp"
#include "fst/Embedded.hpp"
#include "fst/Loader.hpp"

#include <cstdio>
#include <cstdlib>

namespace lexnorm::fst {

const EmbeddedGrammar* findEmbedded(std::string_view name) {
    for (size_t i = 0; i < kEmbeddedGrammarCount; ++i) {
        if (name == kEmbeddedGrammars[i].name) return &kEmbeddedGrammars[i];
    }
    return nullptr;
}

const Grammar& LazyGrammar::get() const {
    std::call_once(once_, [this] {
        const EmbeddedGrammar* e = findEmbedded(fileName_);
        if (e == nullptr) {
            std::fprintf(stderr, "lexnorm: bundled grammar %s is missing\n", fileName_);
            std::abort();
        }
        grammar_ = std::make_unique<Grammar>(load_gz(e->data, e->size));
        loads_.fetch_add(1);
    });
    return *grammar_;
}

namespace en {
const LazyGrammar CLASSIFY{"en_classify.fst"};
const LazyGrammar VERBALIZE{"en_verbalize.fst"};
const LazyGrammar POST{"en_postprocess.fst"};

std::string normalize(std::string_view text) {
    const Grammar& classify = CLASSIFY.get();
    const Grammar& verbalize = VERBALIZE.get();
    const Grammar& post = POST.get();
    return driver::normalize(classify, verbalize, &post, text, " ");
}
}  // namespace en

namespace de {
const LazyGrammar CLASSIFY{"de_classify.fst"};
const LazyGrammar VERBALIZE{"de_verbalize.fst"};

std::string normalize(std::string_view text) {
    const Grammar& classify = CLASSIFY.get();
    const Grammar& verbalize = VERBALIZE.get();
    return driver::normalize(classify, verbalize, nullptr, text, " ");
}
}  // namespace de

namespace es {
const LazyGrammar CLASSIFY{"es_classify.fst"};
const LazyGrammar VERBALIZE{"es_verbalize.fst"};

std::string normalize(std::string_view text) {
    const Grammar& classify = CLASSIFY.get();
    const Grammar& verbalize = VERBALIZE.get();
    return driver::normalize(classify, verbalize, nullptr, text, " ");
}
}  // namespace es

namespace fr {
const LazyGrammar CLASSIFY{"fr_classify.fst"};
const LazyGrammar VERBALIZE{"fr_verbalize.fst"};

std::string normalize(std::string_view text) {
    const Grammar& classify = CLASSIFY.get();
    const Grammar& verbalize = VERBALIZE.get();
    return driver::normalize(classify, verbalize, nullptr, text, " ");
}
}  // namespace fr

namespace hi {
const LazyGrammar CLASSIFY{"hi_classify.fst"};
const LazyGrammar VERBALIZE{"hi_verbalize.fst"};
const LazyGrammar POST{"hi_postprocess.fst"};

std::string normalize(std::string_view text) {
    const Grammar& classify = CLASSIFY.get();
    const Grammar& verbalize = VERBALIZE.get();
    const Grammar& post = POST.get();
    return driver::normalize(classify, verbalize, &post, text, " ");
}
}  // namespace hi

namespace ja {
const LazyGrammar CLASSIFY{"ja_classify.fst"};
const LazyGrammar VERBALIZE{"ja_verbalize.fst"};

std::string normalize(std::string_view text) {
    const Grammar& classify = CLASSIFY.get();
    const Grammar& verbalize = VERBALIZE.get();
    return driver::normalize(classify, verbalize, nullptr, text, "");
}
}  // namespace ja

namespace zh {
const LazyGrammar CLASSIFY{"zh_classify.fst"};
const LazyGrammar VERBALIZE{"zh_verbalize.fst"};

std::string normalize(std::string_view text) {
    const Grammar& classify = CLASSIFY.get();
    const Grammar& verbalize = VERBALIZE.get();
    return driver::normalize(classify, verbalize, nullptr, text, "");
}
}  // namespace zh

bool isLanguageCode(std::string_view code) {
    return code == "en" || code == "zh" || code == "ja" || code == "fr" || code == "es" || code == "de" ||
           code == "hi";
}

std::optional<std::string> normalizeFor(std::string_view code, std::string_view text) {
    if (code == "en") return en::normalize(text);
    if (code == "zh") return zh::normalize(text);
    if (code == "ja") return ja::normalize(text);
    if (code == "fr") return fr::normalize(text);
    if (code == "es") return es::normalize(text);
    if (code == "de") return de::normalize(text);
    if (code == "hi") return hi::normalize(text);
    return std::nullopt;
}

}  // namespace lexnorm::fst
