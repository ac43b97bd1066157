#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinCustomLexicon.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinG2pwModel.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinJiebaHmm.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPinyinDict.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinToneSandhi.hpp"

namespace ostrel {

// The Kokoro Mandarin text front-end: numbers, character normalisation, segmentation (user
// lexicon, phrase dictionary, HMM words, single characters), polyphone disambiguation, then
// erhua, tone sandhi and bopomofo per run of syllables. Each syllable is written as its
// bopomofo followed by its tone digit; punctuation, spaces and unread characters stay in place.
class MandarinG2P {
public:
    struct Pinyin {
        std::vector<std::string> readings;  // tone-mark pinyin
        int hanziCount = 0;
    };
    struct Syllables {
        MandarinSyllables syllables;
    };
    struct Punctuation {
        std::string text;
    };
    struct Literal {
        std::string text;
    };
    struct BopomofoOverride {
        std::string text;
    };
    using Segment = std::variant<Pinyin, Syllables, Punctuation, Literal, BopomofoOverride>;

    struct PolyphoneTarget {
        int segmentIdx = 0;
        int charPos = 0;
    };
    struct SegmentResult {
        std::vector<Segment> segments;
        std::vector<PolyphoneTarget> targets;
    };

    MandarinG2P(MandarinPinyinDict dict, std::shared_ptr<const MandarinJiebaHmm> jiebaHmm,
                std::shared_ptr<const MandarinG2pwModel> g2pw);
    MandarinG2P(MandarinPinyinDict dict, MandarinCustomLexicon customLexicon);

    const MandarinCustomLexicon& customLexicon() const { return customLexicon_; }
    void setCustomLexicon(MandarinCustomLexicon lexicon) { customLexicon_ = std::move(lexicon); }
    const MandarinPinyinDict& dict() const { return *dict_; }
    bool hasSegmenter() const { return jiebaHmm_ != nullptr; }
    bool hasPolyphoneModel() const { return g2pw_ != nullptr; }

    // The whole pipeline; fails with KokoroAneError::inputProcessingFailed.
    std::string phonemize(const std::string& text) const;

    static bool looksLikeHanzi(const std::string& text);
    static std::string normalizeText(const std::string& text);
    SegmentResult segment(const std::vector<std::string>& chars) const;

private:
    std::shared_ptr<const MandarinPinyinDict> dict_;  // shared: copies of the pipeline are cheap
    std::shared_ptr<const MandarinJiebaHmm> jiebaHmm_;
    std::shared_ptr<const MandarinG2pwModel> g2pw_;
    MandarinCustomLexicon customLexicon_;
};

}  // namespace ostrel
