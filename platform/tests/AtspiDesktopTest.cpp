#include "DesktopSession.hpp"

#include "platform/Accessibility/AtspiAccessibility.hpp"
#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/X11KeySender.hpp"
#include "platform/Pasteboard/X11Pasteboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <sys/wait.h>

using namespace platform;
using desktoptest::TestField;

namespace {

// The focused element once the bus reports the wanted native role (focus moves
// asynchronously in the field's process).
std::shared_ptr<AccessibleElement> focusedWithRole(Accessibility& ax, const std::string& nativeRole) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto e = ax.focusedElement(); e && e->nativeRole() == nativeRole) return e;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

}  // namespace

TEST(AtspiAccessibility, FindsTheFrontApplicationItsFocusedFieldAndWindow) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field;
    ASSERT_NE(field.windowId(), 0u);
    AtspiAccessibility ax;
    EXPECT_TRUE(ax.isTrusted());
    field.process().send("set plain hello world");
    ASSERT_TRUE(field.process().waitFor("done set").has_value());
    field.process().send("caret plain 5");
    ASSERT_TRUE(field.process().waitFor("done caret").has_value());

    auto app = ax.frontmostApplication();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->pid, field.pid());
    EXPECT_FALSE(app->name.empty());

    auto element = focusedWithRole(ax, "text");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->pid(), field.pid());
    EXPECT_EQ(element->role(), std::string("AXTextField"));
    EXPECT_EQ(element->subrole(), std::nullopt);
    EXPECT_FALSE(element->isSecure());
    EXPECT_EQ(element->value(), std::string("hello world"));
    EXPECT_EQ(element->selectedTextRange(), (TextRange{5, 0}));
    EXPECT_EQ(element->numberOfCharacters(), 11);
    EXPECT_TRUE(element->isSelectedTextSettable());

    auto frame = ax.windowFrame(field.pid());
    ASSERT_TRUE(frame.has_value());
    EXPECT_GT(frame->width, 50);
    EXPECT_GT(frame->height, 50);
    EXPECT_EQ(ax.secureInputPid(), std::nullopt);
}

TEST(AtspiAccessibility, InsertsAtTheCaretOfARealGtkField) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field;
    AtspiAccessibility ax;
    field.process().send("set plain Hello world");
    field.process().send("caret plain 5");
    ASSERT_TRUE(field.process().waitFor("done caret").has_value());
    auto element = focusedWithRole(ax, "text");
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->setSelectedText(", dear"));
    EXPECT_TRUE(field.waitForText("plain", "Hello, dear world"));
    EXPECT_EQ(element->value(), std::string("Hello, dear world"));
    // Text before the caret is counted in UTF-16 units, also past characters outside the BMP.
    field.process().send("set plain \xF0\x9F\x98\x80 ok");
    field.process().send("caret plain 1");
    ASSERT_TRUE(field.process().waitFor("done caret").has_value());
    EXPECT_EQ(element->selectedTextRange(), (TextRange{2, 0}));
}

TEST(AtspiAccessibility, APasswordFieldIsSecureInput) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field;
    field.focus("secret");
    AtspiAccessibility ax;
    auto element = focusedWithRole(ax, "password text");
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->isSecure());
    EXPECT_EQ(element->subrole(), std::string(axrole::secureTextField));
    EXPECT_EQ(ax.secureInputPid(), field.pid());
}

TEST(AtspiAccessibility, PromptingTurnsTheDesktopAccessibilitySwitchOn) {
    WENDLOW_REQUIRE_DESKTOP();
    AtspiAccessibility ax;
    EXPECT_TRUE(ax.isTrusted());
    // A fresh desktop (settings in memory) starts with the switch off.
    EXPECT_FALSE(ax.toolkitsEnabled());
    ax.promptTrust();
    EXPECT_TRUE(ax.toolkitsEnabled());
}

TEST(AtspiAccessibility, AProcessThatQuitIsNotRunningAndCannotBeActivated) {
    WENDLOW_REQUIRE_DESKTOP();
    AtspiAccessibility ax;
    int pid = 0;
    {
        TestField field;
        pid = field.pid();
        EXPECT_TRUE(ax.isRunning(pid));
        EXPECT_TRUE(ax.activate(pid));
    }
    EXPECT_FALSE(ax.isRunning(pid));
    EXPECT_FALSE(ax.activate(pid));
    EXPECT_EQ(ax.windowFrame(pid), std::nullopt);
}

TEST(X11Pasteboard, PasteThroughTheClipboardArrivesInARealField) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field(false);
    X11Pasteboard pasteboard;
    pasteboard.writeString("pasted words", {Pasteboard::transient});
    EXPECT_TRUE(pasteboard.ownsClipboard());
    X11KeySender keys;
    keys.sendKey(keys::kOption, true);  // a held Alt must not spoil the paste
    keys.sendShortcut(keys::kV, keys::flagControl);
    keys.sendKey(keys::kOption, false);
    EXPECT_TRUE(field.waitForText("plain", "pasted words"));
}

TEST(X11Pasteboard, SavesEveryTargetOfAnotherOwnerAndServesThemAgain) {
    WENDLOW_REQUIRE_DESKTOP();
    X11Pasteboard mine;
    std::string big(600 * 1024, 'x');  // more than one transfer: goes in increments
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    {
        X11Pasteboard user;  // another client, as the application the user copied from
        const auto before = mine.changeCount();
        user.write({{{"UTF8_STRING", "copied text"}, {"application/x-wendlow-test", big}}});
        EXPECT_GT(mine.changeCount(), before);
        EXPECT_FALSE(mine.ownsClipboard());

        const auto saved = mine.items();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].at("UTF8_STRING"), "copied text");
        EXPECT_EQ(saved[0].at("application/x-wendlow-test"), big);
        EXPECT_EQ(mine.string(), std::string("copied text"));

        const auto written = mine.writeString("dictated");
        EXPECT_EQ(mine.changeCount(), written);
        EXPECT_EQ(user.string(), std::string("dictated"));
        EXPECT_FALSE(user.ownsClipboard());

        // Restoring: we keep the selection and serve what was saved.
        mine.write(saved);
        const auto restored = user.items();
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_EQ(restored[0].at("UTF8_STRING"), "copied text");
        EXPECT_EQ(restored[0].at("application/x-wendlow-test"), big);

        // The user copies something else: our count moves on.
        const auto ours = mine.changeCount();
        user.writeString("newer");
        EXPECT_GT(mine.changeCount(), ours);
        EXPECT_EQ(mine.string(), std::string("newer"));
    }
    // The owner is gone: the clipboard is empty.
    EXPECT_TRUE(mine.items().empty());
    EXPECT_EQ(mine.string(), std::nullopt);
}

TEST(X11Pasteboard, WritingNoItemsLeavesTheClipboardEmpty) {
    WENDLOW_REQUIRE_DESKTOP();
    X11Pasteboard mine;
    X11Pasteboard other;
    mine.writeString("something");
    EXPECT_EQ(other.string(), std::string("something"));
    mine.write({});
    EXPECT_FALSE(mine.ownsClipboard());
    EXPECT_TRUE(other.items().empty());
}

TEST(X11Pasteboard, WithoutADisplayConstructionFailsClearly) {
    try {
        X11Pasteboard pasteboard("unix:4242");
        FAIL() << "expected PasteboardError";
    } catch (const PasteboardError& e) {
        EXPECT_NE(std::string(e.what()).find("no X display"), std::string::npos);
    }
}

// libatspi is not thread-safe: the inserter's worker thread and the main thread's trust
// polling share one lock, for the bus and for every element read.
TEST(AtspiAccessibility, CallsFromOtherThreadsWaitForTheBusLockAndStayConsistent) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field;
    field.process().send("set plain shared words");
    ASSERT_TRUE(field.process().waitFor("done set").has_value());
    AtspiAccessibility ax, second;  // two instances, as the inserter and the permission check have
    auto element = focusedWithRole(ax, "text");
    ASSERT_NE(element, nullptr);

    std::atomic<int> finished{0};
    {
        auto held = AtspiAccessibility::lockBus();
        std::thread a([&] {
            second.isTrusted();
            ++finished;
        });
        std::thread b([&] {
            element->value();
            ++finished;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(finished.load(), 0) << "a call went past the held lock";
        held.unlock();
        a.join();
        b.join();
    }
    EXPECT_EQ(finished.load(), 2);

    // Many threads reading at once all see the field as it is.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                if (t % 2 == 0) {
                    if (element->value() != std::string("shared words")) ++wrong;
                } else if (auto app = second.frontmostApplication(); !app || app->pid != field.pid()) {
                    ++wrong;
                }
            }
        });
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

namespace {

std::optional<ScreenRect> atspiFrameOnceShown(AtspiAccessibility& ax, int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto frame = ax.windowFrame(pid)) return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::optional<RunningApplication> atspiFrontOnceItIs(AtspiAccessibility& ax, int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::optional<RunningApplication> app;
    while (std::chrono::steady_clock::now() < deadline) {
        app = ax.frontmostApplication();
        if (app && app->pid == pid) return app;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return app;
}

}  // namespace

// A selection is read in UTF-16 units, replaced by the inserted text, and deleted by an empty one.
TEST(AtspiAccessibility, ReplacesASelectionOfARealFieldAndCountsInUtf16Units) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field;
    AtspiAccessibility ax;
    field.process().send("set plain Hello big world");
    field.process().send("select plain 6 10");
    ASSERT_TRUE(field.process().waitFor("done select").has_value());
    auto element = focusedWithRole(ax, "text");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->selectedTextRange(), (TextRange{6, 4}));
    EXPECT_TRUE(element->setSelectedText("small "));
    EXPECT_TRUE(field.waitForText("plain", "Hello small world"));

    field.process().send("select plain 12 6");  // selected backwards: the same range
    ASSERT_TRUE(field.process().waitFor("done select").has_value());
    EXPECT_EQ(element->selectedTextRange(), (TextRange{6, 6}));
    EXPECT_TRUE(element->setSelectedText(""));
    EXPECT_TRUE(field.waitForText("plain", "Hello world"));

    field.process().send("set plain \xF0\x9F\x98\x80 big \xF0\x9F\x98\x80");
    field.process().send("select plain 2 5");
    ASSERT_TRUE(field.process().waitFor("done select").has_value());
    EXPECT_EQ(element->selectedTextRange(), (TextRange{3, 3}));
    EXPECT_EQ(element->numberOfCharacters(), 9);
    EXPECT_EQ(element->value(), std::string("\xF0\x9F\x98\x80 big \xF0\x9F\x98\x80"));
    EXPECT_TRUE(element->setSelectedText("\xC3\xA9t\xC3\xA9"));
    EXPECT_TRUE(field.waitForText("plain", "\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_EQ(element->selectedTextRange(), (TextRange{6, 0})) << "the caret follows the inserted text";
}

// A terminal's text can be read but not set; its window class names the application.
TEST(AtspiAccessibility, ATerminalIsReadOnlyAndItsWindowClassIdentifiesIt) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field(true, {"terminal", "Wendlow-Test-Term"});
    AtspiAccessibility ax;
    auto element = focusedWithRole(ax, "terminal");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), std::string(axrole::textArea));
    EXPECT_EQ(element->subrole(), std::nullopt);
    EXPECT_FALSE(element->isSelectedTextSettable());
    auto app = atspiFrontOnceItIs(ax, field.pid());
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->pid, field.pid());
    EXPECT_EQ(app->bundleId, std::string("Wendlow-Test-Term"));
    EXPECT_EQ(app->name, "platform_test_field") << "the bus names the application; its class is its identifier";
}

// Activation brings the other application's window to the front; its frame is where it was put.
TEST(AtspiAccessibility, ActivatingAnotherApplicationMakesItTheFrontOne) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField first;
    TestField second;
    AtspiAccessibility ax;
    ASSERT_EQ(atspiFrontOnceItIs(ax, second.pid())->pid, second.pid());
    EXPECT_TRUE(ax.activate(first.pid()));
    const auto front = atspiFrontOnceItIs(ax, first.pid());
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, first.pid());
    EXPECT_TRUE(ax.activate(second.pid()));
    EXPECT_EQ(atspiFrontOnceItIs(ax, second.pid())->pid, second.pid());

    const auto frame = atspiFrameOnceShown(ax, first.pid());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->x, 100);
    EXPECT_EQ(frame->y, 80);
    EXPECT_GE(frame->width, 320);
    EXPECT_GE(frame->height, 60);
    EXPECT_EQ(ax.windowFrame(::getpid()), std::nullopt) << "this process shows no window";
    EXPECT_FALSE(ax.activate(::getpid()));
}

TEST(AtspiAccessibility, OnlyLiveProcessesAreRunning) {
    AtspiAccessibility ax;
    EXPECT_TRUE(ax.isRunning(::getpid()));
    EXPECT_TRUE(ax.isRunning(1)) << "another user's process runs too";
    EXPECT_FALSE(ax.isRunning(0));
    EXPECT_FALSE(ax.isRunning(-1));
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    // Until reaped, the child is a zombie: it has ended.
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        std::getline(stat, line);
        if (line.find(") Z") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(ax.isRunning(child));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(ax.isRunning(child));
}

TEST(X11Pasteboard, WrittenTextIsOfferedUnderEveryTextTypeAndOnlyTheFirstItemIsKept) {
    WENDLOW_REQUIRE_DESKTOP();
    X11Pasteboard mine;
    X11Pasteboard other;
    const auto before = other.changeCount();
    const auto count = mine.write({{{Pasteboard::plainText, "caf\xC3\xA9"}, {Pasteboard::transient, ""}},
                                   {{Pasteboard::plainText, "second item"}}});
    EXPECT_EQ(mine.changeCount(), count);
    EXPECT_TRUE(mine.ownsClipboard());
    EXPECT_GT(other.changeCount(), before);
    const auto seen = other.items();
    ASSERT_EQ(seen.size(), 1u);
    const PasteboardItem expected{{Pasteboard::plainText, "caf\xC3\xA9"}, {Pasteboard::transient, ""},
                                  {"UTF8_STRING", "caf\xC3\xA9"},        {"text/plain", "caf\xC3\xA9"},
                                  {"STRING", "caf\xC3\xA9"},             {"TEXT", "caf\xC3\xA9"}};
    EXPECT_EQ(seen[0], expected);
    EXPECT_EQ(mine.items(), std::vector<PasteboardItem>{expected}) << "the owner reads what it serves";
    // Each write moves the count on, also for the same content.
    const auto again = mine.writeString("caf\xC3\xA9");
    EXPECT_GT(again, count);
    EXPECT_EQ(mine.changeCount(), again);
    EXPECT_EQ(mine.changeCount(), again) << "reading does not move it";
    const auto cleared = mine.write({});
    EXPECT_GT(cleared, again);
    EXPECT_FALSE(mine.ownsClipboard());
    EXPECT_TRUE(mine.items().empty());
    EXPECT_EQ(mine.changeCount(), cleared);
}

TEST(X11Pasteboard, WithoutADisplaySetTheErrorSaysSo) {
    try {
        X11Pasteboard pasteboard("unix:4242");
        FAIL() << "expected PasteboardError";
    } catch (const PasteboardError& e) {
        EXPECT_STREQ(e.what(), "Can't reach the clipboard: no X display (unix:4242).");
        EXPECT_EQ(e.errorCase(), PasteboardFailure::noDisplay);
    }
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    try {
        X11Pasteboard pasteboard;
        ADD_FAILURE() << "expected PasteboardError";
    } catch (const PasteboardError& e) {
        EXPECT_STREQ(e.what(), "Can't reach the clipboard: no X display (DISPLAY is not set).");
    }
    ::setenv("DISPLAY", ":4243", 1);
    try {
        X11Pasteboard pasteboard;
        ADD_FAILURE() << "expected PasteboardError";
    } catch (const PasteboardError& e) {
        EXPECT_STREQ(e.what(), "Can't reach the clipboard: no X display (:4243).");
    }
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
    else ::unsetenv("DISPLAY");
}

namespace {

// Plays the part of a window manager on the test's own X server: names an active window on
// the root and receives the activation requests sent to it.
class AtspiPretendWindowManager {
public:
    AtspiPretendWindowManager() : display_(XOpenDisplay(nullptr)) {
        root_ = DefaultRootWindow(display_);
        check_ = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
        XChangeProperty(display_, root_, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        XSelectInput(display_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~AtspiPretendWindowManager() {
        XDeleteProperty(display_, root_, atom("_NET_SUPPORTING_WM_CHECK"));
        XDeleteProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"));
        XDestroyWindow(display_, check_);
        XCloseDisplay(display_);
    }
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }
    void setActive(Window w) {
        XChangeProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&w), 1);
        XSync(display_, False);
    }
    // The next _NET_ACTIVE_WINDOW request: its window and source indication.
    std::optional<std::pair<Window, long>> nextActivationRequest() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == ClientMessage && e.xclient.message_type == atom("_NET_ACTIVE_WINDOW"))
                    return std::make_pair(e.xclient.window, e.xclient.data.l[0]);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    Display* display_;
    Window root_ = 0, check_ = 0;
};

}  // namespace

// With a window manager, the front application is the owner of the window it calls active, and
// activation is a request to it.
TEST(AtspiAccessibility, UnderAWindowManagerItsActiveWindowAndActivationRequestsCount) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField first;
    TestField second;
    AtspiAccessibility ax;
    ASSERT_EQ(atspiFrontOnceItIs(ax, second.pid())->pid, second.pid());
    AtspiPretendWindowManager wm;
    wm.setActive(first.windowId());
    const auto front = ax.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, first.pid()) << "the active window wins over the input focus";

    EXPECT_TRUE(ax.activate(second.pid()));
    const auto request = wm.nextActivationRequest();
    ASSERT_TRUE(request.has_value()) << "no request reached the window manager";
    EXPECT_EQ(request->first, second.windowId());
    EXPECT_EQ(request->second, 2) << "sent as a pager, which needs no timestamp";
}

// Without an X display the bus alone tells the front application; nothing can be activated.
TEST(AtspiAccessibility, WithoutADisplayTheBusNamesTheFrontApplication) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field;
    AtspiAccessibility ax;
    ASSERT_EQ(atspiFrontOnceItIs(ax, field.pid())->pid, field.pid());
    AtspiAccessibility busOnly("unix:4242");
    const auto front = busOnly.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, field.pid());
    EXPECT_FALSE(front->name.empty());
    EXPECT_EQ(front->bundleId, std::nullopt);
    EXPECT_FALSE(busOnly.activate(field.pid()));
    auto element = focusedWithRole(busOnly, "text");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->pid(), field.pid());
}

// A window manager that reparents clients into a frame inside a frame still leaves the
// application's window found for activation.
TEST(AtspiAccessibility, AWindowInsideNestedFramesIsStillActivated) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field;
    AtspiAccessibility ax;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    const Window outer = XCreateSimpleWindow(d, root, 50, 50, 500, 300, 0, 0, 0);
    const Window inner = XCreateSimpleWindow(d, outer, 0, 20, 500, 280, 0, 0, 0);
    XMapWindow(d, outer);
    XMapWindow(d, inner);
    XReparentWindow(d, static_cast<Window>(field.windowId()), inner, 0, 0);
    XMapWindow(d, static_cast<Window>(field.windowId()));
    XSync(d, False);
    bool activated = false;
    for (int i = 0; i < 100 && !activated; ++i) {
        activated = ax.activate(field.pid());
        if (!activated) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(activated) << "the client two frames down was not found";
    XDestroyWindow(d, outer);
    XCloseDisplay(d);
}

// Toolkits that give the input focus to a window inside their top-level window: the process and
// the window class are both read from the top-level window above it.
TEST(AtspiAccessibility, TheFocusInsideATopLevelWindowNamesItsProcessAndClass) {
    WENDLOW_REQUIRE_DESKTOP();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    const Window top = XCreateSimpleWindow(d, root, 40, 40, 200, 100, 0, 0, 0);
    const Window inside = XCreateSimpleWindow(d, top, 10, 10, 50, 30, 0, 0, 0);
    char resName[] = "wendlow-inner-test";
    char resClass[] = "Wendlow-Inner-Test";
    XClassHint hint{resName, resClass};
    XSetClassHint(d, top, &hint);
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(d, top, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, top);
    XMapWindow(d, inside);
    XSync(d, False);
    XWindowAttributes attributes{};
    for (int i = 0; i < 100; ++i) {
        if (XGetWindowAttributes(d, inside, &attributes) && attributes.map_state == IsViewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(attributes.map_state, IsViewable);
    XSetInputFocus(d, inside, RevertToPointerRoot, CurrentTime);
    XSync(d, False);

    AtspiAccessibility ax;
    const auto front = ax.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, ::getpid());
    EXPECT_EQ(front->bundleId, std::string("Wendlow-Inner-Test")) << "the class of the window above the focus";
    EXPECT_FALSE(front->name.empty());

    XDestroyWindow(d, top);
    XSync(d, False);
    XCloseDisplay(d);
}

// A probe run in a process of its own (see below): whether the bus answers there.
TEST(AtspiAccessibility, DISABLED_ProbeTrustInThisProcess) {
    std::printf("trusted=%d\n", AtspiAccessibility().isTrusted() ? 1 : 0);
}

// Where no accessibility bus can be reached, this process is not trusted.
TEST(AtspiAccessibility, WithoutAnAccessibilityBusNothingIsTrusted) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "env -u DISPLAY -u AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus '" +
                                self +
                                "' --gtest_also_run_disabled_tests "
                                "--gtest_filter=AtspiAccessibility.DISABLED_ProbeTrustInThisProcess 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    EXPECT_NE(output.find("trusted=0"), std::string::npos) << output;
}

// The focused window's process and class as far as the window tells them: a window without a
// class names its process alone, and one that names no process names no application (nothing
// else on this desktop is active).
TEST(AtspiAccessibility, AFocusedWindowNamesOnlyWhatItsPropertiesTell) {
    WENDLOW_REQUIRE_DESKTOP();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    struct Row {
        const char* tag;
        int pidValues;  // of the window's _NET_WM_PID (-1: none)
        std::optional<RunningApplication> front;
    };
    const Row rows[] = {
        {"process only", 1, RunningApplication{::getpid(), {}, std::nullopt}},
        {"nothing", -1, std::nullopt},
        {"an empty process property", 0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        const Window top = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, 200, 100, 0, 0, 0);
        if (row.pidValues >= 0) {
            const unsigned long pid = static_cast<unsigned long>(::getpid());
            XChangeProperty(d, top, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), row.pidValues);
        }
        XMapWindow(d, top);
        XSync(d, False);
        XWindowAttributes attributes{};
        for (int i = 0; i < 100; ++i) {
            if (XGetWindowAttributes(d, top, &attributes) && attributes.map_state == IsViewable) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(attributes.map_state, IsViewable);
        XSetInputFocus(d, top, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
        AtspiAccessibility ax;
        EXPECT_EQ(ax.frontmostApplication(), row.front);
        XDestroyWindow(d, top);
        XSync(d, False);
    }
    XCloseDisplay(d);
}
