#include "speech/TTS/KokoroAne/KokoroAneConstants.hpp"

#include <cstdio>

namespace ostrel {

namespace KokoroAneConstants {

const std::vector<std::string>& englishVoices() {
    static const std::vector<std::string> voices{
        "af_alloy",   "af_aoede",      "af_bella",    "af_heart",    "af_jessica",  "af_kore",     "af_nicole",
        "af_nova",    "af_river",      "af_sarah",    "af_sky",      "am_adam",     "am_echo",     "am_eric",
        "am_fenrir",  "am_liam",       "am_michael",  "am_onyx",     "am_puck",     "am_santa",    "bf_alice",
        "bf_emma",    "bf_isabella",   "bf_lily",     "bm_daniel",   "bm_fable",    "bm_george",   "bm_lewis",
        "ef_dora",    "em_alex",       "em_santa",    "ff_siwis",    "hf_alpha",    "hf_beta",     "hm_omega",
        "hm_psi",     "if_sara",       "im_nicola",   "jf_alpha",    "jf_gongitsune", "jf_nezumi", "jf_tebukuro",
        "jm_kumo",    "pf_dora",       "pm_alex",     "pm_santa",    "zf_xiaobei",  "zf_xiaoni",   "zf_xiaoxiao",
        "zf_xiaoyi",  "zm_yunjian",    "zm_yunxi",    "zm_yunxia",   "zm_yunyang"};
    return voices;
}

const std::vector<std::string>& mandarinVoices() {
    static const std::vector<std::string> voices = [] {
        std::vector<std::string> out{"af_maple", "af_sol", "bf_vale"};
        const int female[] = {1,  2,  3,  4,  5,  6,  7,  8,  17, 18, 19, 21, 22, 23, 24, 26, 27, 28, 32,
                              36, 38, 39, 40, 42, 43, 44, 46, 47, 48, 49, 51, 59, 60, 67, 70, 71, 72, 73,
                              74, 75, 76, 77, 78, 79, 83, 84, 85, 86, 87, 88, 90, 92, 93, 94, 99};
        const int male[] = {9,  10, 11, 12, 13, 14, 15, 16, 20, 25, 29, 30, 31, 33, 34, 35, 37, 41, 45, 50, 52, 53, 54,
                            55, 56, 57, 58, 61, 62, 63, 64, 65, 66, 68, 69, 80, 81, 82, 89, 91, 95, 96, 97, 98, 100};
        char name[16];
        for (int n : female) {
            std::snprintf(name, sizeof name, "zf_%03d", n);
            out.emplace_back(name);
        }
        for (int n : male) {
            std::snprintf(name, sizeof name, "zm_%03d", n);
            out.emplace_back(name);
        }
        return out;
    }();
    return voices;
}

const std::vector<std::string>& japaneseVoices() {
    static const std::vector<std::string> voices{"jf_alpha", "jf_gongitsune", "jf_nezumi", "jf_tebukuro", "jm_kumo"};
    return voices;
}

}  // namespace KokoroAneConstants

namespace kokoro_ane_variant {

std::string rawValue(KokoroAneVariant v) {
    switch (v) {
        case KokoroAneVariant::english: return "english";
        case KokoroAneVariant::mandarin: return "mandarin";
        case KokoroAneVariant::japanese: return "japanese";
    }
    return "english";
}

std::optional<KokoroAneVariant> fromRawValue(std::string_view raw) {
    for (auto v : allCases)
        if (raw == rawValue(v)) return v;
    return std::nullopt;
}

Repo repo(KokoroAneVariant v) {
    switch (v) {
        case KokoroAneVariant::english: return Repo::kokoroAne;
        case KokoroAneVariant::mandarin: return Repo::kokoroAneZh;
        case KokoroAneVariant::japanese: return Repo::kokoroAneJa;
    }
    return Repo::kokoroAne;
}

std::string defaultVoice(KokoroAneVariant v) {
    switch (v) {
        case KokoroAneVariant::english: return std::string(KokoroAneConstants::defaultVoice);
        case KokoroAneVariant::mandarin: return std::string(KokoroAneConstants::defaultVoiceMandarin);
        case KokoroAneVariant::japanese: return std::string(KokoroAneConstants::defaultVoiceJapanese);
    }
    return std::string(KokoroAneConstants::defaultVoice);
}

bool useVoicesSubdir(KokoroAneVariant v) { return v != KokoroAneVariant::english; }

const std::vector<std::string>& knownVoices(KokoroAneVariant v) {
    switch (v) {
        case KokoroAneVariant::english: return KokoroAneConstants::englishVoices();
        case KokoroAneVariant::mandarin: return KokoroAneConstants::mandarinVoices();
        case KokoroAneVariant::japanese: return KokoroAneConstants::japaneseVoices();
    }
    return KokoroAneConstants::englishVoices();
}

}  // namespace kokoro_ane_variant

}  // namespace ostrel
