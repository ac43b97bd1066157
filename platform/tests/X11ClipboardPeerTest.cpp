// The clipboard against a bare X11 client that speaks the selection protocol itself, as other
// applications do: it asks for the targets and the time of the selection, asks in the old way
// without a property, and owns the clipboard with data of other formats.
#include "DesktopSession.hpp"

#include "platform/Pasteboard/X11Pasteboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace x11_clipboard_peer_test {

struct PeerAnswer {
    Atom property = None;  // None: the owner refused
    Atom type = None;
    int format = 0;
    std::string bytes;
    std::vector<long> longs;
};

class BarePeer {
public:
    BarePeer() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        XSync(display_, False);
    }
    ~BarePeer() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    explicit operator bool() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    Window window() const { return window_; }
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }
    std::string name(Atom a) {
        char* n = XGetAtomName(display_, a);
        std::string out = n ? n : "";
        if (n) XFree(n);
        return out;
    }

    // Asks the clipboard's owner for `target` into `property` (None: the old way).
    std::optional<PeerAnswer> ask(Atom target, Atom property) {
        XConvertSelection(display_, atom("CLIPBOARD"), target, property, window_, CurrentTime);
        XFlush(display_);
        std::optional<PeerAnswer> answer;
        next([&](XEvent& e) {
            if (e.type != SelectionNotify || e.xselection.requestor != window_) return false;
            answer.emplace();
            answer->property = e.xselection.property;
            if (answer->property != None) take(answer->property, answer->type, answer->format, answer->bytes, answer->longs);
            return true;
        });
        return answer;
    }

    // Asks for `target` and takes the answer as ICCCM's incremental transfer: the INCR property
    // (its 32-bit values), then every chunk until the empty one.
    struct Increments {
        Atom type = None;
        int format = 0;
        std::vector<long> values;
        std::string bytes;
        bool ended = false;
    };
    Increments askIncrementally(Atom target, Atom property) {
        Increments out;
        if (!startIncrements(target, property, out)) return out;
        while (takeChunk(property, out) > 0) {
        }
        return out;
    }

    // The steps of the same: the request and the INCR property (deleting it asks for the first
    // chunk); then one chunk, its size (0: the transfer ended; -1: no chunk came).
    bool startIncrements(Atom target, Atom property, Increments& out) {
        XConvertSelection(display_, atom("CLIPBOARD"), target, property, window_, CurrentTime);
        XFlush(display_);
        if (!next([&](XEvent& e) { return e.type == SelectionNotify && e.xselection.property == property; }))
            return false;
        std::string ignored;
        take(property, out.type, out.format, ignored, out.values);
        return true;
    }
    long takeChunk(Atom property, Increments& out) {
        if (!next([&](XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            }))
            return -1;
        Atom type = None;
        int format = 0;
        std::string chunk;
        std::vector<long> longs;
        take(property, type, format, chunk, longs);
        out.bytes += chunk;
        if (chunk.empty()) out.ended = true;
        return static_cast<long>(chunk.size());
    }

    // Sends a selection request straight to `to`, as a late or misdirected request reaches an
    // old owner; the property named in the answer (None: refused), absent without an answer.
    std::optional<Atom> requestDirectly(Window to, Atom selection, Window ownerField, Atom target, Atom property) {
        XEvent event{};
        event.xselectionrequest.type = SelectionRequest;
        event.xselectionrequest.owner = ownerField;
        event.xselectionrequest.requestor = window_;
        event.xselectionrequest.selection = selection;
        event.xselectionrequest.target = target;
        event.xselectionrequest.property = property;
        event.xselectionrequest.time = CurrentTime;
        XSendEvent(display_, to, False, NoEventMask, &event);
        XFlush(display_);
        std::optional<Atom> answer;
        next([&](XEvent& e) {
            if (e.type != SelectionNotify || e.xselection.requestor != window_) return false;
            answer = e.xselection.property;
            return true;
        });
        return answer;
    }

private:
    template <class F>
    bool next(F&& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (wanted(e)) return true;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        return false;
    }
    void take(Atom property, Atom& type, int& format, std::string& bytes, std::vector<long>& longs) {
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, window_, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (!data) return;
        if (format == 8) bytes.assign(reinterpret_cast<const char*>(data), count);
        if (format == 32) longs.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }

    Display* display_ = nullptr;
    Window window_ = 0;
};

}  // namespace x11_clipboard_peer_test

using x11_clipboard_peer_test::BarePeer;

TEST(X11Pasteboard, AnswersABareClientForTargetsTimeAndDataAndRefusesTheRest) {
    WENDLOW_REQUIRE_DESKTOP();
    BarePeer peer;
    ASSERT_TRUE(peer);
    X11Pasteboard mine;
    mine.write({{{"UTF8_STRING", "served words"}, {"application/x-wendlow-test", "raw"}}});
    const Atom property = peer.atom("PEER_PROPERTY");

    const auto targets = peer.ask(peer.atom("TARGETS"), property);
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->property, property);
    EXPECT_EQ(targets->type, XA_ATOM);
    EXPECT_EQ(targets->format, 32);
    std::vector<std::string> names;
    for (long a : targets->longs) names.push_back(peer.name(static_cast<Atom>(a)));
    EXPECT_EQ(names, (std::vector<std::string>{"TARGETS", "TIMESTAMP", "UTF8_STRING", "application/x-wendlow-test"}));

    const auto time = peer.ask(peer.atom("TIMESTAMP"), property);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->type, XA_INTEGER);
    EXPECT_EQ(time->format, 32);
    ASSERT_EQ(time->longs.size(), 1u);
    EXPECT_GT(time->longs[0], 0) << "the server time at which the clipboard was taken";

    const auto text = peer.ask(peer.atom("UTF8_STRING"), property);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property, property);
    EXPECT_EQ(text->format, 8);
    EXPECT_EQ(peer.name(text->type), "UTF8_STRING");
    EXPECT_EQ(text->bytes, "served words");

    // The old way: no property named, the data goes into the property named like the target.
    const auto old = peer.ask(peer.atom("application/x-wendlow-test"), None);
    ASSERT_TRUE(old);
    EXPECT_EQ(peer.name(old->property), "application/x-wendlow-test");
    EXPECT_EQ(old->bytes, "raw");

    const auto missing = peer.ask(peer.atom("image/png"), property);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->property, static_cast<Atom>(None)) << "a type we do not hold is refused";
}

TEST(X11Pasteboard, KeepsOnlyTheByteDataOfAnotherOwner) {
    WENDLOW_REQUIRE_DESKTOP();
    BarePeer owner;
    ASSERT_TRUE(owner);
    const Atom clipboard = owner.atom("CLIPBOARD");
    const Atom targets = owner.atom("TARGETS"), utf8 = owner.atom("UTF8_STRING"),
               numbers = owner.atom("application/x-numbers"), refused = owner.atom("application/x-refused");
    XSetSelectionOwner(owner.display(), clipboard, owner.window(), CurrentTime);
    XSync(owner.display(), False);
    ASSERT_EQ(XGetSelectionOwner(owner.display(), clipboard), owner.window());
    std::atomic<bool> stop{false};
    std::atomic<int> textRequests{0};
    std::thread serving([&] {
        while (!stop) {
            while (XPending(owner.display())) {
                XEvent e;
                XNextEvent(owner.display(), &e);
                if (e.type != SelectionRequest) continue;
                const auto& r = e.xselectionrequest;
                if (r.target == utf8) ++textRequests;
                Atom answered = r.property;
                if (r.target == targets) {
                    // Listed twice, and an atom the server does not know: both are asked for once at most.
                    const Atom list[] = {targets, utf8, numbers, refused, utf8, static_cast<Atom>(0x1FFFFFF0)};
                    XChangeProperty(owner.display(), r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list), 6);
                } else if (r.target == utf8) {
                    XChangeProperty(owner.display(), r.requestor, r.property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>("owner text"), 10);
                } else if (r.target == numbers) {
                    const long values[] = {7, 8};
                    XChangeProperty(owner.display(), r.requestor, r.property, XA_INTEGER, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(values), 2);
                } else {
                    answered = None;
                }
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = answered;
                reply.xselection.time = r.time;
                XSendEvent(owner.display(), r.requestor, False, 0, &reply);
                XFlush(owner.display());
            }
            pollfd fd{ConnectionNumber(owner.display()), POLLIN, 0};
            poll(&fd, 1, 10);
        }
    });
    X11Pasteboard mine;
    const auto items = mine.items();
    EXPECT_FALSE(mine.ownsClipboard());
    stop = true;
    serving.join();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (PasteboardItem{{"UTF8_STRING", "owner text"}}))
        << "32-bit data and refused types are not kept, and each type is asked once";
    EXPECT_EQ(textRequests.load(), 1) << "a type listed twice is asked for once";
}

TEST(X11Pasteboard, AnOwnerThatNeverAnswersGivesNothing) {
    WENDLOW_REQUIRE_DESKTOP();
    BarePeer silent;
    ASSERT_TRUE(silent);
    XSetSelectionOwner(silent.display(), silent.atom("CLIPBOARD"), silent.window(), CurrentTime);
    XSync(silent.display(), False);
    X11Pasteboard mine;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(mine.items().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the wait gives up";
}

// Only a request for the clipboard we own now, addressed to us as its owner, is served: one for
// another selection, naming another owner, or reaching us after we gave the clipboard up is
// refused.
TEST(X11Pasteboard, RefusesRequestsForWhatItDoesNotOwn) {
    WENDLOW_REQUIRE_DESKTOP();
    BarePeer peer;
    ASSERT_TRUE(peer);
    X11Pasteboard mine;
    mine.writeString("owned words");
    const Window ours = XGetSelectionOwner(peer.display(), peer.atom("CLIPBOARD"));
    ASSERT_NE(ours, static_cast<Window>(None));
    const Atom property = peer.atom("PEER_PROPERTY");
    const Atom text = peer.atom("UTF8_STRING");
    struct Row {
        const char* tag;
        Atom selection;
        Window owner;
        bool served;
    };
    const Row rows[] = {
        {"the clipboard", peer.atom("CLIPBOARD"), ours, true},
        {"another selection", XA_PRIMARY, ours, false},
        {"another owner", peer.atom("CLIPBOARD"), peer.window(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        const auto answer = peer.requestDirectly(ours, row.selection, row.owner, text, property);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, row.served ? property : static_cast<Atom>(None));
    }
    mine.write({});
    for (const char* target : {"TARGETS", "TIMESTAMP", "UTF8_STRING"}) {
        const auto late = peer.requestDirectly(ours, peer.atom("CLIPBOARD"), ours, peer.atom(target), property);
        ASSERT_TRUE(late.has_value());
        EXPECT_EQ(*late, static_cast<Atom>(None)) << target << ": a request that arrives after the clipboard was given up";
    }
}

// Data larger than one transfer reaches another client as ICCCM's incremental transfer: an INCR
// property holding the size, then the chunks, then an empty one.
TEST(X11Pasteboard, ServesLargeDataToAnotherClientInIncrements) {
    WENDLOW_REQUIRE_DESKTOP();
    BarePeer peer;
    ASSERT_TRUE(peer);
    X11Pasteboard mine;
    std::string big(700 * 1024 + 3, 'x');
    for (std::size_t i = 0; i < big.size(); i += 11) big[i] = static_cast<char>('a' + i % 26);
    mine.write({{{"application/x-wendlow-big", big}}});
    const auto got = peer.askIncrementally(peer.atom("application/x-wendlow-big"), peer.atom("PEER_BIG"));
    EXPECT_EQ(peer.name(got.type), "INCR");
    EXPECT_EQ(got.format, 32);
    EXPECT_EQ(got.values, std::vector<long>{static_cast<long>(big.size())});
    EXPECT_TRUE(got.ended) << "no empty chunk ended the transfer";
    EXPECT_EQ(got.bytes.size(), big.size());
    EXPECT_TRUE(got.bytes == big);
}

// Two clients reading large data at once, under the same property name, each get their own
// increments in order.
TEST(X11Pasteboard, TwoClientsReadingLargeDataAtOnceEachGetTheirOwn) {
    WENDLOW_REQUIRE_DESKTOP();
    BarePeer first, second;
    ASSERT_TRUE(first && second);
    X11Pasteboard mine;
    std::string big(600 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 13) big[i] = static_cast<char>('a' + i % 26);
    mine.write({{{"application/x-wendlow-big", big}}});
    BarePeer::Increments a, b;
    ASSERT_TRUE(first.startIncrements(first.atom("application/x-wendlow-big"), first.atom("PEER_BIG"), a));
    ASSERT_TRUE(second.startIncrements(second.atom("application/x-wendlow-big"), second.atom("PEER_BIG"), b));
    while (!a.ended || !b.ended) {
        if (!a.ended) ASSERT_GE(first.takeChunk(first.atom("PEER_BIG"), a), 0) << "the first client got no chunk";
        if (!b.ended) ASSERT_GE(second.takeChunk(second.atom("PEER_BIG"), b), 0) << "the second client got no chunk";
    }
    EXPECT_TRUE(a.bytes == big);
    EXPECT_TRUE(b.bytes == big);
}
