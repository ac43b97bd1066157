#include "TestEnvironment.hpp"
#include "app/App/DisplayCheck.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace wendlow::test {
namespace {

struct CommandRun {
    int status = -1;
    std::string output;
};

// Runs a shell command line and collects its standard output and error.
CommandRun runCommand(const std::string& command) {
    CommandRun r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) r.output += buffer;
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(DisplayCheck, NamesTheMissingOrUnreachableDisplay) {
    struct Case {
        const char* display;
        const char* platform;
        const char* expected;  // a part of the message; nullptr: no problem
    };
    const Case cases[] = {
        {nullptr, nullptr, "DISPLAY is not set"},
        {"", nullptr, "DISPLAY is not set"},
        {nullptr, "xcb", "DISPLAY is not set"},
        {nullptr, "xcb:nograb", "DISPLAY is not set"},
        {":987", nullptr, "cannot open display \":987\""},
        {nullptr, "offscreen", nullptr},
        {nullptr, "minimal", nullptr},
    };
    for (const auto& c : cases) {
        const auto problem = DisplayCheck::problem(c.display, c.platform);
        SCOPED_TRACE(std::string(c.display ? c.display : "(unset)") + " / " + (c.platform ? c.platform : "(unset)"));
        if (!c.expected) {
            EXPECT_FALSE(problem) << *problem;
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->rfind("Wendlow needs an X11 desktop session (DISPLAY)", 0), 0u) << *problem;
        EXPECT_NE(problem->find(c.expected), std::string::npos) << *problem;
    }
}

// The real executable and the run script, started the way a user on a text console would.
TEST(DisplayCheck, ExecutableAndRunScriptExitWithAPlainMessageWithoutADisplay) {
    TestEnvironment env;
    env.set("XDG_RUNTIME_DIR", env.root());  // no running instance to hand over to
    const std::string unset = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    for (const std::string& command :
         {unset + "'" WENDLOW_EXECUTABLE "'", unset + "'" WENDLOW_TEST_SOURCE_ROOT "/scripts/run'"}) {
        SCOPED_TRACE(command);
        const CommandRun r = runCommand(command);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(r.output,
                  "Wendlow needs an X11 desktop session (DISPLAY): DISPLAY is not set. Start it from your desktop "
                  "session, or set DISPLAY.\n");
    }
    const CommandRun unreachable = runCommand("env -u QT_QPA_PLATFORM DISPLAY=:987 '" WENDLOW_EXECUTABLE "'");
    EXPECT_EQ(unreachable.status, 1) << unreachable.output;
    EXPECT_NE(unreachable.output.find("cannot open display \":987\""), std::string::npos) << unreachable.output;
    EXPECT_EQ(unreachable.output.find("plugin"), std::string::npos) << unreachable.output;
}

// A start with a model option that names no folder ends before anything else, saying why.
TEST(WendlowAppArguments, AModelOptionWithoutAFolderEndsTheStart) {
    TestEnvironment env;
    env.set("XDG_RUNTIME_DIR", env.root());
    for (const char* option : {"--model-dir", "--model-dir="}) {
        const CommandRun r = runCommand("'" WENDLOW_EXECUTABLE "' " + std::string(option));
        EXPECT_EQ(r.status, 2) << option << ": " << r.output;
        EXPECT_EQ(r.output, "wendlow: --model-dir needs the folder of a model set\n") << option;
    }
}

}  // namespace
}  // namespace wendlow::test
