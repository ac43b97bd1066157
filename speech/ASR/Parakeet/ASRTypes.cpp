#include "speech/ASR/Parakeet/ASRTypes.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace ostrel {

ASRConfig::ASRConfig(int sampleRate_, TdtConfig tdtConfig_, int encoderHiddenSize_, int parallelChunkConcurrency_,
                     bool streamingEnabled_, int streamingThreshold_, std::optional<bool> melChunkContext_,
                     bool dualDecodeArbitration_, bool seamGapRepair_, double seamGapRepairMinGapSeconds_)
    : sampleRate(sampleRate_),
      tdtConfig(std::move(tdtConfig_)),
      encoderHiddenSize(encoderHiddenSize_),
      parallelChunkConcurrency(parallelChunkConcurrency_ < 1 ? 1 : parallelChunkConcurrency_),
      streamingEnabled(streamingEnabled_),
      streamingThreshold(streamingThreshold_),
      melChunkContextOverride(melChunkContext_),
      dualDecodeArbitration(dualDecodeArbitration_),
      seamGapRepair(seamGapRepair_),
      seamGapRepairMinGapSeconds(std::isnan(seamGapRepairMinGapSeconds_) || seamGapRepairMinGapSeconds_ < 0.5
                                     ? 0.5
                                     : seamGapRepairMinGapSeconds_) {}

const ASRConfig& ASRConfig::defaults() {
    static const ASRConfig value{};
    return value;
}

ASRResult ASRResult::withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
                                   std::optional<std::vector<std::string>> applied) const {
    ASRResult copy = *this;
    copy.text = std::move(newText);
    copy.ctcDetectedTerms = std::move(detected);
    copy.ctcAppliedTerms = std::move(applied);
    return copy;
}

namespace {
constexpr std::string_view wordMark = "\u2581";

bool beginsWord(const std::string& s) { return s.rfind(wordMark, 0) == 0 || (!s.empty() && s[0] == ' '); }

std::string trimSpacesAndTabs(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}
}  // namespace

std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokens) {
    std::vector<WordTiming> out;
    WordTiming current;
    auto flush = [&] {
        const std::string trimmed = trimSpacesAndTabs(current.word);
        if (!trimmed.empty()) out.push_back({trimmed, current.startTime, current.endTime});
    };
    for (const auto& t : tokens) {
        if (t.token.empty() || t.token == "<blank>" || t.token == "<pad>") continue;
        const bool begins = beginsWord(t.token);
        if (!begins && !current.word.empty()) {
            current.word += t.token;
            current.endTime = t.endTime;
            continue;
        }
        flush();
        // The first character: the word mark (three bytes) or a space.
        if (begins) current.word = t.token.substr(t.token[0] == ' ' ? 1 : wordMark.size());
        else current.word = t.token;
        current.startTime = t.startTime;
        current.endTime = t.endTime;
    }
    flush();
    return out;
}

void to_json(nlohmann::json& j, const TokenTiming& t) {
    j = nlohmann::json{{"token", t.token},
                       {"tokenId", t.tokenId},
                       {"startTime", t.startTime},
                       {"endTime", t.endTime},
                       {"confidence", t.confidence}};
}
void from_json(const nlohmann::json& j, TokenTiming& t) {
    t.token = j.at("token").get<std::string>();
    t.tokenId = j.at("tokenId").get<int>();
    t.startTime = j.at("startTime").get<double>();
    t.endTime = j.at("endTime").get<double>();
    t.confidence = j.at("confidence").get<float>();
}
void to_json(nlohmann::json& j, const WordTiming& w) {
    j = nlohmann::json{{"word", w.word}, {"startTime", w.startTime}, {"endTime", w.endTime}};
}
void from_json(const nlohmann::json& j, WordTiming& w) {
    w.word = j.at("word").get<std::string>();
    w.startTime = j.at("startTime").get<double>();
    w.endTime = j.at("endTime").get<double>();
}

namespace {
template <class T>
void readOptional(const nlohmann::json& j, const char* key, std::optional<T>& out) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) out.reset();
    else out = it->get<T>();
}
}  // namespace

void to_json(nlohmann::json& j, const ASRResult& r) {
    j = nlohmann::json{
        {"text", r.text}, {"confidence", r.confidence}, {"duration", r.duration}, {"processingTime", r.processingTime}};
    if (r.tokenTimings) j["tokenTimings"] = *r.tokenTimings;
    if (r.performanceMetrics) j["performanceMetrics"] = *r.performanceMetrics;
    if (r.ctcDetectedTerms) j["ctcDetectedTerms"] = *r.ctcDetectedTerms;
    if (r.ctcAppliedTerms) j["ctcAppliedTerms"] = *r.ctcAppliedTerms;
}
void from_json(const nlohmann::json& j, ASRResult& r) {
    r.text = j.at("text").get<std::string>();
    r.confidence = j.at("confidence").get<float>();
    r.duration = j.at("duration").get<double>();
    r.processingTime = j.at("processingTime").get<double>();
    readOptional(j, "tokenTimings", r.tokenTimings);
    readOptional(j, "performanceMetrics", r.performanceMetrics);
    readOptional(j, "ctcDetectedTerms", r.ctcDetectedTerms);
    readOptional(j, "ctcAppliedTerms", r.ctcAppliedTerms);
}

}  // namespace ostrel
