#include "speech/TTS/KokoroAne/KokoroAneError.hpp"

namespace ostrel {

namespace {
// Where this library tracks the runtime mis-execution that yields non-finite outputs.
constexpr const char* kNonFiniteReport = "Ostrel issue report \"Kokoro stages return NaN on iOS 27 betas\"";

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}
}  // namespace

KokoroAneError KokoroAneError::modelNotLoaded(const std::string& name) {
    return {KokoroAneErrorCase::modelNotLoaded, "KokoroAne model '" + name + "' not loaded. Call initialize() first.",
            name};
}

KokoroAneError KokoroAneError::downloadFailed(const std::string& detail) {
    return {KokoroAneErrorCase::downloadFailed, "KokoroAne download failed: " + detail, detail};
}

KokoroAneError KokoroAneError::vocabMissing(const std::filesystem::path& location) {
    return {KokoroAneErrorCase::vocabMissing, "KokoroAne vocab.json not found at " + location.string() + ".",
            location.string()};
}

KokoroAneError KokoroAneError::vocabParseFailed(const std::filesystem::path& location, const std::string& detail) {
    return {KokoroAneErrorCase::vocabParseFailed,
            "KokoroAne vocab.json at " + location.string() + " is malformed: " + detail, detail};
}

KokoroAneError KokoroAneError::voicePackMissing(const std::filesystem::path& location) {
    return {KokoroAneErrorCase::voicePackMissing, "KokoroAne voice pack not found at " + location.string() + ".",
            location.string()};
}

KokoroAneError KokoroAneError::voiceNotFound(const std::string& voice, KokoroAneVariant variant,
                                             const std::vector<std::string>& available) {
    return {KokoroAneErrorCase::voiceNotFound,
            "KokoroAne voice '" + voice + "' is not available for the " + kokoro_ane_variant::rawValue(variant) +
                " variant. " + "Available: " + joined(available),
            voice, available};
}

KokoroAneError KokoroAneError::invalidVoicePack(const std::string& detail) {
    return {KokoroAneErrorCase::invalidVoicePack, "KokoroAne voice pack is invalid: " + detail, detail};
}

KokoroAneError KokoroAneError::phonemeSequenceTooLong(std::int64_t length) {
    return {KokoroAneErrorCase::phonemeSequenceTooLong,
            "KokoroAne phoneme sequence has " + std::to_string(length) + " characters (max 510).", "", {}, length};
}

KokoroAneError KokoroAneError::inputProcessingFailed(const std::string& detail) {
    return {KokoroAneErrorCase::inputProcessingFailed, "KokoroAne input processing failed: " + detail, detail};
}

KokoroAneError KokoroAneError::acousticFramesExceedCap(std::int64_t have, std::int64_t cap) {
    return {KokoroAneErrorCase::acousticFramesExceedCap,
            "KokoroAne PostAlbert produced T_a=" + std::to_string(have) + " frames > MAX_FRAMES=" +
                std::to_string(cap) + ". Chunk the input.",
            "", {}, have};
}

KokoroAneError KokoroAneError::predictionFailed(const std::string& stage, const std::string& underlying) {
    return {KokoroAneErrorCase::predictionFailed, "KokoroAne stage '" + stage + "' failed: " + underlying, stage};
}

KokoroAneError KokoroAneError::unexpectedOutputShape(const std::string& stage, const std::string& expected,
                                                     const std::string& got) {
    return {KokoroAneErrorCase::unexpectedOutputShape,
            "KokoroAne stage '" + stage + "' returned unexpected shape (expected " + expected + ", got " + got + ").",
            stage};
}

KokoroAneError KokoroAneError::nonFiniteModelOutput(const std::string& stage, const std::string& output) {
    return {KokoroAneErrorCase::nonFiniteModelOutput,
            "KokoroAne stage '" + stage + "' returned non-finite values in '" + output + "'. " +
                "The CoreML runtime mis-executed the model on this OS (seen on iOS 27 betas, " + kNonFiniteReport +
                ").",
            stage};
}

KokoroAneError KokoroAneError::audioConversionFailed(const std::string& detail) {
    return {KokoroAneErrorCase::audioConversionFailed, "KokoroAne audio conversion failed: " + detail, detail};
}

}  // namespace ostrel
