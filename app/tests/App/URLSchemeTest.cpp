#include "app/App/SingleInstance.hpp"
#include "app/App/URLCommand.hpp"
#include "app/App/URLSchemeRegistration.hpp"
#include "app/tests/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <fstream>
#include <sys/stat.h>
#include <thread>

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
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/wendlow;\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/my apps/wendlow\" %u\n"), std::string::npos) << entry;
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
}

TEST(URLSchemeRegistration, InstallWritesBothFilesIdempotently) {
    test::TestEnvironment env;
    const auto data = env.root() / "data", config = env.root() / "config";
    ASSERT_TRUE(URLSchemeRegistration::install("/usr/bin/wendlow", "Wendlow", data, config));
    ASSERT_TRUE(URLSchemeRegistration::install("/usr/bin/wendlow", "Wendlow", data, config));
    std::ifstream list(config / "mimeapps.list");
    const std::string text(std::istreambuf_iterator<char>(list), {});
    EXPECT_EQ(text, "[Default Applications]\nx-scheme-handler/wendlow=wendlow.desktop\n");
    EXPECT_TRUE(std::filesystem::exists(data / "applications" / "wendlow.desktop"));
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

}  // namespace
