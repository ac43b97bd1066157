#include "app/Insert/TextInserter.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Accessibility/MemoryAccessibility.hpp"
#include "platform/Accessibility/Utf16.hpp"
#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/MemoryKeys.hpp"

#include <gtest/gtest.h>


using namespace wendlow;
using platform::MemoryAccessibility;
using platform::MemoryElement;
using platform::PasteboardItem;
using Error = TextInserter::InsertErrorCase;

namespace {

constexpr std::int32_t editorPid = 100, otherPid = 200;

// Virtual time in which every sleep returns at once, having moved the time on by its length
// (so a test sees exactly which waits an operation made, on one thread).
class SkippingClock : public platform::Clock {
public:
    platform::TimePoint now() const override { return clock_.now(); }
    void sleepFor(platform::Duration d, std::stop_token stop = {}) override {
        if (stop.stop_requested()) throw platform::Cancelled();
        sleeps.push_back(d);
        clock_.advance(d);
    }
    platform::Timer schedule(platform::Duration delay, std::function<void()> fn) override {
        return clock_.schedule(delay, std::move(fn));
    }
    void advance(platform::Duration d) { clock_.advance(d); }
    std::vector<platform::Duration> sleeps;

private:
    platform::VirtualClock clock_;
};

class InserterTest : public ::testing::Test {
protected:
    InserterTest() {
        MemoryAccessibility::App editor;
        editor.info = {editorPid, "Editor", std::string("org.example.editor")};
        editor.focusedWindow = platform::ScreenRect{10, 20, 800, 600};
        ax->addApp(editor);
        MemoryAccessibility::App other;
        other.info = {otherPid, "Other", std::nullopt};
        ax->addApp(other);
        ax->setFrontmost(editorPid);
        field = MemoryElement::field(editorPid, "Hello world", 5);
        ax->setFocused(field);
        TextInserter::Backends b{ax, keys, pasteboard, clock, &main};
        inserter = std::make_unique<TextInserter>(b);
    }

    // Runs `fn` and returns the time its waits took.
    platform::Duration withTime(const std::function<void()>& fn) {
        const auto began = clock->now();
        fn();
        return clock->now() - began;
    }

    void preferPaste() { platform::Defaults::standard().set(Prefs::Key::insertion, "paste"); }

    // Lets the restore's second pass.
    void afterRestore() {
        clock->advance(platform::seconds(1.1));
        main.drain();
    }

    TextInserter::Target target() {
        auto t = inserter->captureTarget();
        EXPECT_TRUE(t.has_value());
        return *t;
    }

    Error insertError(const std::string& text, const TextInserter::Target& t) {
        try {
            inserter->insert(text, t);
        } catch (const TextInserter::InsertError& e) {
            return e.errorCase();
        }
        ADD_FAILURE() << "insert succeeded";
        return Error::noFocusedApp;
    }

    test::TestEnvironment env;
    std::shared_ptr<MemoryAccessibility> ax = std::make_shared<MemoryAccessibility>();
    std::shared_ptr<platform::MemoryKeySender> keys = std::make_shared<platform::MemoryKeySender>();
    std::shared_ptr<platform::MemoryPasteboard> pasteboard = std::make_shared<platform::MemoryPasteboard>();
    std::shared_ptr<SkippingClock> clock = std::make_shared<SkippingClock>();
    platform::ManualMainQueue main;
    std::shared_ptr<MemoryElement> field;
    std::unique_ptr<TextInserter> inserter;
};

// A scripted desktop that counts how it is asked: a walk of every application (the front
// application's name, the secure field anywhere) against the questions about one process.
class CountingAccessibility : public MemoryAccessibility {
public:
    void beginRound() override { events.push_back("round"); }
    std::optional<platform::RunningApplication> frontmostApplication() override {
        events.push_back("front app");
        return MemoryAccessibility::frontmostApplication();
    }
    std::optional<std::int32_t> frontmostPid() override {
        events.push_back("front pid");
        auto app = MemoryAccessibility::frontmostApplication();
        if (!app) return std::nullopt;
        return app->pid;
    }
    std::optional<std::int32_t> secureInputPid() override {
        events.push_back("secure anywhere");
        return MemoryAccessibility::secureInputPid();
    }
    bool holdsSecureInput(std::int32_t pid) override {
        events.push_back("secure in " + std::to_string(pid));
        const auto secure = MemoryAccessibility::secureInputPid();
        return secure && *secure == pid;
    }
    std::vector<std::string> events;
};

const PasteboardItem userCopy{{"text/plain;charset=utf-8", "user's words"}, {"image/png", "\x89PNG"}};

}  // namespace

TEST_F(InserterTest, CaptureTakesTheFrontAppItsFieldTheTextBeforeTheCaretAndTheWindow) {
    auto t = target();
    EXPECT_EQ(t.pid, editorPid);
    EXPECT_EQ(t.appName, "Editor");
    EXPECT_EQ(t.bundleID, std::string("org.example.editor"));
    EXPECT_EQ(t.element, field);
    EXPECT_EQ(t.context.textBeforeCaret, std::string("Hello"));
    EXPECT_EQ(t.windowFrame, (platform::ScreenRect{10, 20, 800, 600}));
    // An application without a name is "app"; without a front application there is no target.
    MemoryAccessibility::App nameless;
    nameless.info = {otherPid, "", std::nullopt};
    ax->addApp(nameless);
    ax->setFrontmost(otherPid);
    EXPECT_EQ(target().appName, "app");
    EXPECT_EQ(target().windowFrame, std::nullopt);
    ax->setFrontmost(std::nullopt);
    EXPECT_EQ(inserter->captureTarget(), std::nullopt);
}

TEST_F(InserterTest, TheTextBeforeTheCaretIsAtMost200UnitsEmptyAtTheStartAndAbsentWhenUnreadable) {
    struct Case {
        std::u16string text;
        std::optional<platform::TextRange> selection;
        std::optional<std::string> expected;
    };
    const std::u16string long500(500, u'x');
    const std::u16string emoji = u"ab\U0001F600cd";  // the emoji is two units
    const std::vector<Case> cases{
        {u"Hello world", platform::TextRange{0, 0}, std::string("")},   // field start: empty, not absent
        {u"", platform::TextRange{0, 0}, std::string("")},
        {u"Hello world", platform::TextRange{11, 0}, std::string("Hello world")},
        {u"Hello world", platform::TextRange{6, 5}, std::string("Hello ")},  // the selection is not included
        {long500, platform::TextRange{500, 0}, std::string(200, 'x')},
        {u"Hello", platform::TextRange{6, 0}, std::nullopt},   // caret past the end
        {u"Hello", platform::TextRange{-1, 0}, std::nullopt},
        {u"Hello", std::nullopt, std::nullopt},                // range unreadable
        {emoji, platform::TextRange{4, 0}, std::string("ab\xF0\x9F\x98\x80")},
    };
    for (const auto& c : cases) {
        field->text = c.text;
        field->selection = c.selection;
        EXPECT_EQ(target().context.textBeforeCaret, c.expected) << platform::toUtf8(c.text);
    }
    field->text.reset();  // value unreadable
    field->selection = platform::TextRange{0, 0};
    EXPECT_EQ(target().context.textBeforeCaret, std::nullopt);
    // A cut that would fall inside a surrogate pair starts after it.
    field->text = std::u16string(u"\U0001F600") + std::u16string(199, u'y');
    field->selection = platform::TextRange{201, 0};
    EXPECT_EQ(target().context.textBeforeCaret, std::string(199, 'y'));
}

TEST_F(InserterTest, WhichTargetsCanTakeText) {
    auto t = target();
    EXPECT_TRUE(inserter->hasTextTarget(t));
    for (const auto& role : TextInserter::nonTextRoles()) {
        field->roleName = role;
        EXPECT_FALSE(inserter->hasTextTarget(t)) << role;
    }
    EXPECT_EQ(TextInserter::nonTextRoles().size(), 22u);
    field->roleName = "AXTextArea";
    field->subroleName = "AXDesktop";
    EXPECT_FALSE(inserter->hasTextTarget(t));
    field->subroleName.reset();
    for (const char* role : {"AXGroup", "AXWebArea"}) {
        field->roleName = role;
        EXPECT_TRUE(inserter->hasTextTarget(t)) << role;
        field->hasCharacterCount = false;
        EXPECT_FALSE(inserter->hasTextTarget(t)) << role;
        field->hasCharacterCount = true;
        field->selection.reset();
        EXPECT_FALSE(inserter->hasTextTarget(t)) << role;
        field->selection = platform::TextRange{0, 0};
    }
    field->roleName.reset();  // no role at all: yes
    EXPECT_TRUE(inserter->hasTextTarget(t));
    // Without an element: the Finder needs a window (the bare desktop has none), others paste.
    TextInserter::Target none{editorPid, "Editor", std::string("org.example.editor"), nullptr, {}, std::nullopt};
    EXPECT_TRUE(inserter->hasTextTarget(none));
    none.bundleID = "com.apple.finder";
    EXPECT_FALSE(inserter->hasTextTarget(none));
    none.windowFrame = platform::ScreenRect{0, 0, 400, 300};
    EXPECT_TRUE(inserter->hasTextTarget(none));
}

TEST_F(InserterTest, AFieldThatTakesTheTextGetsItThroughAccessibility) {
    pasteboard->write({userCopy});
    auto t = target();
    EXPECT_EQ(inserter->insert(", dear", t), TextInserter::Method::accessibility);
    EXPECT_EQ(field->value(), std::string("Hello, dear world"));
    EXPECT_TRUE(keys->sent().empty());
    EXPECT_EQ(pasteboard->writeCount(), 1);  // only the user's own copy
}

TEST_F(InserterTest, AnAppThatIgnoresTheAccessibilityCallGetsTheTextByPasteAndTheClipboardBack) {
    pasteboard->write({userCopy});
    field->onSet = MemoryElement::OnSet::ignore;
    auto t = target();
    EXPECT_EQ(inserter->insert("dictated", t), TextInserter::Method::paste);
    ASSERT_EQ(keys->sent().size(), 1u);
    EXPECT_EQ(keys->sent()[0].keyCode, platform::keys::kV);
    EXPECT_EQ(keys->sent()[0].modifiers, platform::keys::flagControl);
    auto items = pasteboard->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at(platform::Pasteboard::plainText), "dictated");
    EXPECT_EQ(items[0].at(TextInserter::transient), "");
    // Not yet after 0.9 s; restored (marked transient) after 1 s.
    clock->advance(platform::seconds(0.9));
    main.drain();
    EXPECT_EQ(pasteboard->string(), std::string("dictated"));
    afterRestore();
    PasteboardItem expected = userCopy;
    expected[TextInserter::transient] = "";
    EXPECT_EQ(pasteboard->items(), std::vector<PasteboardItem>{expected});
}

TEST_F(InserterTest, AnEmptyTextThatChangesNothingCountsAsInsertedAndUnreadableValuesTrustTheCall) {
    field->onSet = MemoryElement::OnSet::ignore;
    auto t = target();
    EXPECT_EQ(inserter->insert("", t), TextInserter::Method::accessibility);
    field->onSet = MemoryElement::OnSet::apply;
    field->text.reset();
    EXPECT_EQ(inserter->insert("x", t), TextInserter::Method::accessibility);
    field->text = u"abc";
    field->settable = false;
    EXPECT_EQ(inserter->insert("x", t), TextInserter::Method::paste);
    field->settable = true;
    field->onSet = MemoryElement::OnSet::refuse;
    EXPECT_EQ(inserter->insert("x", t), TextInserter::Method::paste);
}

TEST_F(InserterTest, ThePastePreferenceNeverTriesAccessibility) {
    preferPaste();
    auto t = target();
    EXPECT_EQ(inserter->insert("typed", t), TextInserter::Method::paste);
    EXPECT_TRUE(field->setCalls.empty());
    EXPECT_EQ(keys->sent().size(), 1u);
}

TEST_F(InserterTest, WhatTheUserCopiesWithinASecondStaysAndAnEmptyClipboardStaysEmpty) {
    preferPaste();
    pasteboard->write({userCopy});
    auto t = target();
    inserter->insert("dictated", t);
    pasteboard->writeString("copied meanwhile");
    afterRestore();
    EXPECT_EQ(pasteboard->string(), std::string("copied meanwhile"));

    pasteboard->write({});
    inserter->insert("dictated", t);
    EXPECT_EQ(pasteboard->string(), std::string("dictated"));
    afterRestore();
    EXPECT_TRUE(pasteboard->items().empty());
}

TEST_F(InserterTest, APasswordFieldIsRefusedInEveryModeAndNothingIsTypedOrCopied) {
    pasteboard->write({userCopy});
    const auto secret = MemoryElement::passwordField(editorPid);
    ax->setFocused(secret);
    for (const char* mode : {"auto", "paste"}) {
        platform::Defaults::standard().set(Prefs::Key::insertion, mode);
        auto t = target();
        EXPECT_EQ(insertError("hunter2", t), Error::secureField) << mode;
        EXPECT_STREQ(TextInserter::InsertError(Error::secureField).what(), "Can't type into a password field");
    }
    // Secure input held by the target process refuses too, even without an element.
    ax->setFocused(nullptr);
    ax->setSecureInputPid(editorPid);
    for (const char* mode : {"auto", "paste"}) {
        platform::Defaults::standard().set(Prefs::Key::insertion, mode);
        EXPECT_EQ(insertError("hunter2", target()), Error::secureField) << mode;
    }
    EXPECT_TRUE(secret->setCalls.empty());
    EXPECT_TRUE(keys->sent().empty());
    EXPECT_EQ(pasteboard->items(), std::vector<PasteboardItem>{userCopy});
    // Held by another process: no reason to refuse.
    ax->setSecureInputPid(otherPid);
    EXPECT_EQ(inserter->insert("fine", target()), TextInserter::Method::paste);
}

TEST_F(InserterTest, ATargetThatQuitFailsAtOnceAndTheTextCanThenBeCopied) {
    pasteboard->write({userCopy});
    auto t = target();
    ax->quit(editorPid);
    field->settable = false;  // the element of a process that quit answers nothing
    field->text.reset();
    ax->setFrontmost(otherPid);
    EXPECT_EQ(insertError("lost words?", t), Error::appNotInFront);
    EXPECT_EQ(clock->now(), platform::TimePoint{});  // no waiting
    EXPECT_EQ(pasteboard->items(), std::vector<PasteboardItem>{userCopy});
    EXPECT_STREQ(TextInserter::InsertError(Error::appNotInFront).what(), "Couldn't get back to the app you were in");
    // The pipeline's fallback: the text goes to the clipboard as an ordinary copy, and stays.
    inserter->copy("lost words?");
    afterRestore();
    EXPECT_EQ(pasteboard->string(), std::string("lost words?"));
    EXPECT_EQ(pasteboard->items()[0].count(TextInserter::transient), 0u);
}

TEST_F(InserterTest, AnotherAppInFrontIsLeftAndTheTargetBroughtBack) {
    preferPaste();
    auto t = target();
    ax->setFrontmost(otherPid);
    const auto elapsed = withTime([&] { EXPECT_EQ(inserter->insert("back", t), TextInserter::Method::paste); });
    EXPECT_EQ(ax->activations(), std::vector<std::int32_t>{editorPid});
    EXPECT_EQ(elapsed, platform::milliseconds(20 + 40));
    EXPECT_EQ(keys->sent().size(), 1u);
}

TEST_F(InserterTest, ATargetThatNeverComesBackFailsAfterThirtyPolls) {
    MemoryAccessibility::App stubborn;
    stubborn.info = {editorPid, "Editor", std::nullopt};
    stubborn.refusesActivation = true;
    ax->addApp(stubborn);
    preferPaste();
    auto t = target();
    ax->setFrontmost(otherPid);
    pasteboard->write({userCopy});
    const auto elapsed = withTime([&] { EXPECT_EQ(insertError("x", t), Error::appNotInFront); });
    EXPECT_EQ(elapsed, platform::milliseconds(30 * 20));
    EXPECT_EQ(clock->sleeps, std::vector<platform::Duration>(30, platform::milliseconds(20)));
    EXPECT_EQ(pasteboard->items(), std::vector<PasteboardItem>{userCopy});
}

TEST_F(InserterTest, HeldModifiersDelayThePasteAtMostEightyWaits) {
    preferPaste();
    auto t = target();
    keys->setHeldModifiers(platform::keys::flagCommand | platform::keys::flagShift, 5);
    auto elapsed = withTime([&] { inserter->insert("a", t); });
    EXPECT_EQ(elapsed, platform::milliseconds(5 * 10));
    keys->setHeldModifiers(platform::keys::flagOption);  // never let go
    elapsed = withTime([&] { inserter->insert("b", t); });
    EXPECT_EQ(elapsed, platform::milliseconds(80 * 10));
    ASSERT_EQ(keys->sent().size(), 2u);
    EXPECT_EQ(keys->sent()[1].modifiers, platform::keys::flagControl);  // its own modifiers only
    // Caps Lock is not a held modifier.
    keys->setHeldModifiers(platform::keys::flagCapsLock);
    EXPECT_EQ(withTime([&] { inserter->insert("c", t); }), platform::Duration::zero());
}

TEST_F(InserterTest, APasteThatCannotBeSentLeavesTheTextOnTheClipboard) {
    preferPaste();
    pasteboard->write({userCopy});
    keys->failNextSend(platform::KeySenderFailure::noDisplay);
    EXPECT_EQ(insertError("keep me", target()), Error::noTextTarget);
    EXPECT_STREQ(TextInserter::InsertError(Error::noTextTarget).what(), "Nothing to type into here");
    afterRestore();  // no restore: the text stays
    EXPECT_EQ(pasteboard->string(), std::string("keep me"));
}

TEST_F(InserterTest, ACancelledWaitLeavesTheClipboardUntouched) {
    pasteboard->write({userCopy});
    auto t = target();
    ax->setFrontmost(otherPid);
    preferPaste();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(inserter->insert("x", t, stop.get_token()), platform::Cancelled);
    EXPECT_EQ(pasteboard->items(), std::vector<PasteboardItem>{userCopy});
    EXPECT_TRUE(keys->sent().empty());
}

// A terminal exposes no editable text and hands Ctrl+V to the program inside it: the paste
// goes with Ctrl+Shift+V, and a terminal with no paste key at all gets the copy offer.
TEST_F(InserterTest, TerminalsGetTheirOwnPasteKeyOrTheCopyOffer) {
    struct Case {
        const char* windowClass;  // nullptr: none
        const char* nativeRole;   // nullptr: no focused element
        std::optional<std::uint64_t> modifiers;  // nothing: no paste can arrive
    };
    using platform::keys::flagControl;
    using platform::keys::flagShift;
    const Case cases[] = {
        {"org.example.editor", "text", flagControl},
        {"org.example.editor", "terminal", flagControl | flagShift},  // a terminal widget in any app
        {"Gnome-terminal", "terminal", flagControl | flagShift},
        {"Alacritty", nullptr, flagControl | flagShift},  // no accessibility at all
        {"kitty", nullptr, flagControl | flagShift},
        {"konsole", "terminal", flagControl | flagShift},
        {nullptr, "terminal", flagControl | flagShift},
        {"XTerm", nullptr, std::nullopt},
        {"URxvt", nullptr, std::nullopt},
        {"UXTerm", "terminal", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.windowClass ? c.windowClass : "(no class)") + " / " +
                     (c.nativeRole ? c.nativeRole : "(no element)"));
        auto terminal = MemoryElement::field(editorPid, "$ ", 2);
        terminal->native = c.nativeRole ? std::optional<std::string>(c.nativeRole) : std::nullopt;
        terminal->roleName = "AXTextArea";
        terminal->onSet = MemoryElement::OnSet::ignore;  // as a terminal would: the echo comes later
        TextInserter::Target t{editorPid, "Terminal",
                               c.windowClass ? std::optional<std::string>(c.windowClass) : std::nullopt,
                               c.nativeRole ? terminal : nullptr, {}, std::nullopt};
        const auto before = keys->sent().size();
        EXPECT_EQ(TextInserter::pasteShortcut(t), c.modifiers);
        EXPECT_EQ(inserter->hasTextTarget(t), c.modifiers.has_value());
        if (c.modifiers) {
            EXPECT_EQ(inserter->insert("ls -la", t), TextInserter::Method::paste);
            ASSERT_EQ(keys->sent().size(), before + 1);
            EXPECT_EQ(keys->sent().back().keyCode, platform::keys::kV);
            EXPECT_EQ(keys->sent().back().modifiers, *c.modifiers);
            if (*c.modifiers != platform::keys::flagControl)
                EXPECT_TRUE(terminal->setCalls.empty()) << "a terminal is never typed into through accessibility";
        } else {
            // Even when asked, no key is sent that cannot paste, and nothing reports success.
            try {
                inserter->insert("ls -la", t);
                ADD_FAILURE() << "reported as inserted";
            } catch (const TextInserter::InsertError& e) {
                EXPECT_EQ(e.errorCase(), Error::noTextTarget);
            }
            EXPECT_EQ(keys->sent().size(), before);
            EXPECT_EQ(pasteboard->string(), std::string("ls -la"));  // ready for the user to paste
        }
        afterRestore();
    }
}

TEST(TextInserterNames, MethodsAndErrorsHaveTheirTexts) {
    EXPECT_STREQ(TextInserter::name(TextInserter::Method::accessibility), "accessibility");
    EXPECT_STREQ(TextInserter::name(TextInserter::Method::paste), "paste");
    EXPECT_STREQ(TextInserter::InsertError(Error::noFocusedApp).what(), "No app to type into");
}

// A take's questions begin with the capture; its insertion asks only the target's process and
// the front window's owner, in both routes, and never walks the desktop again.
TEST_F(InserterTest, TheInsertionOfAKnownTargetAsksOnlyItsOwnProcess) {
    auto counting = std::make_shared<CountingAccessibility>();
    MemoryAccessibility::App editor;
    editor.info = {editorPid, "Editor", std::string("org.example.editor")};
    counting->addApp(editor);
    MemoryAccessibility::App other;
    other.info = {otherPid, "Other", std::nullopt};
    counting->addApp(other);
    counting->setFrontmost(editorPid);
    counting->setFocused(field);
    TextInserter::Backends b{counting, keys, pasteboard, clock, &main};
    TextInserter ins(b);
    const auto t = ins.captureTarget();
    ASSERT_TRUE(t);
    ASSERT_FALSE(counting->events.empty());
    EXPECT_EQ(counting->events.front(), "round");
    struct Row {
        const char* route;
        bool paste;
        std::vector<std::string> asked;
    };
    const Row rows[] = {
        {"accessibility", false, {"secure in 100"}},
        {"paste with another application in front", true, {"secure in 100", "front pid", "front pid"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.route);
        counting->events.clear();
        if (row.paste) {
            preferPaste();
            counting->setFrontmost(otherPid);
        }
        EXPECT_EQ(ins.insert("words", *t), row.paste ? TextInserter::Method::paste : TextInserter::Method::accessibility);
        EXPECT_EQ(counting->events, row.asked);
    }
    // A password field of the target's own process is still refused.
    counting->setFocused(MemoryElement::passwordField(editorPid));
    counting->setSecureInputPid(editorPid);
    EXPECT_THROW(ins.insert("secret", *t), TextInserter::InsertError);
}
