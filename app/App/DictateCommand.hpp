#pragma once

#include "app/Engine/Transcriber.hpp"

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace wendlow {

// `wendlow dictate FILE [--model-dir DIR]`: runs an audio file through the whole dictation
// pipeline (heard test, recognition, cleanup stages, fitting) and prints the text that
// would be inserted. Nothing is typed and nothing is stored.
struct DictateOptions {
    std::filesystem::path file;
    std::optional<std::filesystem::path> modelDir;
};

// argv[0] is "dictate". Exit status 0 with the text on standard output, 1 when the
// dictation failed (message on standard error), 2 for a usage error.
int runDictateCommand(int argc, char** argv);

// The same with an explicit recogniser (absent: the Parakeet recogniser for the options).
int runDictate(const DictateOptions& options, std::shared_ptr<Transcriber> transcriber, std::ostream& out,
               std::ostream& err);

}  // namespace wendlow
