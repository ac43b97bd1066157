// A Parakeet TDT model set the user names with --model-dir: the generation its file names
// show, loaded as it stands, or the one line that says which of its files are missing.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"

namespace ostrel::tool {

// The files of the generation's set (model folders and vocabulary) that `folder` lacks, in
// name order.
std::vector<std::string> missingParakeetFiles(const std::filesystem::path& folder, AsrModelVersion version);

// A named folder that holds no complete set; what() is the line without the "ostrel: " prefix:
// "No complete Parakeet TDT v2 model set in DIR (missing A, B)".
class IncompleteParakeetFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the set in `folder`: the generation its files show, or `expected` (the generation the
// command fetches itself) when they show none. Throws IncompleteParakeetFolder when files of
// that generation are missing.
AsrModels loadParakeetFolder(const std::filesystem::path& folder, AsrModelVersion expected);

}  // namespace ostrel::tool
