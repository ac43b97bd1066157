#include "app/App/WendlowApp.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

// What a second start hands to the running instance: the local model set's folder is an
// option's value, never a URL, even when it holds a colon.
TEST(WendlowAppArguments, TheModelFolderIsNoURL) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(WendlowApp::messagesFor({"--model-dir", "/models/set:1"}), Lines{"reopen"});
    EXPECT_EQ(WendlowApp::messagesFor({"--model-dir", "/m:x", "wendlow://settings"}), Lines{"open wendlow://settings"});
    EXPECT_EQ(WendlowApp::messagesFor({"--model-dir=/m:x", "--debug-command", "dump"}), Lines{"debug dump"});
    // A debug option without its command is no command.
    EXPECT_EQ(WendlowApp::messagesFor({"wendlow://toggle", "--debug-command"}), Lines{"open wendlow://toggle"});
    EXPECT_EQ(WendlowApp::messagesFor({"--debug-command"}), Lines{"reopen"});
}

}  // namespace
}  // namespace wendlow
