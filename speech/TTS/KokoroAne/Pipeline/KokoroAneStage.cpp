#include "speech/TTS/KokoroAne/Pipeline/KokoroAneStage.hpp"

namespace ostrel {

namespace kokoro_ane_stage {

std::string rawValue(KokoroAneStage s) {
    switch (s) {
        case KokoroAneStage::albert: return "albert";
        case KokoroAneStage::postAlbert: return "postAlbert";
        case KokoroAneStage::alignment: return "alignment";
        case KokoroAneStage::prosody: return "prosody";
        case KokoroAneStage::noise: return "noise";
        case KokoroAneStage::vocoder: return "vocoder";
        case KokoroAneStage::tail: return "tail";
    }
    return "albert";
}

std::optional<KokoroAneStage> fromRawValue(std::string_view raw) {
    for (auto s : allCases)
        if (raw == rawValue(s)) return s;
    return std::nullopt;
}

std::string bundleName(KokoroAneStage s) {
    switch (s) {
        case KokoroAneStage::albert: return "KokoroAlbert.mlmodelc";
        case KokoroAneStage::postAlbert: return "KokoroPostAlbert.mlmodelc";
        case KokoroAneStage::alignment: return "KokoroAlignment.mlmodelc";
        case KokoroAneStage::prosody: return "KokoroProsody.mlmodelc";
        case KokoroAneStage::noise: return "KokoroNoise_v2.mlmodelc";
        case KokoroAneStage::vocoder: return "KokoroVocoder.mlmodelc";
        case KokoroAneStage::tail: return "KokoroTail_v2.mlmodelc";
    }
    return "KokoroAlbert.mlmodelc";
}

}  // namespace kokoro_ane_stage

double& KokoroAneStageTimings::field(KokoroAneStage s) {
    switch (s) {
        case KokoroAneStage::albert: return albert;
        case KokoroAneStage::postAlbert: return postAlbert;
        case KokoroAneStage::alignment: return alignment;
        case KokoroAneStage::prosody: return prosody;
        case KokoroAneStage::noise: return noise;
        case KokoroAneStage::vocoder: return vocoder;
        case KokoroAneStage::tail: return tail;
    }
    return albert;
}

}  // namespace ostrel
