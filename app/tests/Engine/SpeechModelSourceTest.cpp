#include "app/Engine/SpeechModelSource.hpp"
#include "platform/Error.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace wendlow {
namespace {

namespace fs = std::filesystem;

TEST(SpeechModelSource, TheOptionWinsOverTheVariableAndEitherGivesAnAbsoluteFolder) {
    const platform::MapEnvironment none;
    const platform::MapEnvironment variable(std::map<std::string, std::string>{{"WENDLOW_MODEL_DIR", "/opt/models/demo"}});
    const platform::MapEnvironment empty(std::map<std::string, std::string>{{"WENDLOW_MODEL_DIR", ""}});
    struct Case {
        std::vector<std::string> args;
        const platform::Environment* env;
        std::optional<fs::path> folder;
    };
    const Case cases[] = {
        {{}, &none, std::nullopt},
        {{"wendlow://settings"}, &empty, std::nullopt},
        {{}, &variable, fs::path("/opt/models/demo")},
        {{"--model-dir", "/srv/set"}, &variable, fs::path("/srv/set")},
        {{"--model-dir=/srv/other/"}, &none, fs::path("/srv/other/")},
        {{"--debug-command", "dump", "--model-dir", "relative/set"}, &none, fs::current_path() / "relative/set"},
    };
    for (const auto& c : cases) {
        const auto source = SpeechModelSource::fromArguments(c.args, *c.env);
        EXPECT_EQ(source.folder, c.folder) << (c.args.empty() ? "(none)" : c.args.back());
    }
    EXPECT_THROW(SpeechModelSource::fromArguments({"--model-dir"}, none), platform::Error);
    EXPECT_THROW(SpeechModelSource::fromArguments({"--model-dir="}, none), platform::Error);
}

TEST(SpeechModelSource, SettingsNameTheSetInUse) {
    EXPECT_EQ(SpeechModelSource{}.settingsText(), "Parakeet TDT 0.6B v2 \u00B7 processor");
    EXPECT_EQ(SpeechModelSource{}.settingsDetail(), "");
    const SpeechModelSource local{fs::path("/work/models/demo-tdt-en")};
    EXPECT_EQ(local.settingsText(), "Local model set \u00B7 demo-tdt-en");
    EXPECT_EQ(local.settingsDetail(), "/work/models/demo-tdt-en");
    EXPECT_EQ(SpeechModelSource{fs::path("/work/models/demo-tdt-en/")}.settingsText(), "Local model set \u00B7 demo-tdt-en");
}

}  // namespace
}  // namespace wendlow
