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
}

}  // namespace
}  // namespace wendlow
