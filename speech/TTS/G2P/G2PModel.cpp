#include "speech/TTS/G2P/G2PModel.hpp"
#include "platform/Environment.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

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

const AppLogger& logger() {
    static const AppLogger log("com.ostrel.tts", "G2PModel");
    return log;
}

std::string describe(G2PModelErrorCase c, const std::string& message) {
    switch (c) {
        case G2PModelErrorCase::vocabLoadFailed: return "Failed to load G2P g2p_vocab.json: " + message;
        case G2PModelErrorCase::modelLoadFailed: return "Failed to load G2P CoreML model: " + message;
        case G2PModelErrorCase::encoderPredictionFailed: return "G2P encoder prediction failed.";
        case G2PModelErrorCase::decoderPredictionFailed: return "G2P decoder prediction failed.";
    }
    return message;
}

int toId(std::int64_t v) {
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw G2PModelError(G2PModelErrorCase::vocabLoadFailed, "token id out of range");
    return static_cast<int>(v);
}

}  // namespace

G2PModelError::G2PModelError(G2PModelErrorCase c, const std::string& message)
    : CaseError(c, describe(c, message)) {}

G2PModel::G2PModel(std::optional<fs::path> folder) : folder_(std::move(folder)) {}
G2PModel::~G2PModel() = default;

G2PModel& G2PModel::shared() {
    static G2PModel instance;
    return instance;
}

fs::path G2PModel::folder() const {
    if (folder_) return *folder_;
    return TtsCacheDirectory::ensure() / "Models" / "kokoro";
}

void G2PModel::ensureModelsAvailable() {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
}

void G2PModel::loadIfNeeded() {
    if (graphemeToId_ && encoder_ && decoder_) return;
    const fs::path dir = folder();
    const fs::path vocabPath = dir / "g2p_vocab.json";
    if (!fs::exists(vocabPath))
        throw G2PModelError(G2PModelErrorCase::vocabLoadFailed, "g2p_vocab.json not found at " + vocabPath.string());
    std::ifstream in(vocabPath, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto json = nlohmann::json::parse(buffer.str());  // parse errors pass through
    auto invalid = [] { return G2PModelError(G2PModelErrorCase::vocabLoadFailed, "invalid JSON structure"); };
    if (!json.is_object() || !json.contains("grapheme_to_id") || !json["grapheme_to_id"].is_object() ||
        !json.contains("id_to_phoneme") || !json["id_to_phoneme"].is_object())
        throw invalid();
    std::map<std::string, int> graphemes;
    for (const auto& [name, value] : json["grapheme_to_id"].items()) {
        if (!value.is_number_integer()) throw invalid();
        if (tts_text::graphemes(name).size() == 1) graphemes[name] = toId(value.get<std::int64_t>());
    }
    std::map<int, std::string> phonemes;
    for (const auto& [name, value] : json["id_to_phoneme"].items()) {
        if (!value.is_string()) throw invalid();
        std::string digits = name;
        if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
        std::int64_t id = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) continue;
        if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max()) continue;
        phonemes[static_cast<int>(id)] = value.get<std::string>();
    }
    graphemeToId_ = std::move(graphemes);
    idToPhoneme_ = std::move(phonemes);
    auto special = [&](const char* key, int& field) {
        if (json.contains(key) && json[key].is_number_integer()) field = toId(json[key].get<std::int64_t>());
    };
    special("bos_token_id", bosTokenId_);
    special("eos_token_id", eosTokenId_);
    special("unk_token_id", unkTokenId_);
    logger().info("Loaded G2P vocab (" + std::to_string(graphemeToId_->size()) + " graphemes, " +
                  std::to_string(idToPhoneme_->size()) + " phonemes)");
    for (const char* bundle : {"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"})
        if (!fs::exists(dir / bundle))
            throw G2PModelError(G2PModelErrorCase::modelLoadFailed,
                                std::string(bundle) + " not found at " + (dir / bundle).string());
    ml::ModelConfiguration configuration;
    configuration.computeUnits = ml::ComputeUnits::cpuOnly;
    encoder_ = ml::Model::load(dir / "G2PEncoder.mlmodelc", configuration);
    decoder_ = ml::Model::load(dir / "G2PDecoder.mlmodelc", configuration);
    logger().info("Loaded G2P CoreML models");
}

std::optional<std::vector<std::string>> G2PModel::phonemize(const std::string& word) {
    std::lock_guard lock(mutex_);
    try {
        loadIfNeeded();
    } catch (const std::exception&) {
        // Only test runs (CI set) turn a missing model into no result; a user's run sees the error.
        if (platform::Environment::process().value("CI").has_value()) {
            logger().warning("G2P unavailable in CI, returning nil for word: " + word);
            return std::nullopt;
        }
        throw;
    }
    if (!graphemeToId_ || !idToPhoneme_ || !encoder_ || !decoder_) return std::nullopt;

    std::vector<double> ids{double(bosTokenId_)};
    for (const auto& g : tts_text::graphemes(word)) {
        const auto it = graphemeToId_->find(g);
        ids.push_back(it != graphemeToId_->end() ? it->second : unkTokenId_);
    }
    ids.push_back(eosTokenId_);

    std::shared_ptr<ml::MultiArray> hidden;
    try {
        auto input = ml::MultiArray::fromValues({1, std::int64_t(ids.size())}, ml::MultiArrayDataType::int32, ids);
        const auto out = encoder_->prediction(ml::DictionaryFeatureProvider({{"input_ids", input}}));
        hidden = out.multiArray("encoder_hidden_states");
    } catch (const std::exception&) {
        throw G2PModelError(G2PModelErrorCase::encoderPredictionFailed);
    }
    if (!hidden) throw G2PModelError(G2PModelErrorCase::encoderPredictionFailed);

    std::vector<int> sequence{bosTokenId_};
    for (int step = 0; step < maxDecodeSteps; ++step) {
        const auto length = std::int64_t(sequence.size());
        auto decoderIds = ml::MultiArray::make({1, length}, ml::MultiArrayDataType::int32);
        auto positions = ml::MultiArray::make({1, length}, ml::MultiArrayDataType::int32);
        auto mask = ml::MultiArray::make({1, length, length}, ml::MultiArrayDataType::float32);
        for (std::int64_t i = 0; i < length; ++i) {
            decoderIds->setValue(i, sequence[i]);
            positions->setValue(i, double(i + 2));
            for (std::int64_t c = 0; c < length; ++c) mask->setValue(i * length + c, i < c ? -10000.0 : 0.0);
        }
        std::shared_ptr<ml::MultiArray> logits;
        try {
            const auto out = decoder_->prediction(ml::DictionaryFeatureProvider({{"decoder_input_ids", decoderIds},
                                                                                 {"encoder_hidden_states", hidden},
                                                                                 {"position_ids", positions},
                                                                                 {"causal_mask", mask}}));
            logits = out.multiArray("logits");
        } catch (const std::exception&) {
            throw G2PModelError(G2PModelErrorCase::decoderPredictionFailed);
        }
        const std::int64_t best = logits ? g2p::argmaxAtRow(*logits, length - 1) : -1;
        if (best < 0) throw G2PModelError(G2PModelErrorCase::decoderPredictionFailed);
        if (best > std::numeric_limits<int>::max()) throw G2PModelError(G2PModelErrorCase::decoderPredictionFailed);
        if (best == eosTokenId_) break;
        sequence.push_back(static_cast<int>(best));
    }

    std::vector<std::string> phonemes;
    for (int id : sequence) {
        if (id == 0 || id == bosTokenId_ || id == eosTokenId_ || id == unkTokenId_) continue;
        if (const auto it = idToPhoneme_->find(id); it != idToPhoneme_->end()) phonemes.push_back(it->second);
    }
    if (phonemes.empty()) return std::nullopt;
    return phonemes;
}

}  // namespace ostrel
