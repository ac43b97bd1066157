#include "speech/TTS/NeuTts/NeuTtsPrompt.hpp"

#include "speech/TTS/NeuTts/NeuTtsConstants.hpp"
#include "speech/TTS/NeuTts/Tokenizer/NeuTtsBpeTokenizer.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace ostrel::NeuTtsPrompt {

namespace {

template <class List>
std::string joined(const List& list) {
    std::string out;
    for (const auto& item : list) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

template <class List>
bool contains(const List& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

SpeakerReference SpeakerReference::fromJson(const std::string& text) {
    const auto j = nlohmann::json::parse(text);
    SpeakerReference r;
    // Each code is read as a whole number of 64 bits: 1e30 or 2^64 would wrap instead of being refused.
    const auto& codes = j.at("codes");
    if (!codes.is_array()) throw std::invalid_argument("\"codes\" is not a list");
    for (const auto& c : codes) {
        const bool whole = (c.is_number_integer() && !(c.is_number_unsigned() && c.get<std::uint64_t>() > std::uint64_t(INT64_MAX))) ||
                           (c.is_number_float() && std::trunc(c.get<double>()) == c.get<double>() &&
                            std::fabs(c.get<double>()) < 9.0e18);
        if (!whole) throw std::invalid_argument("code " + c.dump() + " is not a whole number");
        r.codes.push_back(c.get<std::int64_t>());
    }
    r.text = j.at("text").get<std::string>();
    return r;
}

std::string SpeakerReference::toJson() const { return nlohmann::json{{"codes", codes}, {"text", text}}.dump(); }

PromptError PromptError::unknownSpeaker(const std::string& speaker) {
    return PromptError(PromptErrorCase::unknownSpeaker,
                       "Unknown speaker '" + speaker + "'. Available: " + joined(NeuTtsConstants::speakers));
}
PromptError PromptError::unknownEmotion(const std::string& emotion) {
    return PromptError(PromptErrorCase::unknownEmotion,
                       "Unknown emotion '" + emotion + "'. Available: " + joined(NeuTtsConstants::emotions));
}
PromptError PromptError::unreadableSpeakerReference(const std::string& file, const std::string& detail) {
    return PromptError(PromptErrorCase::unreadableSpeakerReference,
                       "Speaker reference " + file + " is not a speaker reference (" + detail +
                           "); delete it and it is fetched again");
}
PromptError PromptError::missingSpecialToken(const std::string& token) {
    return PromptError(PromptErrorCase::missingSpecialToken,
                       "Special token " + token + " missing from tokenizer vocabulary");
}
PromptError PromptError::promptTooLong(std::int64_t length, int limit) {
    return PromptError(PromptErrorCase::promptTooLong, "Prompt is " + std::to_string(length) +
                                                           " tokens; prefill window is " + std::to_string(limit) +
                                                           ". Use shorter text.");
}
PromptError PromptError::invalidReferenceCode(std::int64_t code) {
    return PromptError(PromptErrorCase::invalidReferenceCode,
                       "Reference code " + std::to_string(code) + " is outside 0 to " +
                           std::to_string(NeuTtsConstants::codebookSize - 1));
}

std::string normalizeText(const std::string& text) {
    std::string s = tts_text::replaceAll(text, "\u2018", "'");
    s = tts_text::replaceAll(s, "\u2019", "'");
    s = tts_text::replaceAll(s, "\u201C", "\"");
    s = tts_text::replaceAll(s, "\u201D", "\"");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return s;
    const icu::UnicodeString normalized = nfkc->normalize(icu::UnicodeString::fromUTF8(s), status);
    if (U_FAILURE(status)) return s;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

int special(const NeuTtsBpeTokenizer& tokenizer, const std::string& token) {
    if (const auto it = tokenizer.addedTokens().find(token); it != tokenizer.addedTokens().end()) return it->second;
    if (const auto it = tokenizer.vocab().find(token); it != tokenizer.vocab().end()) return it->second;
    throw PromptError::missingSpecialToken(token);
}

std::vector<int> buildIds(const NeuTtsBpeTokenizer& tokenizer, const std::string& text,
                          const SpeakerReference& reference, const std::string& emotion) {
    if (!contains(NeuTtsConstants::emotions, emotion)) throw PromptError::unknownEmotion(emotion);
    const std::string r = normalizeText(reference.text);
    const std::string t = normalizeText(text);
    std::vector<int> textIds;
    if (emotion == "neutral") {
        textIds = tokenizer.encode(r + " " + t);
    } else {
        const int emotionId = special(tokenizer, "<|" + upper(emotion) + "|>");
        textIds = tokenizer.encode(r);
        textIds.push_back(emotionId);
        const auto rest = tokenizer.encode(t);
        textIds.insert(textIds.end(), rest.begin(), rest.end());
    }
    const int base = special(tokenizer, "<|speech_0|>");
    const int start = special(tokenizer, "<|TEXT_PROMPT_START|>");
    const int end = special(tokenizer, "<|TEXT_PROMPT_END|>");
    const int generationStart = special(tokenizer, "<|SPEECH_GENERATION_START|>");
    for (const auto c : reference.codes)
        if (c < 0 || c >= NeuTtsConstants::codebookSize) throw PromptError::invalidReferenceCode(c);

    const std::size_t length = textIds.size() + reference.codes.size() + 3;
    if (length > static_cast<std::size_t>(NeuTtsConstants::prefillLength))
        throw PromptError::promptTooLong(static_cast<std::int64_t>(length), NeuTtsConstants::prefillLength);
    std::vector<int> ids;
    ids.reserve(length);
    ids.push_back(start);
    ids.insert(ids.end(), textIds.begin(), textIds.end());
    ids.push_back(end);
    ids.push_back(generationStart);
    for (const auto c : reference.codes) {
        const std::int64_t id = std::int64_t{base} + c;
        if (id > INT32_MAX) throw PromptError::invalidReferenceCode(c);
        ids.push_back(static_cast<int>(id));
    }
    return ids;
}

std::vector<int> extractCodes(const NeuTtsBpeTokenizer& tokenizer, const std::vector<int>& ids) {
    const std::int64_t base = special(tokenizer, "<|speech_0|>");
    std::vector<int> codes;
    for (const int id : ids) {
        const std::int64_t c = std::int64_t{id} - base;
        if (c >= 0 && c < NeuTtsConstants::codebookSize) codes.push_back(static_cast<int>(c));
    }
    return codes;
}

}  // namespace ostrel::NeuTtsPrompt
