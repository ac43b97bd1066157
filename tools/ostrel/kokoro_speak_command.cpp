#include "kokoro_speak_command.hpp"
#include "model_availability.hpp"

#include <optional>

#include "speak_command_support.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinCustomLexicon.hpp"
#include "speech/TTS/KokoroAne/KokoroAneManager.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

namespace ostrel::tool {

namespace {

int usage(std::ostream& err, const std::string& problem) { return speak::usageError(err, problem, kokoroSpeakUsage); }

}  // namespace

int kokoroSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> phonemesIn, voice, output, zhLexicon;
    KokoroAneVariant variant = KokoroAneVariant::english;
    float speed = KokoroAneConstants::defaultSpeed;
    TtsComputeUnitPreset preset = TtsComputeUnitPreset::default_;
    speak::TextArgument textArgument;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (textArgument.take(a)) {
            continue;
        } else if (a == "--engine" && hasValue) {
            ++i;
        } else if (a == "--voice" && hasValue) {
            voice = args[++i];
        } else if ((a == "-o" || a == "--output") && hasValue) {
            output = args[++i];
        } else if (a == "--zh-lexicon" && hasValue) {
            zhLexicon = args[++i];
        } else if (a == "--phonemes-in" && hasValue) {
            phonemesIn = args[++i];
        } else if (a == "--variant" && hasValue) {
            const auto v = kokoro_ane_variant::fromRawValue(args[++i]);
            if (!v) return usage(err, "unknown variant " + args[i]);
            variant = *v;
        } else if (a == "--speed" && hasValue) {
            if (!speak::parseNumber(args[++i], speed) || !(speed > 0.0f))
                return usage(err, "--speed needs a positive number");
        } else if (a == "--units" && hasValue) {
            const auto p = tts_compute_unit_preset::fromCliValue(args[++i]);
            if (!p) return usage(err, "unknown compute units " + args[i]);
            preset = *p;
        } else {
            return usage(err, "unexpected argument " + a);
        }
    }
    const auto& text = textArgument.text();
    if (const auto problem = textArgument.problem(); !problem.empty()) return usage(err, problem);
    if (!output) return usage(err, "-o OUT.wav is needed");
    if (const auto problem = speak::outputProblem(*output); !problem.empty()) return speak::refused(err, problem);
    if (!text && !phonemesIn) return usage(err, "give TEXT or --phonemes-in PHONEMES");
    if (text && phonemesIn) return usage(err, "give TEXT or --phonemes-in PHONEMES, not both");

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
        if (!speak::writeWav(err, *output, result.samples, result.sampleRate)) return 1;
        out << "phonemes: " << phonemes << "\n"
            << "voice: " << manager.defaultVoice() << " (" << kokoro_ane_variant::rawValue(variant) << ")\n"
            << "units: " << manager.store()->computeUnits().description() << "\n"
            << "frames: " << result.acousticFrames << " from " << result.encoderTokens << " tokens\n"
            << "wrote " << *output << ": " << result.samples.size() << " samples at " << result.sampleRate << " Hz ("
            << speak::formatSeconds(result.durationSeconds()) << " s)\n";
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
    return 0;
}

}  // namespace ostrel::tool
