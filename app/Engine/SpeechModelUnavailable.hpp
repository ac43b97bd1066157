#pragma once

#include "platform/Error.hpp"

#include <exception>
#include <filesystem>
#include <string>

namespace wendlow {

// The speech model is neither in its cache folder nor downloadable (no network, the model
// hub unreachable). what() is the whole line: the model set, its repository, the folder
// looked in and how to give a local copy; `brief` and `advice` are its short forms for the
// places with little room.
class SpeechModelUnavailable : public platform::Error {
public:
    // `error` is the download's failure; `folder` the cache folder that was looked in.
    SpeechModelUnavailable(const std::filesystem::path& folder, const std::exception_ptr& error);

    // One short line: "No speech model offline".
    const std::string& brief() const noexcept { return brief_; }
    // A few sentences for the first-run window: what is missing and the option to use.
    const std::string& advice() const noexcept { return advice_; }

    // How a local model set is given: "--model-dir DIR or WENDLOW_MODEL_DIR=DIR".
    static std::string supplyHint();
    // The bundled demo model's folder when this build knows it, else "models/demo-tdt-en".
    static std::filesystem::path demoModel();

private:
    std::string brief_;
    std::string advice_;
};

}  // namespace wendlow
