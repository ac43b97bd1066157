// `wendlow clean` run as a user runs it: the real executable, dictations on its standard
// input, typed text on its standard output.

#include "TestEnvironment.hpp"
#include "app/App/CleanCommand.hpp"
#include "app/Support/Brand.hpp"
#include "platform/Defaults.hpp"
#include "platform/Error.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wendlow::test {
namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `wendlow ARGS` with `input` on its standard input, in the test's environment.
Outcome wendlow(const TestEnvironment& env, const std::string& args, const std::string& input) {
    const auto in = env.root() / "input.txt";
    const auto err = env.root() / "stderr.txt";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        std::string(WENDLOW_TOOL) + " " + args + " <'" + in.string() + "' 2>'" + err.string() + "'";
    Outcome r;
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
    {"she misses two trains a week", "She misses two trains a week"},
    {"the doctors saw twelve patients", "The doctors saw 12 patients"},
    {"she dismisses two of the saints", "She dismisses two of the saints"},
    {"he paid for example twenty dollars", "He paid e.g. $20"},
    {"the doctor has twenty patients", "The doctor has 20 patients"},
    {"Doctor Jones saw twelve patients", "Dr. Jones saw 12 patients"},
    {"I spoke to Mister Smith about two tickets", "I spoke to Mr. Smith about two tickets"},
    {"tell mister Smith", "Tell Mr. Smith"},
    {"mister Smith has two cats", "Mr. Smith has two cats"},
    {"I saw doctor Patel today", "I saw Dr. Patel today"},
    {"ask the doctor who came", "Ask the doctor who came"},
    {"my sister Anna came", "My sister Anna came"},
    {"we met at Saint Paul's at ten thirty", "We met at St. Paul's at 10:30"},
    {"the mister and the misses have two cats", "The mister and the misses have two cats"},
    // Each title alone in a line without numbers.
    {"tell misses Smith", "Tell Mrs. Smith"},
    {"we prayed to saint Anne", "We prayed to St. Anne"},
    {"ask doctor Patel", "Ask Dr. Patel"},
    {"the saint was kind", "The saint was kind"},
    {"she is a saint who saved three dogs", "She is a saint who saved three dogs"},
    // Small words next to numbers.
    {"take two a day for the next five days", "Take two a day for the next five days"},
    {"we spent two hundred and then we left", "We spent 200 and then we left"},
    {"he was born in nineteen eighty four and moved", "He was born in 1984 and moved"},
    {"we moved in twenty twenty", "We moved in 2020"},
    {"in twenty thirty we leave and in twenty forty we return", "In 2030 we leave and in 2040 we return"},
    {"oh one more thing we need four", "Oh one more thing we need four"},
    {"we have a hundred and five guests", "We have 105 guests"},
    {"the team of two hundred and five people", "The team of 205 people"},
    {"three and four make seven", "Three and four make seven"},
    // Times of day and numbers said side by side.
    {"meet me at ten thirty", "Meet me at 10:30"},
    {"open twenty four seven", "Open 24/7"},
    {"the meeting is at five thirty p m", "The meeting is at 5:30 pm"},
    {"call me at quarter past nine", "Call me at 9:15"},
    {"it is nine thirty already", "It is 9:30 already"},
    {"I need it by eleven fifteen", "I need it by 11:15"},
    {"we sold one thousand two hundred units", "We sold 1200 units"},
    {"wait one second", "Wait one second"},
    // Spoken telephone numbers: seven, ten and eleven digits.
    {"my number is five five five one two one two", "My number is 555-1212"},
    {"call five five five one two three four five six seven now", "Call 555-123-4567 now"},
    {"call one eight zero zero five five five one two one two now", "Call 1 800-555-1212 now"},
    {"dial plus one four one five five five five two six seven one", "Dial +1 415-555-2671"},
    {"my pin is one two three four", "My pin is 1234"},
    // Numbers side by side that are no clock time, and one that is.
    {"the score was three to one", "The score was three to one"},
    {"it is two to three times faster", "It is two to three times faster"},
    {"room number five oh two", "Room number 502"},
    {"meet me at ten to five", "Meet me at 4:50"},
    {"we sold one million two hundred thousand units", "We sold 1200000 units"},
    // Money and percentages.
    {"it costs twenty five dollars", "It costs $25"},
    {"twenty five dollars and fifty cents question mark", "$25.50?"},
    {"is it ready QUESTION MARK", "Is it ready?"},
    {"the price went up by five percent", "The price went up by 5%"},
    {"we grew by twenty percent in twenty twenty three", "We grew by 20% in 2023"},
    {"I paid three hundred dollars for two tickets", "I paid $300 for two tickets"},
    // Spoken marks, and the same words used as words.
    {"is it ready question mark", "Is it ready?"},
    {"can you call me back question mark thanks", "Can you call me back? Thanks"},
    {"dear sam comma new paragraph", "Dear sam,\\n\\n"},
    {"hey sarah new line thanks for the notes", "Hey sarah\\nThanks for the notes"},
    {"dear sam new paragraph thanks for the notes", "Dear sam\\n\\nThanks for the notes"},
    {"three things comma eggs comma milk", "Three things, eggs, milk"},
    {"we need eggs comma milk comma and bread period", "We need eggs, milk, and bread."},
    {"call me period", "Call me."},
    {"meet me at ten period", "Meet me at 10."},
    {"hello period hello period", "Hello. Hello."},
    {"open parenthesis optional close parenthesis", "(optional)"},
    {"the period of time was long", "The period of time was long"},
    {"put a comma here", "Put a comma here"},
    {"add a dash of salt", "Add a dash of salt"},
    // Lists, and what only looks like one.
    {"at this point two people left and at that point three more came",
     "At this point two people left and at that point three more came"},
    {"bullet point eggs bullet point milk", "- Eggs\\n- Milk"},
    {"step one buy milk step two pay", "1. Buy milk\\n2. Pay"},
    {"first we plan. second we build. third we ship.", "1. We plan\\n2. We build\\n3. We ship"},
    {"I need three things, milk, eggs and bread. See you.", "I need three things:\\n- Milk\\n- Eggs\\n- Bread\\n\\nSee you."},
    // Sentence ends and addresses.
    {"I met Bob. Co founders came too", "I met Bob. Co-founders came too"},
    {"see you at 3. me too", "See you at 3. Me too"},
    {"send it to john dot smith at example dot com before five", "Send it to john.smith@example.com before five"},
    {"send three copies to anna at example dot com", "Send three copies to anna@example.com"},
    {"visit example dot com today", "Visit example.com today"},
    {"visit w w w dot example dot org", "Visit www.example.org"},
    {"email anna at example dot com", "Email anna@example.com"},
    {"my email is jane dot doe at gmail dot com", "My email is jane.doe@gmail.com"},
    {"jane dot doe at gmail dot com is mine", "Jane.doe@gmail.com is mine"},
    {"we looked at the dot at example dot com", "We looked at the dot at example.com"},
    {"Visit example. com for more", "Visit example.com for more"},
    {"the site is example dot com slash pricing", "The site is example.com/pricing"},
    // Fillers and stutters.
    {"um I I think the the plan works", "I think the plan works"},
    {"I want two more two more cookies", "I want two more cookies"},
};

TEST(CleanCommand, TypesOrdinaryDictationsAsACarefulTypistWould) {
    TestEnvironment env;
    std::string input;
    for (const auto& c : kDictations) input += std::string(c.spoken) + "\n";
    const Outcome r = wendlow(env, "clean", input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), std::size(kDictations)) << r.out;
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], kDictations[i].typed) << "spoken: " << kDictations[i].spoken;
}

// Symbol words ("period", "comma", "dash", ...) after ordinary nouns of many kinds keep their
// words; spoken as commands they are the marks, each decided where it stands.
const Case kSymbolWords[] = {
    {"the grace period ends today", "The grace period ends today"},
    {"the waiting period is over", "The waiting period is over"},
    {"the trial period is thirty days", "The trial period is 30 days"},
    {"the cooling period lasts a week", "The cooling period lasts a week"},
    {"the billing period ended on friday", "The billing period ended on friday"},
    {"the em dash looks odd", "The em dash looks odd"},
    {"the water pipe leaks again", "The water pipe leaks again"},
    {"the hash browns were cold", "The hash browns were cold"},
    {"the colon surgery went well", "The colon surgery went well"},
    {"the slash key is broken", "The slash key is broken"},
    {"the plus side is the price", "The plus side is the price"},
    {"the dot on the map is our hotel", "The dot on the map is our hotel"},
    {"the percent sign goes after the number", "The percent sign goes after the number"},
    {"the semicolon is hard to use", "The semicolon is hard to use"},
    {"a long period of two weeks", "A long period of two weeks"},
    {"is that a question mark", "Is that a question mark?"},
    // A second symbol word is decided where it stands.
    {"the period ends at ten period", "The period ends at 10."},
    {"put a comma here comma please", "Put a comma here, please"},
    // Stops the user spoke before a word that could end an address.
    {"yes period no period", "Yes. No."},
    {"that is all period io is next", "That is all. Io is next"},
    {"do it period now period", "Do it. Now."},
    // The marks that stay marks.
    {"call me period", "Call me."},
    {"meet me at ten period", "Meet me at 10."},
    {"I finished the report period", "I finished the report."},
    {"we got home at midnight period", "We got home at midnight."},
    {"thanks for the update period see you monday", "Thanks for the update. See you monday"},
    {"dear john comma thanks for the flowers", "Dear john, thanks for the flowers"},
    {"we need milk comma eggs comma and bread period", "We need milk, eggs, and bread."},
    {"the kids were great today period", "The kids were great today."},
    {"send it to john dot smith at example dot com", "Send it to john.smith@example.com"},
};

TEST(CleanCommand, SymbolWordsAmongNounsAndSpokenMarks) {
    TestEnvironment env;
    std::string input;
    for (const auto& c : kSymbolWords) input += std::string(c.spoken) + "\n";
    const Outcome r = wendlow(env, "clean", input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), std::size(kSymbolWords)) << r.out;
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], kSymbolWords[i].typed) << "spoken: " << kSymbolWords[i].spoken;
}

// A NUL byte in a dictation with number words loses nothing after it.
TEST(CleanCommand, TextAfterANulByteIsKept) {
    TestEnvironment env;
    using namespace std::string_literals;
    const Outcome r = wendlow(env, "clean", "\0abc twenty five\nit costs five dollars\0and ten cents\n"s);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\0abc 25\nIt costs $5\0and $0.10\n"s);
}

// Lists: what announces one ("a couple of" asks for two items, "a few" for three), how long
// an item may be and still lose its full stop (six words), and how long the last item's
// sentence may be before the rest goes on a paragraph of its own (eight words with its mark).
const Case kLists[] = {
    {"I need a couple of things, milk and eggs. Thanks.", "I need a couple of things:\\n- Milk\\n- Eggs\\n\\nThanks."},
    {"I need two things, milk and eggs. Thanks.", "I need two things:\\n- Milk\\n- Eggs\\n\\nThanks."},
    {"I need a few things, milk and eggs. Thanks.", "I need a few things, milk and eggs. Thanks."},
    {"I need some things, milk and eggs. Thanks.", "I need some things, milk and eggs. Thanks."},
    {"bullet point eggs. bullet point fresh milk from the farm shop.", "- Eggs\\n- Fresh milk from the farm shop"},
    {"bullet point eggs. bullet point fresh milk from the big farm shop.",
     "- Eggs.\\n- Fresh milk from the big farm shop."},
    {"bullet point eggs bullet point milk and a bag of bread from. see you soon",
     "- Eggs\\n- Milk and a bag of bread from.\\n\\nSee you soon"},
    {"bullet point eggs bullet point milk and a bag of bread from the. see you soon",
     "- Eggs\\n- Milk and a bag of bread from the. See you soon"},
};

TEST(CleanCommand, ListsTheirCuesAndTheLengthsOfTheirParts) {
    TestEnvironment env;
    std::string input;
    for (const auto& c : kLists) input += std::string(c.spoken) + "\n";
    const Outcome r = wendlow(env, "clean", input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), std::size(kLists)) << r.out;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], kLists[i].typed) << "spoken: " << kLists[i].spoken;
}

// A stored name of five letters takes a mishearing of one letter ("novak"); one of four
// letters needs more than that ("lina" is not "Lena").
TEST(CleanCommand, StoredNamesAgainstTheFloorOfTheirLength) {
    TestEnvironment env;
    const auto folder = env.root() / "data" / Brand::name();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "dictionary.json") << R"(["Nowak", "Lena", "Kowalski"])";
    const Outcome r = wendlow(env, "clean", "I met novak today\nI met lina today\nI met kovalski today\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"I met Nowak today", "I met lina today", "I met Kowalski today"}));
}

// The parts of a stored name of two words: a surname of five letters takes a capitalised
// mishearing ("Novak"), a part of four letters is under the floor ("Lina" is not "Lena").
TEST(CleanCommand, ThePartsOfAStoredTwoWordName) {
    TestEnvironment env;
    const auto folder = env.root() / "data" / Brand::name();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "dictionary.json") << R"(["Zofia Nowak", "Anna Lena"])";
    const Outcome r = wendlow(env, "clean", "I saw Novak today\nI saw Lina today\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"I saw Nowak today", "I saw Lina today"}));
}

// The stored dictionary applies, and a term that sounds like a common word leaves it alone.
TEST(CleanCommand, UsesTheStoredDictionary) {
    TestEnvironment env;
    const auto folder = env.root() / "data" / Brand::name();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "dictionary.json") << R"(["Kate", "Kubernetes"])";
    const Outcome r = wendlow(env, "clean", "the cat sat on the mat\nI met cate\nwe run cooper netties\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"The cat sat on the mat", "I met Kate", "We run Kubernetes"}));
}

// A term stored twice apart from case: the first spelling is typed, and the repeat is reported
// once when the dictionary is read, not once a dictation.
TEST(CleanCommand, ADictionaryTermStoredTwiceIsReportedOnce) {
    TestEnvironment env;
    const auto folder = env.root() / "data" / Brand::name();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "dictionary.json") << R"(["Acme", "ACME", "Kate"])";
    const Outcome r = wendlow(env, "clean", "we use acme\nI met cate\nhello there\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"We use Acme", "I met Kate", "Hello there"}));
    const std::string report = "\"ACME\" is the same term as \"Acme\"";
    const auto at = r.err.find(report);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(report, at + 1), std::string::npos) << r.err;
}

// The stored switches of the stages apply.
TEST(CleanCommand, UsesTheStoredSettings) {
    TestEnvironment env;
    platform::Defaults::standard().set("voiceCommands", false);
    platform::Defaults::standard().set("numbersAsDigits", false);
    const Outcome r = wendlow(env, "clean", "bullet point eggs bullet point milk\nit costs twenty five dollars\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{"Bullet point eggs bullet point milk", "It costs twenty five dollars"}));
}

// A style file takes the place of the stored style, key by key.
TEST(CleanCommand, AStyleFileReplacesTheStoredStyle) {
    TestEnvironment env;
    const auto style = env.root() / "style.json";
    std::ofstream(style) << R"({"casing": "lowercase", "style.removeFillers": false})";
    // The file follows the option as the next argument or after "=".
    for (const char* option : {"clean --style-json '", "clean --style-json='"}) {
        const Outcome r = wendlow(env, option + style.string() + "'", "Um Doctor Jones saw twelve patients\n\n");
        ASSERT_EQ(r.status, 0) << option << r.err;
        EXPECT_EQ(lines(r.out), (std::vector<std::string>{"um dr. jones saw 12 patients", ""})) << option;
    }
}

// Every style key is read, with or without the "style." of the stored settings.
TEST(CleanCommand, AStyleFileSetsEachKeyOfTheStyle) {
    TestEnvironment env;
    const auto style = env.root() / "style.json";
    std::ofstream(style) << R"({"style.punctuation": "none", "tone": "formal", "fixStutters": false})";
    const Outcome r = wendlow(env, "clean --style-json '" + style.string() + "'", "um I I think it is done. we are ready\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), std::vector<std::string>{"I I think it is done We are ready"});
}

TEST(CleanCommand, ABadStyleFileOrUsageIsReported) {
    TestEnvironment env;
    struct Bad {
        const char* json;
        const char* message;
    };
    const Bad bad[] = {
        {R"({"casing": "shouting"})", "style key \"casing\" must be one of sentence, lowercase, asSpoken"},
        {R"({"fixStutters": "yes"})", "style key \"fixStutters\" must be true or false"},
        {R"({"font": "serif"})", "unknown style key \"font\""},
        {R"(["casing"])", "the style file is not a JSON object"},
        {"{casing", "the style file is not a JSON object"},
    };
    const auto style = env.root() / "style.json";
    for (const auto& b : bad) {
        std::ofstream(style, std::ios::trunc) << b.json;
        const Outcome r = wendlow(env, "clean --style-json '" + style.string() + "'", "hello\n");
        EXPECT_EQ(r.status, 1) << b.json;
        EXPECT_TRUE(r.out.empty()) << b.json;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
    const Outcome missing = wendlow(env, "clean --style-json '" + (env.root() / "none.json").string() + "'", "hello\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
    for (const char* args : {"clean --style", "clean --style-json"}) {
        const Outcome usage = wendlow(env, args, "hello\n");
        EXPECT_EQ(usage.status, 2) << args;
        EXPECT_NE(usage.err.find("usage: wendlow clean [--style-json FILE]"), std::string::npos) << usage.err;
    }
}

TEST(CleanCommand, HelpListsTheCommands) {
    TestEnvironment env;
    const Outcome r = wendlow(env, "--help", "");
    EXPECT_EQ(r.status, 0);
    for (const char* command : {"dictate FILE", "clean [--style-json FILE]", "--diagnostics"})
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
}

// Each command line of the executable reads the same way: --help for it and for each command,
// --version, usage errors naming the option with that command's usage (exit 2), and the model
// folder given before the command as well as after it.
TEST(CleanCommand, CommandLinesReadTheSameWay) {
    TestEnvironment env;
    const std::string missing = (env.root() / "missing.wav").string();
    struct Case {
        std::string args;
        int status;
        std::string firstLine;  // the start of the first line printed (standard output, else error)
    } cases[] = {
        {"--version", 0, "wendlow 0."},
        {"dictate --help", 0, "usage: wendlow dictate FILE [--model-dir DIR]"},
        {"clean --help", 0, "usage: wendlow clean [--style-json FILE]"},
        {"clean --bogus", 2, "wendlow clean: unknown option --bogus"},
        {"clean --style-json", 2, "wendlow clean: --style-json needs a file"},
        {"dictate", 2, "wendlow dictate: give the audio FILE"},
        {"dictate --model-dir", 2, "wendlow dictate: --model-dir needs a folder"},
        {"dictate a.wav b.wav", 2, "wendlow dictate: one audio file at a time"},
        {"--diagnostics --bogus", 2, "wendlow: --diagnostics takes no arguments"},
        // The model folder before the command, as the usage shows it, and after it.
        {"--model-dir models dictate '" + missing + "'", 1, "cannot read " + missing},
        {"dictate '" + missing + "' --model-dir models", 1, "cannot read " + missing},
        {"dictate --model-dir=models '" + missing + "'", 1, "cannot read " + missing},
    };
    for (const auto& c : cases) {
        const Outcome r = wendlow(env, c.args, "");
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out << r.err;
        const std::string& shown = r.out.empty() ? r.err : r.out;
        EXPECT_EQ(shown.rfind(c.firstLine, 0), 0u) << c.args << "\n" << shown;
    }
    // A usage error shows that command's usage only.
    const Outcome bad = wendlow(env, "clean --bogus", "");
    EXPECT_NE(bad.err.find("usage: wendlow clean"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("dictate"), std::string::npos) << bad.err;
}

// Line breaks inside one result stay on its line (as "\n", a backslash as "\\"), and every
// input line, the last one without a line feed and an empty one included, gives one line.
TEST(CleanCommand, OneResultALine) {
    TestEnvironment env;
    const Outcome r = wendlow(env, "clean", "bullet point eggs bullet point milk\r\nC:\\temp done\n\nlast");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "- Eggs\\n- Milk\nC:\\\\temp done\n\nLast\n");
}

}  // namespace
}  // namespace wendlow::test
