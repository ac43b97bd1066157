#include "DesktopSession.hpp"
#include "app/Insert/TextInserter.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Accessibility/AtspiAccessibility.hpp"
#include "platform/Keys/X11KeySender.hpp"
#include "platform/Pasteboard/X11Pasteboard.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace wendlow;
using desktoptest::TestField;

namespace {

class InsertDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktoptest::DesktopSession::shared()) GTEST_SKIP() << desktoptest::DesktopSession::skipReason();
        ax = std::make_shared<platform::AtspiAccessibility>();
        pasteboard = std::make_shared<platform::X11Pasteboard>();
        TextInserter::Backends b{ax, std::make_shared<platform::X11KeySender>(), pasteboard, clock, &main};
        inserter = std::make_unique<TextInserter>(b);
    }

    // The target once the bus reports the wanted field as focused (focus moves asynchronously).
    TextInserter::Target targetWithRole(const std::string& nativeRole) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string seen = "nothing";
        while (std::chrono::steady_clock::now() < deadline) {
            auto t = inserter->captureTarget();
            if (t && t->element && t->element->nativeRole() == nativeRole) return *t;
            if (t && t->element) seen = t->element->nativeRole().value_or("no role");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no focused " << nativeRole << " (last seen: " << seen << ")";
        return {};
    }

    void set(TestField& field, const std::string& text, int caret) {
        field.process().send("set plain " + text);
        field.process().send("caret plain " + std::to_string(caret));
        ASSERT_TRUE(field.process().waitFor("done caret").has_value());
    }

    test::TestEnvironment env;
    platform::ManualMainQueue main;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<platform::AtspiAccessibility> ax;
    std::shared_ptr<platform::X11Pasteboard> pasteboard;
    std::unique_ptr<TextInserter> inserter;
};

}  // namespace

TEST_F(InsertDesktop, ARealGtkFieldGetsTheTextThroughAccessibility) {
    TestField field;
    set(field, "Hello world", 5);
    auto t = targetWithRole("text");
    EXPECT_EQ(t.pid, field.pid());
    EXPECT_EQ(t.context.textBeforeCaret, std::string("Hello"));
    EXPECT_TRUE(t.windowFrame.has_value());
    EXPECT_TRUE(inserter->hasTextTarget(t));
    EXPECT_EQ(inserter->insert(", dear", t), TextInserter::Method::accessibility);
    EXPECT_TRUE(field.waitForText("plain", "Hello, dear world"));
    // At the start of the field the text before the caret is empty, not absent.
    set(field, "Start", 0);
    EXPECT_EQ(targetWithRole("text").context.textBeforeCaret, std::string(""));
}

TEST_F(InsertDesktop, ThePasteRouteTypesIntoTheFieldAndGivesTheClipboardBack) {
    TestField field;
    platform::Defaults::standard().set(Prefs::Key::insertion, "paste");
    set(field, "", 0);
    pasteboard->writeString("the user's copy");
    auto t = targetWithRole("text");
    EXPECT_EQ(inserter->insert("pasted words", t), TextInserter::Method::paste);
    EXPECT_TRUE(field.waitForText("plain", "pasted words"));
    clock->advance(platform::seconds(1));
    main.drain();
    EXPECT_EQ(pasteboard->string(), std::string("the user's copy"));
}

TEST_F(InsertDesktop, APasswordFieldIsRefusedAndKeepsItsText) {
    TestField field;
    field.focus("secret");
    auto t = targetWithRole("password text");
    for (const char* mode : {"auto", "paste"}) {
        platform::Defaults::standard().set(Prefs::Key::insertion, mode);
        try {
            inserter->insert("hunter2", t);
            ADD_FAILURE() << "inserted into a password field (" << mode << ")";
        } catch (const TextInserter::InsertError& e) {
            EXPECT_EQ(e.errorCase(), TextInserter::InsertErrorCase::secureField) << mode;
        }
    }
    field.process().send("set plain end");
    ASSERT_TRUE(field.process().waitFor("text plain end").has_value());
    for (const auto& line : field.process().lines()) EXPECT_EQ(line.rfind("text secret", 0), std::string::npos);
}

// A terminal stand-in that swallows Ctrl+V and pastes on Ctrl+Shift+V, found once by its
// accessible role (with a window class nobody knows) and once by its window class alone.
TEST_F(InsertDesktop, ATerminalGetsTheTextThroughItsOwnPasteShortcut) {
    struct Case {
        bool accessible;
        const char* windowClass;
    };
    for (const Case c : {Case{true, "Wendlow-test-field"}, Case{false, "Alacritty"}}) {
        SCOPED_TRACE(c.windowClass);
        TestField terminal(c.accessible, {"terminal", c.windowClass});
        std::optional<TextInserter::Target> t;
        if (c.accessible) {
            t = targetWithRole("terminal");
        } else {
            for (int i = 0; i < 250 && !(t && t->pid == terminal.pid()); ++i) {
                t = inserter->captureTarget();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_TRUE(t && t->pid == terminal.pid());
        EXPECT_EQ(t->bundleID, std::string(c.windowClass));
        EXPECT_TRUE(TextInserter::isTerminal(*t));
        EXPECT_TRUE(inserter->hasTextTarget(*t));
        EXPECT_EQ(inserter->insert("echo hi", *t), TextInserter::Method::paste);
        EXPECT_TRUE(terminal.waitForText("plain", "echo hi"));
        clock->advance(platform::seconds(1));
        main.drain();
    }
}

TEST_F(InsertDesktop, ATerminalWithNoPasteKeyGetsTheCopyOffer) {
    TestField terminal(false, {"terminal", "XTerm"});
    std::optional<TextInserter::Target> t;
    for (int i = 0; i < 250 && !(t && t->pid == terminal.pid()); ++i) {
        t = inserter->captureTarget();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(t && t->pid == terminal.pid());
    EXPECT_EQ(t->bundleID, std::string("XTerm"));
    EXPECT_FALSE(inserter->hasTextTarget(*t));
}
