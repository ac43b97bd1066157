#include "app/Engine/SpeechModelUnavailable.hpp"

#include "app/Support/Brand.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/Download/ModelAvailability.hpp"

#include <system_error>

namespace wendlow {

namespace fs = std::filesystem;

namespace {

std::string fullText(const fs::path& folder, const std::exception_ptr& error) {
    return ostrel::unavailableModelText("The speech model Parakeet TDT 0.6B v2",
                                        ostrel::repo::remotePath(ostrel::Repo::parakeetV2), folder, error) +
           ". Use a local copy with " + SpeechModelUnavailable::supplyHint() + ", for example the demo model " +
           SpeechModelUnavailable::demoModel().string() + ".";
}

}  // namespace

SpeechModelUnavailable::SpeechModelUnavailable(const fs::path& folder, const std::exception_ptr& error)
    : platform::Error(fullText(folder, error)),
      brief_("No speech model offline"),
      advice_("The speech model can't be downloaded: there is no network and none is installed. Start " + Brand::name() +
              " with --model-dir " + demoModel().string() + " to use the bundled demo model, or with " + supplyHint() +
              " for another model set.") {}

std::string SpeechModelUnavailable::supplyHint() { return "--model-dir DIR or WENDLOW_MODEL_DIR=DIR"; }

fs::path SpeechModelUnavailable::demoModel() {
#ifdef WENDLOW_DEMO_MODEL
    std::error_code ec;
    if (fs::is_directory(WENDLOW_DEMO_MODEL, ec)) return WENDLOW_DEMO_MODEL;
#endif
    return "models/demo-tdt-en";
}

}  // namespace wendlow
