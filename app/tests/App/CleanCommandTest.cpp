// `wendlow clean` run as a user runs it: the real executable, dictations on its standard
// input, typed text on its standard output.

#include "TestEnvironment.hpp"
#include "app/App/CleanCommand.hpp"
#include "app/Support/Brand.hpp"
#include "platform/Error.hpp"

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

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `wendlow ARGS` with `input` on its standard input, in the test's environment.
Run wendlow(const TestEnvironment& env, const std::string& args, const std::string& input) {
    const auto in = env.root() / "input.txt";
    const auto err = env.root() / "stderr.txt";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        std::string(WENDLOW_TOOL) + " " + args + " <'" + in.string() + "' 2>'" + err.string() + "'";
    Run r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) r.out.append(buf.data(), n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(err, std::ios::binary);
    std::ostringstream ss;
    ss << e.rdbuf();
    r.err = ss.str();
    return r;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct Case {
    const char* spoken;  // the recogniser's text
    const char* typed;   // what a careful typist writes, line breaks as "\n"
};

// Ordinary dictations under the default style and settings.
const Case kDictations[] = {
    // Words that hold an abbreviation, and the titles themselves.
    {"she misses two trains a week", ""},
    {"the doctors saw twelve patients", ""},
    {"she dismisses two of the saints", ""},
    {"he paid for example twenty dollars", ""},
    {"the doctor has twenty patients", ""},
    {"Doctor Jones saw twelve patients", ""},
    {"I spoke to Mister Smith and Misses Smith", ""},
    {"we walked to Saint Paul's and he is a saint", ""},
    {"the mister and the misses of the house", ""},
    // Lost words.
    {"take two a day for the next five days", ""},
    {"we spent two hundred and then we left", ""},
    {"he was born in nineteen eighty four and moved", ""},
    {"oh one more thing we need four", ""},
    {"we have a hundred and five guests", ""},
    {"the team of two hundred and five people", ""},
    {"three and four make seven", ""},
    // Times and separate numbers.
    {"meet me at ten thirty", ""},
    {"open twenty four seven", ""},
    {"the meeting is at five thirty p m", ""},
    {"call me at quarter past nine", ""},
    {"it is nine thirty already", ""},
    {"we sold one thousand two hundred units", ""},
    {"wait one second", ""},
    // Money and percentages.
    {"it costs twenty five dollars", ""},
    {"twenty five dollars and fifty cents question mark", ""},
    {"the price went up by five percent", ""},
    // Spoken marks.
    {"is it ready question mark", ""},
    {"dear sam comma new paragraph", ""},
    {"dear sam comma new paragraph thanks for the notes", ""},
    {"three things comma eggs comma milk", ""},
    {"call me period", ""},
    {"the period of time was long", ""},
    {"put a comma here", ""},
    {"add a dash of salt", ""},
    // Lists and commands.
    {"at this point two people left and at that point three more came", ""},
    {"bullet point eggs bullet point milk", ""},
    {"step one buy milk step two pay", ""},
    {"I need three things, milk, eggs and bread. See you.", ""},
    // Sentences, addresses.
    {"I met Bob. Co founders came too", ""},
    {"see you at 3. me too", ""},
    {"send it to john dot smith at example dot com before five", ""},
    {"visit example dot com today", ""},
    {"email anna at example dot com", ""},
    {"Visit example. com for more", ""},
    {"the site is example dot com slash pricing", ""},
    // Fillers and stutters.
    {"um I I think the the plan works", ""},
    {"my number is five five five one two one two", ""},
};

TEST(CleanCommand, TypesOrdinaryDictationsAsACarefulTypistWould) {
    TestEnvironment env;
    std::string input;
    for (const auto& c : kDictations) input += std::string(c.spoken) + "\n";
    const Run r = wendlow(env, "clean", input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), std::size(kDictations)) << r.out;
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], kDictations[i].typed) << "spoken: " << kDictations[i].spoken;
}

}  // namespace
}  // namespace wendlow::test
