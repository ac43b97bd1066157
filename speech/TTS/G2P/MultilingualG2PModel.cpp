#include "speech/TTS/G2P/MultilingualG2PModel.hpp"
#include "platform/Environment.hpp"

#include <unicode/ustring.h>

#include <cstdlib>

#include "platform/ml/FeatureProvider.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/G2P/G2PDecoding.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace ml = platform::ml;
using L = MultilingualG2PLanguage;

struct LanguageRow {
    L language;
    const char* tag;
    char voiceLetter;
};
constexpr std::array<LanguageRow, 9> kLanguages{{{L::americanEnglish, "eng-us", 'a'},
                                                 {L::britishEnglish, "eng-uk", 'b'},
                                                 {L::spanish, "spa", 'e'},
                                                 {L::french, "fra", 'f'},
                                                 {L::hindi, "hin", 'h'},
                                                 {L::italian, "ita", 'i'},
                                                 {L::japanese, "jpn", 'j'},
                                                 {L::brazilianPortuguese, "por-bz", 'p'},
                                                 {L::mandarinChinese, "cmn", 'z'}}};

const AppLogger& logger() {
    static const AppLogger log("com.ostrel.tts", "MultilingualG2PModel");
    return log;
}

std::string describe(MultilingualG2PErrorCase c, const std::string& message) {
    switch (c) {
        case MultilingualG2PErrorCase::modelLoadFailed:
            return "Failed to load multilingual G2P CoreML model: " + message;
        case MultilingualG2PErrorCase::encoderPredictionFailed: return "Multilingual G2P encoder prediction failed.";
        case MultilingualG2PErrorCase::decoderPredictionFailed: return "Multilingual G2P decoder prediction failed.";
    }
    return message;
}

bool isValidUtf8(const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

}  // namespace

namespace multilingual_g2p_language {
std::string charsiuCode(L l) {
    for (const auto& r : kLanguages)
        if (r.language == l) return r.tag;
    return "";
}
std::string prefix(L l) { return "<" + charsiuCode(l) + ">: "; }
std::optional<L> fromRawValue(const std::string& tag) {
    for (const auto& r : kLanguages)
        if (tag == r.tag) return r.language;
    return std::nullopt;
}
std::optional<L> fromKokoroVoice(const std::string& voice) {
    const auto chars = tts_text::graphemes(voice);
    if (chars.size() < 2 || (chars[1] != "f" && chars[1] != "m")) return std::nullopt;
    for (const auto& r : kLanguages)
        if (chars[0] == std::string(1, r.voiceLetter)) return r.language;
    return std::nullopt;
}
}  // namespace multilingual_g2p_language

MultilingualG2PError::MultilingualG2PError(MultilingualG2PErrorCase c, const std::string& message)
    : CaseError(c, describe(c, message)) {}

MultilingualG2PModel::MultilingualG2PModel(std::optional<fs::path> folder) : folder_(std::move(folder)) {}
MultilingualG2PModel::~MultilingualG2PModel() = default;

MultilingualG2PModel& MultilingualG2PModel::shared() {
    static MultilingualG2PModel instance;
    return instance;
}

void MultilingualG2PModel::ensureModelsAvailable() {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
}

void MultilingualG2PModel::loadIfNeeded() {
    if (encoder_ && decoder_) return;
    const fs::path dir = folder_ ? *folder_ : TtsCacheDirectory::ensure() / "Models" / "kokoro";
    for (const char* bundle : {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"})
        if (!fs::exists(dir / bundle))
            throw MultilingualG2PError(MultilingualG2PErrorCase::modelLoadFailed,
                                       std::string(bundle) + " not found at " + (dir / bundle).string());
    ml::ModelConfiguration configuration;
    configuration.computeUnits = ml::ComputeUnits::cpuOnly;
    encoder_ = ml::Model::load(dir / "MultilingualG2PEncoder.mlmodelc", configuration);
    decoder_ = ml::Model::load(dir / "MultilingualG2PDecoder.mlmodelc", configuration);
    logger().info("Loaded multilingual G2P CoreML models from " + dir.string());
}

std::optional<std::vector<std::string>> MultilingualG2PModel::phonemize(const std::string& word,
                                                                        MultilingualG2PLanguage language) {
    std::lock_guard lock(mutex_);
    try {
        loadIfNeeded();
    } catch (const std::exception&) {
        // Only test runs (CI set) turn a missing model into no result; a user's run sees the error.
        if (platform::Environment::process().value("CI").has_value()) {
            logger().warning("Multilingual G2P unavailable in CI, returning nil for word: " + word);
            return std::nullopt;
        }
        throw;
    }
    if (!encoder_ || !decoder_) return std::nullopt;

    const std::string input = multilingual_g2p_language::prefix(language) + word;
    std::vector<double> ids;
    for (unsigned char b : input) ids.push_back(double(b) + byteOffset);
    const auto t = std::int64_t(ids.size());
    auto inputIds = ml::MultiArray::fromValues({1, t}, ml::MultiArrayDataType::int32, ids);
    const std::vector<double> ones(ids.size(), 1.0);
    auto mask = ml::MultiArray::fromValues({1, t}, ml::MultiArrayDataType::int32, ones);

    std::shared_ptr<ml::MultiArray> hidden;
    try {
        const auto out =
            encoder_->prediction(ml::DictionaryFeatureProvider({{"input_ids", inputIds}, {"attention_mask", mask}}));
        hidden = out.multiArray("last_hidden_state");
    } catch (const std::exception&) {
        throw MultilingualG2PError(MultilingualG2PErrorCase::encoderPredictionFailed);
    }
    if (!hidden) throw MultilingualG2PError(MultilingualG2PErrorCase::encoderPredictionFailed);

    std::vector<std::int64_t> generated;
    for (int step = 0; step < maxDecodeSteps; ++step) {
        const auto length = std::int64_t(generated.size()) + 1;
        auto decoderIds = ml::MultiArray::make({1, length}, ml::MultiArrayDataType::int32);
        decoderIds->setValue(std::int64_t(0), padTokenId);
        for (std::int64_t i = 1; i < length; ++i) decoderIds->setValue(i, double(generated[i - 1]));
        std::shared_ptr<ml::MultiArray> logits;
        try {
            const auto out = decoder_->prediction(ml::DictionaryFeatureProvider(
                {{"decoder_input_ids", decoderIds}, {"encoder_hidden_states", hidden}, {"encoder_attention_mask", mask}}));
            logits = out.multiArray("logits");
        } catch (const std::exception&) {
            throw MultilingualG2PError(MultilingualG2PErrorCase::decoderPredictionFailed);
        }
        const std::int64_t token = logits ? g2p::argmaxAtRow(*logits, length - 1) : -1;
        if (token < 0) throw MultilingualG2PError(MultilingualG2PErrorCase::decoderPredictionFailed);
        if (token == eosTokenId) break;
        generated.push_back(token);
    }

    std::string bytes;
    for (auto id : generated)
        if (id >= byteOffset && id <= 255 + byteOffset) bytes.push_back(static_cast<char>(id - byteOffset));
    if (bytes.empty() || !isValidUtf8(bytes)) return std::nullopt;
    std::vector<std::string> out;
    for (auto& c : tts_text::graphemes(bytes))
        if (c.find_first_not_of(" \t") != std::string::npos) out.push_back(std::move(c));
    return out;
}

}  // namespace ostrel
