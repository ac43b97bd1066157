// Identifiers, folders, the environment, atomic writes and the absent language model.
#include "platform/AtomicFile.hpp"
#include "platform/Environment.hpp"
#include "platform/LanguageModel.hpp"
#include "platform/Paths.hpp"
#include "platform/Uuid.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_set>

using namespace platform;
namespace fs = std::filesystem;

namespace runtime_basics_test {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets (or unsets) a variable for one scope and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

fs::path scratchFolder(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("runtime-basics-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace runtime_basics_test

using namespace runtime_basics_test;

TEST(Uuid, ParsesTheCanonicalFormInEitherCaseAndWritesUpperCase) {
    const auto u = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), u);
    EXPECT_EQ(u->bytes()[0], 0xE6);
    EXPECT_EQ(u->bytes()[15], 0x5F);
    const auto all = Uuid::parse("01234567-89ab-cdef-ABCD-EF0123456789");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->string(), "01234567-89AB-CDEF-ABCD-EF0123456789");
    EXPECT_FALSE(u->isNil());
    EXPECT_TRUE(Uuid().isNil());
    EXPECT_EQ(Uuid().string(), "00000000-0000-0000-0000-000000000000");
    std::array<std::uint8_t, 16> last{};
    last[15] = 1;
    EXPECT_FALSE(Uuid(last).isNil());
    EXPECT_LT(Uuid(), Uuid(last));
}

TEST(Uuid, RefusesAnythingButTheCanonicalForm) {
    for (const char* text : {"", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
                             "E621E1F8C36C-495A-93FC-0C247A3E6E5F-", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
                             "E621E1F8-C36C4-95A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A9-3FC-0C247A3E6E5F",
                             "E621E1F8-C36C-495A-93FC0-C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "g621e1f8-c36c-495a-93fc-0c247a3e6e5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5/",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5:", "E621E1F8-C36C-495A-93FC-0C247A3E6E5@",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5`", "E621E1F8 C36C 495A 93FC 0C247A3E6E5F"}) {
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
    }
}

TEST(Uuid, RandomIdentifiersAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    std::unordered_set<Uuid> hashed;
    for (int i = 0; i < 200; ++i) {
        const auto u = Uuid::random();
        const auto s = u.string();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s[14], '4') << s;
        EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos) << s;
        EXPECT_EQ(Uuid::parse(s), u);
        seen.insert(s);
        hashed.insert(u);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(hashed.size(), 200u);
    // Both halves of the identifier are random.
    std::set<std::string> heads, tails;
    for (int i = 0; i < 20; ++i) {
        const auto s = Uuid::random().string();
        heads.insert(s.substr(0, 8));
        tails.insert(s.substr(24));
    }
    EXPECT_GT(heads.size(), 1u);
    EXPECT_GT(tails.size(), 1u);
    // Every other digit takes every value: no bit of the identifier is stuck.
    std::vector<std::set<char>> digits(36);
    for (int i = 0; i < 1000; ++i) {
        const auto s = Uuid::random().string();
        for (std::size_t k = 0; k < s.size(); ++k) digits[k].insert(s[k]);
    }
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k == 8 || k == 13 || k == 18 || k == 23) EXPECT_EQ(digits[k], std::set<char>{'-'});
        else if (k == 14) EXPECT_EQ(digits[k], std::set<char>{'4'});
        else if (k == 19) EXPECT_EQ(digits[k], (std::set<char>{'8', '9', 'A', 'B'}));
        else EXPECT_EQ(digits[k].size(), 16u) << "digit " << k;
    }
}

TEST(Paths, FoldersComeFromTheEnvironmentOrTheHomeFolder) {
    ScopedVariable home("HOME", "/home/tester");
    struct Case {
        const char* variable;
        fs::path (*folder)();
        const char* fallback;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", configHome, "/home/tester/.config"},
        {"XDG_DATA_HOME", dataHome, "/home/tester/.local/share"},
        {"XDG_STATE_HOME", stateHome, "/home/tester/.local/state"},
        {"XDG_CACHE_HOME", cacheHome, "/home/tester/.cache"},
        {"TMPDIR", temporaryDirectory, "/tmp"},
    };
    for (const auto& c : cases) {
        {
            ScopedVariable v(c.variable, "/elsewhere/x");
            EXPECT_EQ(c.folder(), fs::path("/elsewhere/x")) << c.variable;
        }
        for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/x"}) {
            ScopedVariable v(c.variable, ignored);
            EXPECT_EQ(c.folder(), fs::path(c.fallback)) << c.variable << " = " << (ignored ? ignored : "(unset)");
        }
    }
    EXPECT_EQ(homeDirectory(), fs::path("/home/tester"));
}

TEST(Paths, WithoutHomeTheAccountsFolderIsUsed) {
    const char* pwHome = nullptr;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) pwHome = pw->pw_dir;
    const std::string expected = pwHome ? pwHome : "/";
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedVariable home("HOME", value);
        EXPECT_EQ(homeDirectory(), fs::path(expected));
    }
}

TEST(Environment, MapAndProcessEnvironmentsTellUnsetFromEmpty) {
    MapEnvironment env({{"A", "1"}, {"EMPTY", ""}});
    EXPECT_EQ(env.value("A"), "1");
    EXPECT_EQ(env.value("EMPTY"), "");
    EXPECT_EQ(env.value("B"), std::nullopt);
    env.set("B", "2");
    env.set("A", "3");
    env.unset("EMPTY");
    EXPECT_EQ(env.value("A"), "3");
    EXPECT_EQ(env.value("B"), "2");
    EXPECT_EQ(env.value("EMPTY"), std::nullopt);

    const Environment& process = Environment::process();
    EXPECT_EQ(&process, &Environment::process());
    {
        ScopedVariable v("WENDLOW_RUNTIME_TEST_VAR", "on");
        EXPECT_EQ(process.value("WENDLOW_RUNTIME_TEST_VAR"), "on");
    }
    EXPECT_EQ(process.value("WENDLOW_RUNTIME_TEST_VAR"), std::nullopt) << "read at every call";
    ScopedVariable empty("WENDLOW_RUNTIME_TEST_VAR", "");
    EXPECT_EQ(process.value("WENDLOW_RUNTIME_TEST_VAR"), "");
}

TEST(AtomicFile, WritesTheWholeContentWithItsModeAndCreatesFolders) {
    const auto dir = scratchFolder("write");
    const auto file = dir / "a" / "b" / "out.json";
    std::string big(300000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(writeFileAtomically(file, big, 0600));
    EXPECT_EQ(readAll(file), big);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeFileAtomically(file, "short"));
    EXPECT_EQ(readAll(file), "short") << "the old content is replaced, not overwritten in place";
    ASSERT_TRUE(writeFileAtomically(dir / "empty", ""));
    EXPECT_TRUE(fs::exists(dir / "empty"));
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
    ASSERT_TRUE(writeFileAtomically(dir / "plain", "p"));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(dir / "plain").permissions() & fs::perms::all, fs::perms(0644 & ~mask & 0777))
        << "readable by everyone unless a mode is given";
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir / "a" / "b")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left beside it";
    fs::remove_all(dir);
}

TEST(AtomicFile, AFailedWriteReportsFalseAndLeavesTheTargetAlone) {
    const auto dir = scratchFolder("fail");
    // The target is a folder with content: the rename cannot replace it.
    fs::create_directories(dir / "target" / "inside");
    EXPECT_FALSE(writeFileAtomically(dir / "target", "data"));
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
    // The parent is a file: nothing can be created below it.
    { std::ofstream(dir / "file") << "keep"; }
    EXPECT_FALSE(writeFileAtomically(dir / "file" / "child", "data"));
    EXPECT_EQ(readAll(dir / "file"), "keep");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2) << "the temporary file of the failed write is removed";
    fs::remove_all(dir);
}

TEST(LanguageModel, TheSystemModelIsAbsentOnThisPlatform) {
    auto model = LanguageModel::systemDefault();
    ASSERT_TRUE(model);
    EXPECT_EQ(model, LanguageModel::systemDefault());
    const auto a = model->availability();
    EXPECT_FALSE(a.available);
    EXPECT_FALSE(model->isAvailable());
    EXPECT_EQ(a.reason, LanguageModel::Unavailable::deviceNotEligible);
    EXPECT_EQ(a.description, "The system language model is not available on this platform.");
    auto session = model->makeSession("Fix the grammar.");
    ASSERT_TRUE(session);
    session->prewarm();
    try {
        session->respond("hello", GenerationOptions{}, {});
        ADD_FAILURE() << "a session of the absent model answered";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The system language model is not available on this platform.");
    }
    EXPECT_TRUE(LanguageModel::Availability::ready().available);
    const GenerationOptions options;
    EXPECT_TRUE(options.greedy) << "responses are greedy unless asked otherwise";
    EXPECT_FALSE(options.temperature);
    EXPECT_FALSE(options.maximumResponseTokens);
}

// A write the file system cuts short (here: the process's file size limit) fails as a whole.
TEST(AtomicFile, AWriteCutShortKeepsTheOldContent) {
    const auto dir = scratchFolder("short");
    const auto file = dir / "settings.json";
    ASSERT_TRUE(writeFileAtomically(file, "old content"));
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = writeFileAtomically(file, std::string(20000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(file), "old content");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    fs::remove_all(dir);
}
