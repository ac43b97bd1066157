#include "app/Text/Packs.hpp"

#include "TestEnvironment.hpp"
#include "TextFixture.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace wendlow {
namespace {

namespace fs = std::filesystem;
using Word = Structure::Word;

void write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

class PacksCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        write(env.root() / "bundle" / "Packs" / "developer-tools.txt", "kubectl\nGitHub\n");
        write(env.root() / "bundle" / "Packs" / "internet-slang.txt", "lol\n");
        where.resources = ResourceBundle(env.root() / "bundle");
        where.folder = env.root() / "support" / "Packs";
        platform::Defaults::standard().set(Prefs::Key::packs, nlohmann::json::array());
    }
    void TearDown() override { Packs::Index::waitForBuilds(); }
    std::vector<std::string> enabled() { return Packs::enabledIds(); }

    test::TestEnvironment env;
    Packs::Locations where;
};

TEST_F(PacksCatalogue, TermsSkipBlankAndCommentLines) {
    const auto file = env.root() / "p.txt";
    write(file, "  kubectl  \n# tools\n\n\tVisual Studio Code\r\n   #hashtag\n#x\n");
    EXPECT_EQ(Packs::terms(file), (std::vector<std::string>{"kubectl", "Visual Studio Code"}));
    EXPECT_TRUE(Packs::terms(env.root() / "missing.txt").empty());
    write(file, "ok\n\xff\xfe bad\n");
    EXPECT_TRUE(Packs::terms(file).empty());
}

TEST_F(PacksCatalogue, BuiltInPacksSortedByNameAndMissingResourcesLeftOut) {
    const auto packs = Packs::builtIn(where);
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_EQ(packs[0].name, "Developer tools");
    EXPECT_EQ(packs[0].id, "developer-tools");
    EXPECT_EQ(packs[0].count, 2);
    EXPECT_TRUE(packs[0].builtIn);
    EXPECT_EQ(packs[1].name, "Internet slang");
    Packs::Locations none;
    EXPECT_TRUE(Packs::builtIn(none).empty());
}

TEST_F(PacksCatalogue, ImportReplacesByNameAndEnablesOnce) {
    write(env.root() / "in" / "slang.md", "yeet\nrizz\n");
    const auto pack = Packs::importFile(env.root() / "in" / "slang.md", where);
    EXPECT_EQ(pack.id, "import:slang");
    EXPECT_EQ(pack.name, "slang");
    EXPECT_EQ(pack.count, 2);
    EXPECT_FALSE(pack.builtIn);
    EXPECT_TRUE(fs::exists(where.folder / "slang.txt"));
    write(env.root() / "in2" / "slang.txt", "one\n");
    EXPECT_EQ(Packs::importFile(env.root() / "in2" / "slang.txt", where).count, 1);
    EXPECT_EQ(enabled(), (std::vector<std::string>{"import:slang"}));

    write(env.root() / "in" / "my.list.txt", "x\n");
    EXPECT_EQ(Packs::importFile(env.root() / "in" / "my.list.txt", where).name, "my.list");
}

TEST_F(PacksCatalogue, ImportOfNonUTF8ThrowsAndChangesNothing) {
    write(env.root() / "in" / "bad.txt", "\xc3\x28 nope");
    EXPECT_THROW(Packs::importFile(env.root() / "in" / "bad.txt", where), Packs::ImportError);
    EXPECT_FALSE(fs::exists(where.folder / "bad.txt"));
    EXPECT_TRUE(enabled().empty());
    EXPECT_THROW(Packs::importFile(env.root() / "in" / "missing.txt", where), Packs::ImportError);
}

// A folder in the way of the copy: the import fails as a write, leaves no temporary file
// behind and enables nothing.
TEST_F(PacksCatalogue, ImportOntoAFolderOfTheSameNameFailsAsAWrite) {
    write(env.root() / "in" / "slang.txt", "yeet\n");
    write(where.folder / "slang.txt" / "keep.txt", "x\n");
    try {
        Packs::importFile(env.root() / "in" / "slang.txt", where);
        ADD_FAILURE() << "no error";
    } catch (const Packs::ImportError& e) {
        EXPECT_EQ(e.errorCase(), Packs::ImportFailure::write);
        EXPECT_EQ(std::string(e.what()), std::string("Could not write \u201Cslang.txt\u201D: ") + std::strerror(EISDIR));
    }
    EXPECT_FALSE(fs::exists(where.folder / ".slang.txt.tmp"));
    EXPECT_TRUE(fs::exists(where.folder / "slang.txt" / "keep.txt"));
    EXPECT_TRUE(enabled().empty());
}

TEST_F(PacksCatalogue, ImportWithAFileInPlaceOfTheFolderFailsToCreateIt) {
    write(env.root() / "in" / "slang.txt", "yeet\n");
    write(where.folder, "not a folder");
    try {
        Packs::importFile(env.root() / "in" / "slang.txt", where);
        ADD_FAILURE() << "no error";
    } catch (const Packs::ImportError& e) {
        EXPECT_EQ(e.errorCase(), Packs::ImportFailure::createFolder);
        EXPECT_EQ(std::string(e.what()).rfind("Could not create the folder \u201CPacks\u201D: ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(enabled().empty());
}

TEST_F(PacksCatalogue, ImportedListingRemoveAndEnable) {
    write(where.folder / "notes.TXT", "a\n");
    write(where.folder / "notes.txt", "a\nb\n");
    write(where.folder / "Alpha.txt", "a\n");
    const auto packs = Packs::imported(where);
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_EQ(packs[0].id, "import:Alpha");
    EXPECT_EQ(packs[1].id, "import:notes");
    EXPECT_EQ(packs[1].count, 2);

    Packs::setEnabled(packs[1], true, where);
    Packs::setEnabled(packs[0], true, where);
    Packs::setEnabled(packs[1], true, where);  // moves to the end
    EXPECT_EQ(enabled(), (std::vector<std::string>{"import:Alpha", "import:notes"}));

    fs::remove(packs[1].url);
    Packs::remove(packs[1], where);  // file already gone: still disabled
    EXPECT_EQ(enabled(), (std::vector<std::string>{"import:Alpha"}));
    Packs::setEnabled(packs[0], false, where);
    EXPECT_TRUE(enabled().empty());

    const auto builtIn = Packs::builtIn(where);
    Packs::setEnabled(builtIn[0], true, where);
    Packs::remove(builtIn[0], where);
    EXPECT_EQ(enabled(), (std::vector<std::string>{"developer-tools"}));
    EXPECT_TRUE(fs::exists(builtIn[0].url));
}

TEST_F(PacksCatalogue, ChangesRebuildTheIndexForTheEnabledPacks) {
    const auto builtIn = Packs::builtIn(where);
    Packs::setEnabled(builtIn[0], true, where);
    Packs::Index::waitForBuilds();
    auto index = Packs::Index::installed();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->count, 2);  // kubectl, GitHub
    EXPECT_TRUE(index->known.count("lol"));  // a disabled pack's terms are never corrected
    Packs::setEnabled(builtIn[0], false, where);
    Packs::Index::waitForBuilds();
    EXPECT_EQ(Packs::Index::installed()->count, 0);
}

// An index installed by hand stays installed: builds that were still running when it came
// never replace it, however they finish. The builds read a large pack, so both are still
// running when the index is installed.
TEST_F(PacksCatalogue, AnIndexInstalledByHandOutlastsTheBuildsStillRunning) {
    std::string many;
    for (int i = 0; i < 30000; ++i) many += "Zentrix" + std::to_string(i) + "\n";
    write(env.root() / "bundle" / "Packs" / "developer-tools.txt", many);
    const auto builtIn = Packs::builtIn(where);
    Packs::setEnabled(builtIn[0], true, where);  // starts one build
    Packs::Index::warm(std::nullopt, where);     // and a second
    const auto mine = std::make_shared<Packs::Index>(std::vector<std::string>{"Kubernetes"}, std::vector<std::string>{});
    Packs::Index::install(mine);
    Packs::Index::waitForBuilds();
    EXPECT_EQ(Packs::Index::installed(), mine);
    Packs::Index::install(nullptr);
}

class PacksCorrection : public ::testing::Test {
protected:
    void SetUp() override {
        test::useFixtureWords();
        index = std::make_shared<Packs::Index>(
            std::vector<std::string>{"Kubernetes", "GitHub", "Visual Studio Code", "PostgreSQL", "Aaa"},
            std::vector<std::string>{"lol", "kubernetiz"});
    }
    std::vector<Word> correct(std::vector<Word> words, std::vector<std::string> dictionary = {}) {
        return Packs::correct(words, dictionary, *index);
    }
    std::shared_ptr<Packs::Index> index;
};

TEST_F(PacksCorrection, IndexShape) {
    EXPECT_EQ(index->count, 5);
    EXPECT_EQ(index->maxWords, 3);
    EXPECT_TRUE(index->buckets.count("k10"));
    EXPECT_EQ(index->exact.at("aaa"), "Aaa");
    EXPECT_EQ(Packs::Index({"GitHub", "Github"}, {}).exact.at("github"), "GitHub");  // the first spelling wins
    for (const auto& [name, entries] : index->buckets)
        for (const auto& e : entries) EXPECT_NE(e.term, "Aaa");  // key "a" is too short for a bucket
    EXPECT_FALSE(index->candidates("kubernetes").empty());
    EXPECT_TRUE(index->candidates("").empty());
}

// The candidates of a key of seven characters: the buckets of its first character for the
// lengths 5 (7 / 1.5, rounded up) to 11 (7 / 0.6, truncated), shortest first.
TEST_F(PacksCorrection, CandidatesSpanTheLengthsTheSimilarityTestAccepts) {
    const Packs::Index lengths({"Kbdfgjlmnrtv", "Kbdfgjlmnrt", "Kbdfg", "Kbdf", "Bbdfg"}, {});
    std::vector<std::string> terms;
    for (const auto* e : lengths.candidates("kbdfgjl")) terms.push_back(e->term);
    EXPECT_EQ(terms, (std::vector<std::string>{"Kbdfg", "Kbdfgjlmnrt"}));
}

// Windows are at most four words: the longest term counts at most three, plus one.
TEST_F(PacksCorrection, TheLongestTermCountsAtMostThreeWords) {
    EXPECT_EQ(Packs::Index({"Keep Calm And Carry On"}, {}).maxWords, 3);
    EXPECT_EQ(Packs::Index({"Visual Studio Code", "Go"}, {}).maxWords, 3);
    EXPECT_EQ(Packs::Index({"GitHub Copilot"}, {}).maxWords, 2);
}

std::vector<std::string> correctedTexts(const Packs::Index& index, const std::vector<std::pair<const char*, float>>& in) {
    std::vector<Word> words;
    for (const auto& [text, confidence] : in) words.push_back({text, 0.1, confidence});
    std::vector<std::string> out;
    for (const auto& w : Packs::correct(words, {}, index)) out.push_back(w.text);
    return out;
}

// A term split into more words than the longest window: when its first words already match
// it by sound, the rest of it, dictated at low confidence too, goes into the same
// replacement instead of being left doubled.
TEST_F(PacksCorrection, ATermLongerThanTheWindowTakesAllOfItsWords) {
    const Packs::Index keepCalm({"Keep Calm And Carry On", "Kubernetes"}, {});
    using V = std::vector<std::string>;
    struct Case {
        std::vector<std::pair<const char*, float>> in;
        V out;
    };
    const Case cases[] = {
        {{{"keep", 0.5f}, {"calm", 0.5f}, {"and", 0.5f}, {"carry", 0.5f}, {"on", 0.5f}}, {"Keep Calm And Carry On"}},
        {{{"(keep", 0.5f}, {"calm", 0.5f}, {"and", 0.5f}, {"carry", 0.5f}, {"on),", 0.5f}}, {"(Keep Calm And Carry On),"}},
        // Misheard as well: the five words still sound most like the term.
        {{{"keep", 0.5f}, {"com", 0.5f}, {"and", 0.5f}, {"carry", 0.5f}, {"one", 0.5f}}, {"Keep Calm And Carry On"}},
        // A word after them that the term does not hold stays, and so does a confident one.
        {{{"keep", 0.5f}, {"calm", 0.5f}, {"and", 0.5f}, {"carry", 0.5f}, {"on", 0.5f}, {"now", 0.5f}},
         {"Keep Calm And Carry On", "now"}},
        {{{"keep", 0.5f}, {"calm", 0.5f}, {"and", 0.5f}, {"carry", 0.5f}, {"on", 0.5f}, {"kubernetis", 0.5f}},
         {"Keep Calm And Carry On", "Kubernetes"}},
        {{{"keep", 0.5f}, {"calm", 0.5f}, {"and", 0.5f}, {"carry", 0.5f}, {"one", 0.9f}},
         {"Keep Calm And Carry On", "one"}},
    };
    for (const auto& c : cases) EXPECT_EQ(correctedTexts(keepCalm, c.in), c.out) << c.in[0].first << " " << c.in.size();
    // A shorter term split into five pieces, the first four already sounding like it.
    EXPECT_EQ(correctedTexts(Packs::Index({"Visual Studio Code"}, {}),
                             {{"vis", 0.5f}, {"ual", 0.5f}, {"stu", 0.5f}, {"dio", 0.5f}, {"code", 0.5f}}),
              V{"Visual Studio Code"});
    // Windows are still at most four words: four pieces that sound like a whole shorter term
    // give that term, though five would sound like a longer one.
    EXPECT_EQ(correctedTexts(Packs::Index({"Visual Studio", "Visual Studio Code"}, {}),
                             {{"vis", 0.5f}, {"ual", 0.5f}, {"stu", 0.5f}, {"dio", 0.5f}, {"code", 0.5f}}),
              (V{"Visual Studio", "code"}));
}

// With debugging on, each replacement found by sound is logged with the words as dictated,
// the term, its rank and the lowest confidence of the words it replaced.
TEST_F(PacksCorrection, ASoundReplacementIsLoggedWithItsRankAndConfidence) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::TestEnvironment env;
            env.switchDebugLoggingOn();
            test::useFixtureWords();
            const Packs::Index keepCalm({"Keep Calm And Carry On"}, {});
            const auto out = correctedTexts(
                keepCalm, {{"keep", 0.5f}, {"calm", 0.6f}, {"and", 0.7f}, {"carry", 0.5f}, {"on", 0.25f}, {"kubernetes", 0.2f}});
            std::fflush(stderr);
            std::_Exit(out.size() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "pack: \"keep calm and carry on\" \xE2\x86\x92 Keep Calm And Carry On \\(rank 1\\.50, confidence 0\\.25\\)\n");
}

TEST_F(PacksCorrection, ReplacesBySoundAndByExactSpelling) {
    auto out = correct({{"post", 0.2, 0.5f}, {"gress,", 0.1, 0.6f}, {"now", 0.1, 0.9f}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (Word{"PostgreSQL,", 0.2, 1.0f}));

    struct Case {
        std::vector<Word> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {{{"(kubernetis)", 0, 0.5f}}, {"(Kubernetes)"}},
        {{{"kubernetes", 0, 0.3f}}, {"Kubernetes"}},
        {{{"Kubernetes", 0, 0.3f}}, {"Kubernetes"}},
        {{{"visual", 0, 0.5f}, {"studio", 0, 0.5f}, {"code", 0, 0.5f}}, {"Visual Studio Code"}},
        {{{"get", 0, 0.5f}, {"hub", 0, 0.5f}}, {"get", "hub"}},
        {{{"cube", 0, 0.3f}}, {"cube"}},
        {{{"kubernetis", 0, 0.85f}}, {"kubernetis"}},
        {{{"githubs", 0, 0.3f}}, {"githubs"}},
        // A known word is never corrected, even one that sounds like a term ("kubernetis" above does).
        {{{"kubernetiz", 0, 0.5f}}, {"kubernetiz"}},
        {{{"Kubernetiz", 0, 0.3f}}, {"Kubernetiz"}},
        {{{"lol", 0, 0.3f}}, {"lol"}},
        {{{"post,", 0, 0.5f}, {"gress", 0, 0.6f}}, {"post,", "gress"}},
        {{{"kuber.netis", 0, 0.5f}}, {"kuber.netis"}},
        {{{"aaa", 0, 0.3f}}, {"Aaa"}},
    };
    for (const auto& c : cases) {
        const auto got = correct(c.in);
        std::vector<std::string> texts;
        for (const auto& w : got) texts.push_back(w.text);
        EXPECT_EQ(texts, c.out) << c.in[0].text;
    }
}

// Words that are all English need a phonetic similarity of 0.85 and a letter similarity of
// 0.75 at least: "sea shell" has 0.75 of the letters of "Seeshel" and all of its sound, but
// only 0.625 of the letters of "Siishel".
TEST_F(PacksCorrection, EnglishWordsNeedTheLettersOfTheTermToo) {
    English::use(English::WordList::of({"sea", "shell"}));
    const std::vector<std::pair<const char*, float>> said{{"sea", 0.5f}, {"shell", 0.5f}};
    EXPECT_EQ(correctedTexts(Packs::Index({"Seeshel"}, {}), said), std::vector<std::string>{"Seeshel"});
    EXPECT_EQ(correctedTexts(Packs::Index({"Siishel"}, {}), said), (std::vector<std::string>{"sea", "shell"}));
}

// Two spellings of one term score alike for any mishearing: the one listed first is written.
TEST_F(PacksCorrection, OnEqualScoresTheEarlierTermWins) {
    const std::vector<std::pair<const char*, float>> said{{"kubernetis", 0.5f}};
    EXPECT_EQ(correctedTexts(Packs::Index({"Kubernetes", "Kuber-netes"}, {}), said),
              std::vector<std::string>{"Kubernetes"});
    EXPECT_EQ(correctedTexts(Packs::Index({"Kuber-netes", "Kubernetes"}, {}), said),
              std::vector<std::string>{"Kuber-netes"});
}

// A window of two letters is never corrected: a term of two letters is typed only as said;
// one of three letters and one of two words are written from their spelling.
TEST_F(PacksCorrection, TermsOfTwoLettersAndOfTwoWords) {
    const Packs::Index terms({"Qt", "Vue", "Open Shift"}, {});
    struct Case {
        std::vector<std::pair<const char*, float>> said;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {{{"qt", 0.3f}}, {"qt"}},
        {{{"vue", 0.3f}}, {"Vue"}},
        {{{"open", 0.3f}, {"shift", 0.3f}}, {"Open Shift"}},
        {{{"open", 0.3f}, {"shift", 0.95f}}, {"open", "shift"}},  // a confident word stays out of the window
        {{{"openshift", 0.3f}}, {"Open Shift"}},
    };
    for (const auto& c : cases) EXPECT_EQ(correctedTexts(terms, c.said), c.out) << c.said[0].first;
}

TEST_F(PacksCorrection, AShorterWindowLeavesOutAConfidentWord) {
    const auto out = correct({{"kubernetis", 0, 0.4f}, {"rocks", 0.3, 0.95f}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, "Kubernetes");
    EXPECT_EQ(out[1].text, "rocks");
}

TEST_F(PacksCorrection, UserDictionaryTermsStay) {
    const auto out = correct({{"kubernetis", 0, 0.4f}}, {"Kubernetis"});
    EXPECT_EQ(out[0].text, "kubernetis");
}

TEST_F(PacksCorrection, NoInstalledIndexPassesWordsUnchanged) {
    Packs::Index::waitForBuilds();
    Packs::Index::install(nullptr);
    const std::vector<Word> words{{"kubernetis", 0, 0.4f}};
    EXPECT_EQ(Packs::correct(words, {}), words);
    Packs::Index::install(index);
    EXPECT_EQ(Packs::correct(words, {})[0].text, "Kubernetes");
    Packs::Index::install(nullptr);
}

}  // namespace
}  // namespace wendlow
