#include "transcribe_command.hpp"

#include <exception>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

namespace {
const char* usage = "usage: ostrel transcribe FILE [--model-dir DIR] [--json]\n";
}

int transcribeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<fs::path> file, modelDir;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--model-dir") {
            if (i + 1 >= args.size()) {
                err << "ostrel: --model-dir needs a folder\n" << usage;
                return 2;
            }
            modelDir = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            err << "ostrel: unknown option " << args[i] << "\n" << usage;
            return 2;
        } else if (!file) {
            file = args[i];
        } else {
            err << "ostrel: one audio file at a time\n" << usage;
            return 2;
        }
    }
    if (!file) {
        err << usage;
        return 2;
    }
    try {
        if (!fs::exists(*file)) {
            err << "ostrel: no such file: " << file->string() << "\n";
            return 1;
        }
        AsrModels models;
        if (modelDir) {
            const auto version = AsrModels::detectVersion(*modelDir);
            if (!version) {
                err << "ostrel: " << modelDir->string() << " holds no Parakeet model set\n";
                return 1;
            }
            models = AsrModels::loadFromFolder(*modelDir, *version);
        } else {
            // The speech model the dictation application uses, fetched into the model cache once.
            const fs::path directory = AsrModels::download(std::nullopt, false, AsrModelVersion::v2,
                                                           ParakeetEncoderPrecision::int8);
            models = AsrModels::load(directory, std::nullopt, AsrModelVersion::v2, ParakeetEncoderPrecision::int8);
        }
        AsrManager asr(ASRConfig::defaults(), models);
        TdtDecoderState state = TdtDecoderState::make(asr.decoderLayerCount());
        const ASRResult result = asr.transcribe(*file, state);
        if (json) out << nlohmann::json(result).dump(2) << "\n";
        else out << result.text << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
