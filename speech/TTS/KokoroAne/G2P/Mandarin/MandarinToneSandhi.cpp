#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinToneSandhi.hpp"

#include <algorithm>

namespace ostrel {

namespace {

// Every maximal run of at least two third tones in [begin, end) keeps 3 on its last syllable only.
void thirdToneRuns(MandarinSyllables& s, std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end) {
        if (s[i].tone != 3) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < end && s[j].tone == 3) ++j;
        if (j - i >= 2)
            for (std::size_t k = i; k + 1 < j; ++k) s[k].tone = 2;
        i = j;
    }
}

// 一 before a tone: 4 before tones 1 to 3, 2 before tone 4; none for other tones.
int yiTone(int next) {
    if (next >= 1 && next <= 3) return 4;
    if (next == 4) return 2;
    return 1;
}

}  // namespace

void MandarinErhua::merge(MandarinSyllables& s) {
    if (s.size() < 2) return;
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(s.size()) - 1; i >= 1;) {
        auto& previous = s[static_cast<std::size_t>(i - 1)];
        if (s[static_cast<std::size_t>(i)].base == "er" && !previous.base.empty() && previous.base != "er") {
            previous.erhua = true;
            s.erase(s.begin() + i);
            i -= 2;
        } else {
            i -= 1;
        }
    }
}

void MandarinToneSandhi::apply(MandarinSyllables& s) {
    if (s.size() < 2) return;
    std::vector<int> before;
    before.reserve(s.size());
    for (const auto& syllable : s) before.push_back(syllable.tone);
    for (std::size_t j = 0; j + 1 < s.size(); ++j) {
        if (s[j].base == "bu" && before[j] == 4 && before[j + 1] == 4)
            s[j].tone = 2;
        else if (s[j].base == "yi" && before[j] == 1)
            s[j].tone = yiTone(before[j + 1]);
    }
    thirdToneRuns(s, 0, s.size());
}

void MandarinToneSandhiPOS::apply(MandarinSyllables& s, const std::vector<WordRange>& words,
                                  const std::vector<std::string>& tags) {
    if (s.size() <= 1) return;
    applyBuYiSandhi(s, words, tags);
    applyThirdToneSandhi(s, words);
}

void MandarinToneSandhiPOS::applyBuYiSandhi(MandarinSyllables& s, const std::vector<WordRange>& words,
                                            const std::vector<std::string>& tags) {
    std::vector<int> wordOf(s.size(), -1);
    for (std::size_t w = 0; w < words.size(); ++w)
        for (int k = words[w].first; k < words[w].second; ++k)
            if (k >= 0 && static_cast<std::size_t>(k) < s.size()) wordOf[static_cast<std::size_t>(k)] = static_cast<int>(w);
    for (std::size_t j = 0; j + 1 < s.size(); ++j) {
        auto& current = s[j];
        const int next = s[j + 1].tone;
        if (current.base == "bu" && current.tone == 4 && next == 4) {
            const bool aNotA = j > 0 && s[j - 1].base == s[j + 1].base;
            if (!aNotA) current.tone = 2;
        } else if (current.base == "yi" && current.tone == 1) {
            const int w = wordOf[j];
            if (w >= 0 && static_cast<std::size_t>(w) < tags.size()) {
                const auto& range = words[static_cast<std::size_t>(w)];
                if (range.second - range.first == 1 && tags[static_cast<std::size_t>(w)] == "m") continue;
            }
            current.tone = yiTone(next);
        }
    }
}

void MandarinToneSandhiPOS::applyThirdToneSandhi(MandarinSyllables& s, const std::vector<WordRange>& words) {
    const auto size = static_cast<int>(s.size());
    auto inside = [&](const WordRange& r) { return r.first >= 0 && r.first <= r.second && r.second <= size; };
    for (const auto& range : words)
        if (inside(range)) thirdToneRuns(s, static_cast<std::size_t>(range.first), static_cast<std::size_t>(range.second));
    const WordRange* previous = nullptr;
    for (const auto& range : words) {
        if (!inside(range) || range.first == range.second) continue;
        if (previous != nullptr) {
            auto& last = s[static_cast<std::size_t>(previous->second - 1)];
            if (last.tone == 3 && s[static_cast<std::size_t>(range.first)].tone == 3) last.tone = 2;
        }
        previous = &range;
    }
}

}  // namespace ostrel
