#include "kokoro_speak_command.hpp"
#include "model_availability.hpp"

#include <optional>

#include "speak_command_support.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinCustomLexicon.hpp"
#include "speech/TTS/KokoroAne/KokoroAneManager.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

namespace ostrel::tool {

int kokoroSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> phonemesIn, voice, zhLexicon;
    KokoroAneVariant variant = KokoroAneVariant::english;
    float speed = KokoroAneConstants::defaultSpeed;
    TtsComputeUnitPreset preset = TtsComputeUnitPreset::default_;
    speak::SpeakLine line(kokoroSpeakUsage, false);
    line.command()
        .text("--voice", voice, "a voice", "the voice (af_heart, zf_xiaobei, ...)")
        .text("--zh-lexicon", zhLexicon, "a file", "a Mandarin lexicon of the user's: a word a line, pinyin or @bopomofo")
        .text("--phonemes-in", phonemesIn, "phonemes", "speak these phonemes instead of TEXT")
        .value("--variant", speak::oneOf(variant, kokoro_ane_variant::fromRawValue), "unknown variant {value}",
               "a variant", "english, mandarin or japanese")
        .value("--speed", speak::positiveNumber(speed), "--speed needs a positive number", "a positive number",
               "how fast (1 is the voice's own pace)")
        .value("--units", speak::oneOf(preset, tts_compute_unit_preset::fromCliValue), "unknown compute units {value}",
               "compute units", "the compute units preset");
    if (const auto status = line.parse(args, out, err)) return *status;
    const auto& text = line.text;
    const auto& output = line.output;
    if (!text && !phonemesIn) return line.usageError(err, "give TEXT or --phonemes-in PHONEMES");
    if (text && phonemesIn) return line.usageError(err, "give TEXT or --phonemes-in PHONEMES, not both");

    try {
        KokoroAneManager::Options options;
        options.defaultVoice = voice;
        options.computeUnits = KokoroAneComputeUnits::fromPreset(preset);
        KokoroAneManager manager(variant, options);
        // The Mandarin user lexicon: one word per line, pinyin with tone digits or @bopomofo.
        if (zhLexicon) manager.setMandarinCustomLexicon(MandarinCustomLexicon::load(*zhLexicon));
        // Japanese has no text front-end: refuse text before anything is fetched.
        if (text && variant == KokoroAneVariant::japanese) manager.phonemes(*text);
        // Kokoro takes no model folder: a local copy goes into its cache folder.
        ModelNeed need = ttsNeed(kokoro_ane_variant::repo(variant), std::nullopt);
        need.supply = "the repository's files copied into that folder";
        // Ready phonemes need the models alone: not the grapheme-to-phoneme files or the lexicon.
        fetching(need, [&] {
            if (phonemesIn) manager.store()->loadIfNeeded();
            else manager.initialize();
        });
        const std::string phonemes = phonemesIn ? *phonemesIn : manager.phonemes(*text);
        const auto result = manager.synthesizeFromPhonemesDetailed(phonemes, voice, speed);
        if (!speak::writeWav(err, output->string(), result.samples, result.sampleRate)) return 1;
        out << "phonemes: " << phonemes << "\n"
            << "voice: " << manager.defaultVoice() << " (" << kokoro_ane_variant::rawValue(variant) << ")\n"
            << "units: " << manager.store()->computeUnits().description() << "\n"
            << "frames: " << result.acousticFrames << " from " << result.encoderTokens << " tokens\n"
            << "wrote " << output->string() << ": " << result.samples.size() << " samples at " << result.sampleRate << " Hz ("
            << speak::formatSeconds(result.durationSeconds()) << " s)\n";
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
    return 0;
}

}  // namespace ostrel::tool
