#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "speech/TTS/KokoroAne/KokoroAneConstants.hpp"

namespace ostrel {

enum class KokoroAneErrorCase {
    modelNotLoaded,
    downloadFailed,
    vocabMissing,
    vocabParseFailed,
    voicePackMissing,
    voiceNotFound,
    invalidVoicePack,
    phonemeSequenceTooLong,
    inputProcessingFailed,
    acousticFramesExceedCap,
    predictionFailed,
    unexpectedOutputShape,
    nonFiniteModelOutput,
    audioConversionFailed,
};

// The one error of the Kokoro synthesiser; what() is the user-facing description.
class KokoroAneError : public platform::CaseError<KokoroAneErrorCase> {
public:
    static KokoroAneError modelNotLoaded(const std::string& name);
    static KokoroAneError downloadFailed(const std::string& detail);
    static KokoroAneError vocabMissing(const std::filesystem::path& location);
    static KokoroAneError vocabParseFailed(const std::filesystem::path& location, const std::string& detail);
    static KokoroAneError voicePackMissing(const std::filesystem::path& location);
    static KokoroAneError voiceNotFound(const std::string& voice, KokoroAneVariant variant,
                                        const std::vector<std::string>& available);
    static KokoroAneError invalidVoicePack(const std::string& detail);
    static KokoroAneError phonemeSequenceTooLong(std::int64_t length);
    static KokoroAneError inputProcessingFailed(const std::string& detail);
    static KokoroAneError acousticFramesExceedCap(std::int64_t have, std::int64_t cap);
    // `underlying` is the failure's own description.
    static KokoroAneError predictionFailed(const std::string& stage, const std::string& underlying);
    static KokoroAneError unexpectedOutputShape(const std::string& stage, const std::string& expected,
                                                const std::string& got);
    static KokoroAneError nonFiniteModelOutput(const std::string& stage, const std::string& output);
    static KokoroAneError audioConversionFailed(const std::string& detail);

    std::string errorDescription() const { return what(); }
    // The main text payload: name, detail, voice or stage, by case.
    const std::string& detail() const { return detail_; }
    const std::vector<std::string>& available() const { return available_; }
    std::int64_t count() const { return count_; }

private:
    KokoroAneError(KokoroAneErrorCase c, const std::string& description, std::string detail,
                   std::vector<std::string> available = {}, std::int64_t count = 0)
        : CaseError(c, description), detail_(std::move(detail)), available_(std::move(available)), count_(count) {}

    std::string detail_;
    std::vector<std::string> available_;
    std::int64_t count_;
};

}  // namespace ostrel
