// Numbers in `wendlow clean` as people say them: the real executable, one dictation a line.

#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wendlow::test {
namespace {

// The typed lines of `wendlow clean` for `input`, in the test's environment.
std::vector<std::string> cleaned(const TestEnvironment& env, const std::string& input, int& status) {
    const auto in = env.root() / "numbers-input.txt";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command = std::string(WENDLOW_TOOL) + " clean <'" + in.string() + "' 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::vector<std::string> lines;
    std::istringstream lineStream(out);
    for (std::string line; std::getline(lineStream, line);) lines.push_back(line);
    return lines;
}

struct Case {
    const char* spoken;
    const char* typed;
};

void expectTyped(const std::vector<Case>& cases) {
    TestEnvironment env;
    std::string input;
    for (const auto& c : cases) input += std::string(c.spoken) + "\n";
    int status = -1;
    const auto out = cleaned(env, input, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(out.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(out[i], cases[i].typed) << "spoken: " << cases[i].spoken;
}

TEST(CleanNumbers, DigitsSaidOneByOneKeepTheirZeros) {
    expectTyped({
        {"the code is zero zero seven", "The code is 007"},
        {"agent zero zero seven is here", "Agent 007 is here"},
        {"room oh five", "Room 05"},
        {"the pin is zero one two three", "The pin is 0123"},
        {"I have seven cats", "I have seven cats"},
        {"I have one two cats", "I have one two cats"},
    });
}

TEST(CleanNumbers, AWholeNumberAndAFractionIsOneAmount) {
    expectTyped({
        {"two and a half percent", "2.5%"},
        {"two and a half cups", "2.5 cups"},
        {"add one and a quarter cups of flour", "Add 1.25 cups of flour"},
        {"it took three and three quarters hours", "It took 3.75 hours"},
        {"three and four", "Three and four"},
        {"cats and a half hearted dog", "Cats and a half hearted dog"},
    });
}

TEST(CleanNumbers, TheWordsOfOneNumberAreOneNumber) {
    expectTyped({
        {"one hundred and twenty five million four hundred and twenty three thousand five hundred and thirty seven",
         "125423537"},
        {"we raised one hundred and twenty five million four hundred and twenty three thousand five hundred and six "
         "dollars",
         "We raised $125423506"},
        {"two hundred and five people", "205 people"},
    });
}

TEST(CleanNumbers, ATollFreeNumberSaidWithHundred) {
    expectTyped({
        {"call one eight hundred five five five one two one two", "Call 1 800-555-1212"},
        {"call eight hundred five five five one two one two", "Call 800-555-1212"},
        {"call five five five one two one two", "Call 555-1212"},
        // Not the digits of a telephone number: "hundred" is a number's.
        {"five hundred five people", "505 people"},
        {"three hundred two", "302"},
    });
}

}  // namespace
}  // namespace wendlow::test
