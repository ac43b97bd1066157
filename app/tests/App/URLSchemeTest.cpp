#include "app/App/SingleInstance.hpp"
#include "app/App/URLCommand.hpp"
#include "app/App/URLSchemeRegistration.hpp"
#include "app/tests/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace wendlow;

namespace {

TEST(URLParts, SchemeAndHostOnly) {
    struct Case {
        std::string text, scheme;
        std::optional<std::string> host;
    };
    for (const auto& c : std::vector<Case>{{"wendlow://toggle", "wendlow", "toggle"},
                                           {"wendlow://settings/a/b?x=1#f", "wendlow", "settings"},
                                           {"wendlow://user@start:99/x", "wendlow", "start"},
                                           {"wendlow://[::1]:99/x", "wendlow", "[::1]"},
                                           {"wendlow://[fe80::2]/x", "wendlow", "[fe80::2]"},
                                           {"wendlow:", "wendlow", std::nullopt},
                                           {"wendlow:///path", "wendlow", std::nullopt},
                                           {"wendlow:toggle", "wendlow", std::nullopt},
                                           {"Wendlow://Stop", "Wendlow", "Stop"},
                                           {"no scheme", "", std::nullopt},
                                           {"://toggle", "", std::nullopt},
                                           {"x-wendlow.b+c://toggle", "x-wendlow.b+c", "toggle"},
                                           {"1x://a", "", std::nullopt}}) {
        const auto p = URLParts::parse(c.text);
        EXPECT_EQ(p.scheme, c.scheme) << c.text;
        EXPECT_EQ(p.host, c.host) << c.text;
    }
}

TEST(URLSchemeRegistration, DesktopEntryRegistersTheSchemeWithQuotedExec) {
    const auto entry = URLSchemeRegistration::desktopEntry("/opt/my apps/wendlow", "Wendlow");
    EXPECT_EQ(entry,
              "[Desktop Entry]\nType=Application\nName=Wendlow\nComment=Dictation\n"
              "Exec=\"/opt/my apps/wendlow\" %u\nTerminal=false\nCategories=Utility;\n"
              "MimeType=x-scheme-handler/wendlow;\n");
    // A line break in the name would start a key of its own.
    EXPECT_NE(URLSchemeRegistration::desktopEntry("/usr/bin/wendlow", "Wend\nlow").find("\nName=Wend low\n"),
              std::string::npos);
    EXPECT_EQ(URLSchemeRegistration::execQuoted("/a/$b\"c`d\\e%f"), "\"/a/\\\\$b\\\\\"c\\\\`d\\\\\\\\e%%f\"");
}

TEST(URLSchemeRegistration, DefaultHandlerAddedOrReplacedOtherLinesKept) {
    EXPECT_EQ(URLSchemeRegistration::withDefaultHandler(""),
              "[Default Applications]\nx-scheme-handler/wendlow=wendlow.desktop\n");
    EXPECT_EQ(URLSchemeRegistration::withDefaultHandler("[Default Applications]\ntext/plain=gedit.desktop\n"
                                                        "x-scheme-handler/wendlow=old.desktop\n[Added Associations]\n"
                                                        "image/png=eog.desktop\n"),
              "[Default Applications]\ntext/plain=gedit.desktop\nx-scheme-handler/wendlow=wendlow.desktop\n"
              "[Added Associations]\nimage/png=eog.desktop\n");
    EXPECT_EQ(URLSchemeRegistration::withDefaultHandler("[Added Associations]\na=b.desktop\n[Default Applications]\n"
                                                        "c=d.desktop\n"),
              "[Added Associations]\na=b.desktop\n[Default Applications]\nc=d.desktop\n"
              "x-scheme-handler/wendlow=wendlow.desktop\n");
    // A list without the section gets one after its own lines, whether or not it ends its last line.
    for (const char* list : {"[Added Associations]\na=b.desktop\n", "[Added Associations]\na=b.desktop"}) {
        EXPECT_EQ(URLSchemeRegistration::withDefaultHandler(list),
                  "[Added Associations]\na=b.desktop\n[Default Applications]\n"
                  "x-scheme-handler/wendlow=wendlow.desktop\n")
            << list;
    }
}

TEST(URLSchemeRegistration, InstallWritesBothFilesIdempotently) {
    test::TestEnvironment env;
    const auto data = env.root() / "data", config = env.root() / "config";
    ASSERT_TRUE(URLSchemeRegistration::install("/usr/bin/wendlow", "Wendlow", data, config));
    ASSERT_TRUE(URLSchemeRegistration::install("/usr/bin/wendlow", "Wendlow", data, config));
    std::ifstream list(config / "mimeapps.list");
    const std::string text(std::istreambuf_iterator<char>(list), {});
    EXPECT_EQ(text, "[Default Applications]\nx-scheme-handler/wendlow=wendlow.desktop\n");
    std::ifstream entry(data / "applications" / "wendlow.desktop");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(entry), {}),
              URLSchemeRegistration::desktopEntry("/usr/bin/wendlow", "Wendlow"));
}

TEST(URLSchemeRegistration, InstallUpdatesFilesAnEarlierStartOrTheUserWrote) {
    test::TestEnvironment env;
    const auto data = env.root() / "data", config = env.root() / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    std::ofstream(data / "applications" / "wendlow.desktop") << URLSchemeRegistration::desktopEntry("/old/wendlow", "Wendlow");
    std::ofstream(config / "mimeapps.list") << "[Added Associations]\nimage/png=eog.desktop\n";
    ASSERT_TRUE(URLSchemeRegistration::install("/usr/bin/wendlow", "Wendlow", data, config));
    const auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(data / "applications" / "wendlow.desktop"),
              URLSchemeRegistration::desktopEntry("/usr/bin/wendlow", "Wendlow"));
    EXPECT_EQ(read(config / "mimeapps.list"), "[Added Associations]\nimage/png=eog.desktop\n[Default Applications]\n"
                                              "x-scheme-handler/wendlow=wendlow.desktop\n");
}

TEST(URLSchemeRegistration, InstallSaysSoWhenAFileCannotBeWritten) {
    // A file where the applications folder should be: the entry cannot be written; the
    // default handler still is, and install reports the failure.
    test::TestEnvironment env;
    const auto data = env.root() / "data", config = env.root() / "config";
    std::filesystem::create_directories(data);
    std::ofstream(data / "applications") << "not a folder";
    EXPECT_FALSE(URLSchemeRegistration::install("/usr/bin/wendlow", "Wendlow", data, config));
    std::ifstream list(config / "mimeapps.list");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(list), {}),
              "[Default Applications]\nx-scheme-handler/wendlow=wendlow.desktop\n");
    std::ifstream kept(data / "applications");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a folder");
}

TEST(SingleInstance, ASocketFolderOthersCouldEnterIsMadePrivate) {
    test::TestEnvironment env;
    env.set("XDG_RUNTIME_DIR", env.root() / "run");
    const auto folder = env.root() / "run" / "wendlow";
    std::filesystem::create_directories(folder);
    for (const mode_t mode : {0701, 0710, 0755, 0777}) {
        ::chmod(folder.c_str(), mode);
        EXPECT_EQ(SingleInstance::defaultSocket(), folder / "instance") << std::oct << mode;
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << mode;
    }
}

TEST(SingleInstance, SecondStartHandsItsURLsToTheRunningOne) {
    test::TestEnvironment env;
    env.set("XDG_RUNTIME_DIR", env.root() / "run");
    std::filesystem::create_directories(env.root() / "run");
    ::chmod((env.root() / "run").c_str(), 0700);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const auto socket = SingleInstance::defaultSocket();
    EXPECT_EQ(socket, env.root() / "run" / "wendlow" / "instance");
    struct stat st {};
    ASSERT_EQ(::stat(socket.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_FALSE(SingleInstance::sendToRunning(socket, {"open wendlow://toggle"}, 200)) << "nobody listens yet";
    // A stale socket file from an instance that is gone is replaced.
    std::ofstream(socket) << "";
    SingleInstance running(socket);
    ASSERT_TRUE(running.listen());
    SingleInstance second(socket);
    EXPECT_FALSE(second.listen()) << "a live instance keeps its socket";
    std::vector<std::vector<std::string>> received;
    running.onMessages = [&](const std::vector<std::string>& lines) {
        received.push_back(lines);
        if (received.size() == 2) QCoreApplication::quit();
    };
    std::thread client([&] {
        SingleInstance::sendToRunning(socket, {"open wendlow://toggle"});
        SingleInstance::sendToRunning(socket, {"open wendlow://toggle\nopen wendlow://cancel", "reopen"});
    });
    QTimer::singleShot(5000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    client.join();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::vector<std::string>{"open wendlow://toggle"});
    EXPECT_EQ(received[1], (std::vector<std::string>{"open wendlow://toggle open wendlow://cancel", "reopen"}));
}

TEST(SingleInstance, AFreshSocketFolderIsPrivateWhateverTheUmask) {
    // Made by this start: only its user may enter it, with a strict umask as with a loose one.
    test::TestEnvironment env;
    env.set("XDG_RUNTIME_DIR", env.root() / "run");
    const auto folder = env.root() / "run" / "wendlow";
    for (const mode_t mask : {0000, 0022, 0077}) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder.parent_path());
        const mode_t old = ::umask(mask);
        const auto socket = SingleInstance::defaultSocket();
        ::umask(old);
        EXPECT_EQ(socket, folder / "instance") << std::oct << mask;
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "umask " << std::oct << mask;
    }
}

TEST(SingleInstance, WithoutAUsableRuntimeFolderTheSocketGoesToAPrivateTemporaryFolder) {
    test::TestEnvironment env;
    const auto tmp = env.root() / "tmp";
    std::filesystem::create_directories(tmp);
    env.set("TMPDIR", tmp);
    const std::string uid = std::to_string(::getuid());
    env.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::defaultSocket(), tmp / ("wendlow-" + uid) / "instance");
    env.set("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(SingleInstance::defaultSocket(), tmp / ("wendlow-" + uid) / "instance");

    // A file where the folder belongs, or a folder of another user: a private folder of its own
    // in the temporary folder, and what was there is left alone.
    const auto run = env.root() / "run";
    env.set("XDG_RUNTIME_DIR", run);
    std::filesystem::create_directories(run);
    std::ofstream(run / "wendlow") << "kept";
    const auto fallback = tmp / ("wendlow-" + uid + "-x");
    EXPECT_EQ(SingleInstance::defaultSocket(), fallback / "instance");
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_regular_file(run / "wendlow"));
    if (::getuid() == 0) {
        std::filesystem::remove(run / "wendlow");
        std::filesystem::create_directory(run / "wendlow");
        ASSERT_EQ(::chown((run / "wendlow").c_str(), 65534, 65534), 0);
        ::chmod((run / "wendlow").c_str(), 0755);
        EXPECT_EQ(SingleInstance::defaultSocket(), fallback / "instance");
        ASSERT_EQ(::stat((run / "wendlow").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u) << "another user's folder is not changed";
    }
}

// Connects to `socket` and writes `parts` one after another, a pause between them; waits for
// the far end to close (at most `wait`) before closing its own end.
void singleInstanceTestSend(const std::filesystem::path& socket, const std::vector<std::string>& parts,
                            std::chrono::milliseconds wait) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::size_t sent = 0;
            while (sent < parts[i].size()) {
                const ssize_t n = ::send(fd, parts[i].data() + sent, parts[i].size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
        ::shutdown(fd, SHUT_WR);
        pollfd p{fd, POLLIN, 0};
        char buf[64];
        while (::poll(&p, 1, static_cast<int>(wait.count())) > 0 && ::read(fd, buf, sizeof buf) > 0) {
        }
    }
    ::close(fd);
}

TEST(SingleInstance, KeepsItsFirstLinesAndDropsAnOverlongLine) {
    test::TestEnvironment env;
    env.set("XDG_RUNTIME_DIR", env.root() / "run");
    std::filesystem::create_directories(env.root() / "run");
    ::chmod((env.root() / "run").c_str(), 0700);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const auto socket = SingleInstance::defaultSocket();
    SingleInstance running(socket);
    ASSERT_TRUE(running.listen());
    std::vector<std::vector<std::string>> received;
    running.onMessages = [&](const std::vector<std::string>& lines) {
        received.push_back(lines);
        if (lines == std::vector<std::string>{"done"}) QCoreApplication::quit();
    };
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("line " + std::to_string(i));
    const std::string longest(64 * 1024, 'x');  // the longest line: 64 KiB
    std::thread client([&] {
        SingleInstance::sendToRunning(socket, {"", "reopen"});
        SingleInstance::sendToRunning(socket, many);
        // A line of the longest length arrives whole, even when it comes in two writes.
        singleInstanceTestSend(socket, {"first\n" + longest, "\nlast\n"}, std::chrono::milliseconds(1000));
        // One byte more and the connection is dropped; the line never arrives.
        singleInstanceTestSend(socket, {"first\n" + longest + "y", "\nlast\n"}, std::chrono::milliseconds(1000));
        SingleInstance::sendToRunning(socket, {"done"});
    });
    QTimer::singleShot(10000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    client.join();
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(received[0], (std::vector<std::string>{"", "reopen"}));
    EXPECT_EQ(received[1], std::vector<std::string>(many.begin(), many.begin() + 256));  // the first 256 lines
    EXPECT_EQ(received[2], (std::vector<std::string>{"first", longest, "last"}));
    EXPECT_EQ(received.back(), std::vector<std::string>{"done"});
    for (std::size_t i = 3; i + 1 < received.size(); ++i) EXPECT_EQ(received[i], std::vector<std::string>{"first"});
    EXPECT_LE(received.size(), 5u);
}

}  // namespace
