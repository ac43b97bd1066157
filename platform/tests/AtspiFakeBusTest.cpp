// The accessibility layer against an accessibility bus of our own: a private dbus-daemon and a
// peer that plays the registry and one application, whose answers each case sets (a call that
// fails, a window of thousands of elements). libatspi binds to one bus per process, so each case
// runs in a process of its own: the binary runs itself with the case's name.

#include "platform/Accessibility/AtspiAccessibility.hpp"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <memory>
#include <vector>

using namespace platform;

namespace atspifakebus {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditable = "org.a11y.atspi.EditableText";
constexpr const char* kComponent = "org.a11y.atspi.Component";

// A dbus-daemon of its own, listening on a unix socket (for libatspi) and on TCP loopback (for
// the peer: a TCP connection carries no process credentials, so the bus can't tell its pid).
class PrivateBus {
public:
    PrivateBus() {
        char pattern[] = "/tmp/wendlow-fakebus-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        const std::string config = dir_ + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type>\n"
                                 "<listen>unix:path="
                              << dir_
                              << "/bus</listen>\n"
                                 "<listen>tcp:host=127.0.0.1,port=0</listen>\n"
                                 "<auth>EXTERNAL</auth><auth>ANONYMOUS</auth><allow_anonymous/>\n"
                                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // It ends with the test's process, and holds none of its output open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(fds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork",
                   "--print-address=3", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        close(fds[0]);
        std::size_t start = 0;
        while (start < line.size()) {
            auto end = line.find(';', start);
            if (end == std::string::npos) end = line.size();
            const std::string address = line.substr(start, end - start);
            if (address.rfind("unix:", 0) == 0) unix_ = address;
            if (address.rfind("tcp:", 0) == 0) tcp_ = address;
            start = end + 1;
        }
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    bool ok() const { return !unix_.empty() && !tcp_.empty(); }
    const std::string& unixAddress() const { return unix_; }
    const std::string& tcpAddress() const { return tcp_; }

private:
    std::string dir_, unix_, tcp_;
    pid_t pid_ = -1;
};

// One accessible object of the pretend application.
struct Node {
    std::string name;
    AtspiRole role = ATSPI_ROLE_PANEL;
    std::set<AtspiStateType> states{ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE};
    std::vector<std::string> children;  // object paths
    std::set<int> unreadableChildren;   // indexes whose GetChildAtIndex fails
    bool text = false, editable = false, component = false;
    std::string content;       // the text, in UTF-8
    bool textFails = false;    // GetText fails while the count reads
    std::optional<int> reportedCount;  // CharacterCount, when not the text's
    bool caretFails = false, roleFails = false, extentsFail = false;
    bool deleteFails = false, insertFails = false;  // answered with an error
    bool deleteAnswer = true, insertAnswer = true;   // what a call that does not fail answers
    int selections = 0;        // GetNSelections
    bool selectionFails = false;
    bool staleSelection = false;  // GetSelection answers past the count
    int selectionStart = 0, selectionEnd = 0;
    int caret = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int peer = 1;                       // the connection that serves it
    int closesWhenItsStateIsRead = -1;  // a connection that leaves the bus before the answer
    int textDelayMs = 0;                // GetText is answered this late
    int callDelayMs = 0;                // every call is answered this late
};

// Plays the registry (the desktop, at the well-known name, on the first connection) and the
// objects of one application, each served by the connection its node names (the application's
// root by the second; a window by a third, as a toolkit with a bus connection per window would).
// Answers every call from the model below; anything it does not know is an error.
class FakeDesktop {
public:
    explicit FakeDesktop(const std::string& tcpAddress, int connections = 3) {
        for (int i = 0; i < connections && problem_.empty(); ++i) {
            auto peer = std::make_unique<Peer>();
            peer->desktop = this;
            GError* error = nullptr;
            peer->connection = g_dbus_connection_new_for_address_sync(
                tcpAddress.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            if (error) {
                problem_ = error->message;
                g_error_free(error);
                return;
            }
            if (i == 0) {
                GVariant* reply = g_dbus_connection_call_sync(
                    peer->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "RequestName", g_variant_new("(su)", kRegistryName, 4u), G_VARIANT_TYPE("(u)"),
                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
                if (error) {
                    problem_ = error->message;
                    g_error_free(error);
                    return;
                }
                g_variant_unref(reply);
            }
            peer->unique = g_dbus_connection_get_unique_name(peer->connection);
            peer->filter = g_dbus_connection_add_filter(peer->connection, &FakeDesktop::filter, peer.get(), nullptr);
            peers_.push_back(std::move(peer));
        }
    }
    ~FakeDesktop() {
        for (auto& t : deferred_) t.join();
        for (auto& peer : peers_) peer->close();
    }
    const std::string& problem() const { return problem_; }
    bool ok() const { return problem_.empty() && !peers_.empty(); }

    // The application's objects, `root` its root; the desktop lists the extra references
    // given (which may lead nowhere), then the application.
    void set(std::map<std::string, Node> nodes, const std::string& root,
             std::vector<std::pair<std::string, std::string>> before = {}) {
        std::lock_guard lock(mutex_);
        nodes_ = std::move(nodes);
        desktop_ = std::move(before);
        desktop_.emplace_back(peers_.at(nodes_.at(root).peer)->unique, path(root));
    }
    static std::string path(const std::string& id) { return "/org/wendlow/fake/" + id; }
    // The bus name of connection `index`.
    std::string unique(int index) const { return peers_.at(index)->unique; }
    // Calls that reached the object `id`.
    int callsTo(const std::string& id) {
        std::lock_guard lock(mutex_);
        return calls_[path(id)];
    }

    // Object paths asked for their state, in order; editing calls as "insert POS TEXT" and
    // "delete START END".
    std::vector<std::string> stateReads() {
        std::lock_guard lock(mutex_);
        return stateReads_;
    }
    std::vector<std::string> edits() {
        std::lock_guard lock(mutex_);
        return edits_;
    }

private:
    struct Peer {
        FakeDesktop* desktop = nullptr;
        GDBusConnection* connection = nullptr;
        guint filter = 0;
        std::string unique;
        void close() {
            if (!connection) return;
            g_dbus_connection_remove_filter(connection, filter);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            connection = nullptr;
        }
        ~Peer() { close(); }
    };

    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        auto* peer = static_cast<Peer*>(data);
        int closes = -1, delayMs = 0;
        GDBusMessage* reply = peer->desktop->answer(peer, message, closes, delayMs);
        if (closes >= 0 || delayMs > 0) {
            // The answer waits (until that connection has left the bus, or the delay is over) on
            // a thread of its own: this is GDBus's own thread, which must not wait.
            g_object_ref(connection);
            peer->desktop->defer([desktop = peer->desktop, connection, reply, closes, delayMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                if (closes >= 0) desktop->leave(closes);
                g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
                g_object_unref(reply);
                g_object_unref(connection);
            });
        } else {
            g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(reply);
        }
        g_object_unref(message);
        return nullptr;
    }

    template <class F>
    void defer(F f) {
        std::lock_guard lock(deferredMutex_);
        deferred_.emplace_back(std::move(f));
    }

    // Closes connection `index` and returns once the bus no longer knows its name.
    void leave(int index) {
        Peer& gone = *peers_.at(index);
        const std::string name = gone.unique;
        gone.close();
        for (int i = 0; i < 200; ++i) {
            GError* error = nullptr;
            GVariant* owner = g_dbus_connection_call_sync(peers_.at(0)->connection, "org.freedesktop.DBus",
                                                          "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                                                          g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
                                                          G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
            if (owner) g_variant_unref(owner);
            if (error) {
                g_error_free(error);
                return;
            }
            usleep(5000);
        }
    }

    static GDBusMessage* fail(GDBusMessage* call, const char* why) {
        return g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.Failed", "%s", why);
    }
    static GDBusMessage* with(GDBusMessage* call, GVariant* body) {
        GDBusMessage* reply = g_dbus_message_new_method_reply(call);
        g_dbus_message_set_body(reply, body);
        return reply;
    }
    GVariant* reference(const std::string& bus, const std::string& objectPath) {
        return g_variant_new("(so)", bus.c_str(), objectPath.c_str());
    }
    GVariant* reference(const std::string& objectPath) {
        const auto it = objectPath.rfind(path(""), 0) == 0 ? nodes_.find(objectPath.substr(path("").size())) : nodes_.end();
        const int peer = it == nodes_.end() ? 1 : it->second.peer;
        return reference(peers_.at(peer)->unique, objectPath);
    }

    GDBusMessage* answer(Peer* peer, GDBusMessage* call, int& closes, int& delayMs) {
        std::lock_guard lock(mutex_);
        const std::string objectPath = g_dbus_message_get_path(call) ? g_dbus_message_get_path(call) : "";
        const std::string interface = g_dbus_message_get_interface(call) ? g_dbus_message_get_interface(call) : "";
        const std::string member = g_dbus_message_get_member(call) ? g_dbus_message_get_member(call) : "";
        GVariant* args = g_dbus_message_get_body(call);

        if (objectPath == kRootPath && peer == peers_.front().get()) {  // the desktop
            if (interface == "org.freedesktop.DBus.Properties" && member == "Get") {
                const gchar *iface = nullptr, *property = nullptr;
                g_variant_get(args, "(&s&s)", &iface, &property);
                if (std::string(property) == "ChildCount")
                    return with(call, g_variant_new("(v)", g_variant_new_int32(gint32(desktop_.size()))));
                if (std::string(property) == "Name") return with(call, g_variant_new("(v)", g_variant_new_string("main")));
                return fail(call, "no such property");
            }
            if (member == "GetChildAtIndex") {
                gint32 i = 0;
                g_variant_get(args, "(i)", &i);
                if (i < 0 || i >= gint32(desktop_.size())) return fail(call, "no such child");
                return with(call, g_variant_new("(@(so))", reference(desktop_[i].first, desktop_[i].second)));
            }
            if (member == "GetState") return with(call, states({}));
            if (member == "GetRole") return with(call, g_variant_new("(u)", guint32(ATSPI_ROLE_DESKTOP_FRAME)));
            return fail(call, "the desktop does not know this call");
        }

        if (objectPath.rfind(path(""), 0) != 0) return fail(call, "no such object");
        auto it = nodes_.find(objectPath.substr(path("").size()));
        if (it == nodes_.end()) return fail(call, "no such object");
        Node& node = it->second;
        ++calls_[objectPath];
        delayMs = node.callDelayMs;

        if (interface == "org.freedesktop.DBus.Properties" && member == "Get") {
            const gchar *iface = nullptr, *property = nullptr;
            g_variant_get(args, "(&s&s)", &iface, &property);
            const std::string p = property;
            if (p == "ChildCount") return with(call, g_variant_new("(v)", g_variant_new_int32(gint32(node.children.size()))));
            if (p == "Name") return with(call, g_variant_new("(v)", g_variant_new_string(node.name.c_str())));
            if (p == "Description") return with(call, g_variant_new("(v)", g_variant_new_string("")));
            if (p == "CharacterCount" && node.text)
                return with(call, g_variant_new("(v)", g_variant_new_int32(node.reportedCount.value_or(
                                                           gint32(g_utf8_strlen(node.content.c_str(), -1))))));
            if (p == "CaretOffset" && node.text && !node.caretFails) return with(call, g_variant_new("(v)", g_variant_new_int32(node.caret)));
            return fail(call, "no such property");
        }
        if (member == "GetState") {
            stateReads_.push_back(objectPath);
            closes = std::exchange(node.closesWhenItsStateIsRead, -1);
            return with(call, states(node.states));
        }
        if ((member == "GetRole" || member == "GetRoleName") && node.roleFails) return fail(call, "no role");
        if (member == "GetRole") return with(call, g_variant_new("(u)", guint32(node.role)));
        if (member == "GetRoleName") return with(call, g_variant_new("(s)", roleNameOf(node.role)));
        if (member == "GetInterfaces") {
            GVariantBuilder names;
            g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
            g_variant_builder_add(&names, "s", kAccessible);
            if (node.text) g_variant_builder_add(&names, "s", kText);
            if (node.editable) g_variant_builder_add(&names, "s", kEditable);
            if (node.component) g_variant_builder_add(&names, "s", kComponent);
            return with(call, g_variant_new("(as)", &names));
        }
        if (member == "GetChildAtIndex") {
            gint32 i = 0;
            g_variant_get(args, "(i)", &i);
            if (i < 0 || i >= gint32(node.children.size()) || node.unreadableChildren.count(i))
                return fail(call, "no such child");
            return with(call, g_variant_new("(@(so))", reference(node.children[i])));
        }
        if (interface == kText && node.text) {
            if (member == "GetText") {
                if (node.textFails) return fail(call, "the text can't be read");
                delayMs = std::max(delayMs, node.textDelayMs);
                gint32 from = 0, to = 0;
                g_variant_get(args, "(ii)", &from, &to);
                const glong length = g_utf8_strlen(node.content.c_str(), -1);
                if (to < 0 || to > length) to = gint32(length);
                from = std::clamp(from, 0, to);
                const char* begin = g_utf8_offset_to_pointer(node.content.c_str(), from);
                const char* end = g_utf8_offset_to_pointer(node.content.c_str(), to);
                return with(call, g_variant_new("(s)", std::string(begin, end).c_str()));
            }
            if (member == "GetNSelections") return with(call, g_variant_new("(i)", gint32(node.selections)));
            if (member == "GetSelection") {
                gint32 index = 0;
                g_variant_get(args, "(i)", &index);
                if (node.selectionFails || (index >= node.selections && !node.staleSelection))
                    return fail(call, "the selection can't be read");
                return with(call, g_variant_new("(ii)", node.selectionStart, node.selectionEnd));
            }
            if (member == "GetCaretOffset" && !node.caretFails) return with(call, g_variant_new("(i)", node.caret));
        }
        if (interface == kEditable && node.editable) {
            if (member == "InsertText") {
                gint32 position = 0, length = 0;
                const gchar* inserted = nullptr;
                g_variant_get(args, "(i&si)", &position, &inserted, &length);
                // The length is in bytes; one that is not the text's is noted.
                std::string text = inserted;
                if (length >= 0 && std::size_t(length) != text.size())
                    text = text.substr(0, std::size_t(length)) + "#" + std::to_string(length);
                edits_.push_back("insert " + std::to_string(position) + " " + text);
                if (node.insertFails) return fail(call, "refused");
                return with(call, g_variant_new("(b)", gboolean(node.insertAnswer)));
            }
            if (member == "DeleteText") {
                gint32 from = 0, to = 0;
                g_variant_get(args, "(ii)", &from, &to);
                edits_.push_back("delete " + std::to_string(from) + " " + std::to_string(to));
                if (node.deleteFails) return fail(call, "refused");
                return with(call, g_variant_new("(b)", gboolean(node.deleteAnswer)));
            }
        }
        if (interface == kComponent && node.component && member == "GetExtents" && !node.extentsFail) {
            guint32 coordinates = 0;
            g_variant_get(args, "(u)", &coordinates);
            if (coordinates == ATSPI_COORD_TYPE_SCREEN)
                return with(call, g_variant_new("((iiii))", node.x, node.y, node.width, node.height));
            if (coordinates == ATSPI_COORD_TYPE_WINDOW)
                return with(call, g_variant_new("((iiii))", 0, 0, node.width, node.height));
            return fail(call, "no such coordinates");
        }
        return fail(call, "this object does not know this call");
    }

    static const char* roleNameOf(AtspiRole role) {
        switch (role) {
            case ATSPI_ROLE_APPLICATION: return "application";
            case ATSPI_ROLE_FRAME: return "frame";
            case ATSPI_ROLE_TEXT: return "text";
            case ATSPI_ROLE_ENTRY: return "entry";
            case ATSPI_ROLE_PUSH_BUTTON: return "push button";
            case ATSPI_ROLE_PASSWORD_TEXT: return "password text";
            case ATSPI_ROLE_DESKTOP_FRAME: return "desktop frame";
            default: return "panel";
        }
    }

    static GVariant* states(const std::set<AtspiStateType>& set) {
        guint32 words[2] = {0, 0};
        for (auto s : set) words[s / 32] |= 1u << (s % 32);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("au"));
        g_variant_builder_add(&b, "u", words[0]);
        g_variant_builder_add(&b, "u", words[1]);
        return g_variant_new("(au)", &b);
    }

    std::vector<std::unique_ptr<Peer>> peers_;
    std::string problem_;
    std::mutex deferredMutex_;
    std::vector<std::thread> deferred_;
    std::mutex mutex_;
    std::map<std::string, Node> nodes_;
    std::vector<std::pair<std::string, std::string>> desktop_;
    std::vector<std::string> stateReads_, edits_;
    std::map<std::string, int> calls_;
};

// An application "Ghost Notes" with one active window holding `content` (ids without the tag)
// in that order. Every id is prefixed with `tag`, so that each arrangement has objects of its own.
struct Arrangement {
    std::map<std::string, Node> nodes;
    std::string root, window;
};

Arrangement applicationWith(const std::string& tag, std::vector<std::pair<std::string, Node>> content) {
    Arrangement out{{}, tag + "_app", tag + "_window"};
    Node app;
    app.name = "Ghost Notes";
    app.role = ATSPI_ROLE_APPLICATION;
    app.children = {FakeDesktop::path(out.window)};
    Node window;
    window.name = "Ghost Notes";
    window.role = ATSPI_ROLE_FRAME;
    window.states = {ATSPI_STATE_ACTIVE, ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE};
    window.component = true;
    window.x = 30, window.y = 40, window.width = 400, window.height = 300;
    for (auto& [id, node] : content) {
        window.children.push_back(FakeDesktop::path(tag + "_" + id));
        out.nodes[tag + "_" + id] = std::move(node);
    }
    out.nodes[out.root] = app;
    out.nodes[out.window] = window;
    return out;
}

Node focusedField(const std::string& text) {
    Node field;
    field.role = ATSPI_ROLE_TEXT;
    field.states = {ATSPI_STATE_FOCUSED, ATSPI_STATE_FOCUSABLE, ATSPI_STATE_EDITABLE, ATSPI_STATE_SHOWING,
                    ATSPI_STATE_VISIBLE};
    field.text = field.editable = true;
    field.content = text;
    return field;
}

Node plainLabel() {
    Node label;
    label.role = ATSPI_ROLE_PUSH_BUTTON;
    return label;
}

// An application of several windows, none of them active unless a window says so; each
// window's content comes as labels, ids `tag`_wI_lJ.
struct WindowSpec {
    std::set<AtspiStateType> states{ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE};
    int labels = 0;
    bool focusedField = false;  // a focused field after the labels
    bool focusedItself = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool extentsFail = false;
};

Arrangement applicationOfWindows(const std::string& tag, const std::vector<WindowSpec>& windows) {
    Arrangement out{{}, tag + "_app", {}};
    Node app;
    app.name = "Ghost Windows";
    app.role = ATSPI_ROLE_APPLICATION;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const auto& spec = windows[w];
        const std::string id = tag + "_w" + std::to_string(w);
        app.children.push_back(FakeDesktop::path(id));
        Node window;
        window.role = ATSPI_ROLE_FRAME;
        window.states = spec.states;
        if (spec.focusedItself) window.states.insert(ATSPI_STATE_FOCUSED);
        window.component = true;
        window.extentsFail = spec.extentsFail;
        window.x = spec.x, window.y = spec.y, window.width = spec.width, window.height = spec.height;
        for (int l = 0; l < spec.labels; ++l) {
            const std::string label = id + "_l" + std::to_string(l);
            window.children.push_back(FakeDesktop::path(label));
            out.nodes[label] = plainLabel();
        }
        if (spec.focusedField) {
            window.children.push_back(FakeDesktop::path(id + "_field"));
            out.nodes[id + "_field"] = focusedField(id);
        }
        out.nodes[id] = window;
    }
    out.nodes[out.root] = app;
    return out;
}

// The running case: the private bus, the peer, and the accessibility layer bound to that bus
// without an X display.
struct Scene {
    PrivateBus bus;
    FakeDesktop desktop;
    AtspiAccessibility ax;
    // Over TCP the bus can't tell the peer's process; over the unix socket it is this one,
    // which the layer takes for another's unless `ownPid` names it.
    explicit Scene(bool overTcp = true, int searchBound = AtspiAccessibility::maxVisitedElements,
                   std::int32_t ownPid = -1)
        : desktop(overTcp ? bus.tcpAddress() : bus.unixAddress()), ax("unix:4242", searchBound, ownPid) {
        setenv("AT_SPI_BUS_ADDRESS", bus.unixAddress().c_str(), 1);
        unsetenv("DISPLAY");
    }
};

// Runs the case in a process of its own; its output on failure.
void runCase(const std::string& name) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "env -u DISPLAY -u AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus '" +
                                self + "' --gtest_also_run_disabled_tests --gtest_filter=AtspiFakeBusCase.DISABLED_" +
                                name + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The cases stay in the namespace: its names (Node, Scene, Row...) must not meet those of other
// test files built in the same batch.

#define WENDLOW_FAKE_SCENE(scene, ...)                                                \
    Scene scene{__VA_ARGS__};                                                         \
    ASSERT_TRUE(scene.bus.ok()) << "no private bus (is dbus-daemon installed?)";      \
    ASSERT_TRUE(scene.desktop.ok()) << scene.desktop.problem()

// The bus tells no process for an application that reaches it over TCP: the front application
// and its focused element are still found, with a process that is not running.
TEST(AtspiFakeBusCase, DISABLED_AnApplicationWhoseProcessIsUnknownHasNoRunningProcess) {
    WENDLOW_FAKE_SCENE(scene);
    auto a = applicationWith("tcp", {{"field", focusedField("abc")}});
    scene.desktop.set(a.nodes, a.root);
    ASSERT_TRUE(scene.ax.isTrusted());
    const auto front = scene.ax.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->name, "Ghost Notes");
    EXPECT_EQ(front->bundleId, std::nullopt);
    EXPECT_FALSE(scene.ax.isRunning(front->pid)) << "pid " << front->pid;
    const auto element = scene.ax.focusedElement();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->value(), std::string("abc"));
    EXPECT_EQ(element->role(), std::string(axrole::textField));
    EXPECT_FALSE(scene.ax.isRunning(element->pid())) << "pid " << element->pid();
    EXPECT_EQ(scene.ax.windowFrame(::getpid()), std::nullopt);
}

// The application quits while it is asked: its active window still answered, then its own
// connection is gone before its process is asked. The front application is reported with a
// process that is not running (so the paste route finds it not in front), not with another's.
TEST(AtspiFakeBusCase, DISABLED_AnApplicationThatLeavesTheBusWhileAskedHasNoRunningProcess) {
    WENDLOW_FAKE_SCENE(scene);
    auto a = applicationWith("gone", {{"field", focusedField("abc")}});
    a.nodes[a.window].peer = 2;
    a.nodes[a.window].closesWhenItsStateIsRead = 1;
    scene.desktop.set(a.nodes, a.root, {{":1.999", "/org/wendlow/fake/nothing"}});
    const auto front = scene.ax.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_FALSE(scene.ax.isRunning(front->pid)) << "pid " << front->pid;
    EXPECT_EQ(scene.ax.frontmostApplication(), std::nullopt) << "the application has left";
}

// What the focused element gives, and what it can't: a read that fails is absent (an empty text
// is empty, not absent), an edit the application refuses is a failure.
TEST(AtspiFakeBusCase, DISABLED_WhatAnElementCantGiveIsAbsentOrRefused) {
    WENDLOW_FAKE_SCENE(scene);
    using Text = std::optional<std::string>;
    struct Row {
        const char* tag;
        std::function<void(Node&)> arrange;  // changes to a focused editable field "abc", caret 1
        Text role, subrole, value;
        std::optional<std::int64_t> characters;
        std::optional<TextRange> range;
        bool settable;
        std::optional<bool> set;  // setSelectedText("X"); not tried when absent
        std::vector<std::string> edits;
    };
    const Text field = std::string(axrole::textField);
    const Row rows[] = {
        {"plain", [](Node&) {}, field, std::nullopt, "abc", 3, TextRange{1, 0}, true, true, {"insert 1 X"}},
        {"two_selections", [](Node& n) { n.selections = 2, n.selectionStart = 0, n.selectionEnd = 1; }, field,
         std::nullopt, "abc", 3, TextRange{0, 1}, true, true, {"delete 0 1", "insert 0 X"}},
        {"unreadable_text", [](Node& n) { n.textFails = true; }, field, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, true, true, {"insert 1 X"}},
        {"negative_count", [](Node& n) { n.reportedCount = -1; }, field, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, true, true, {"insert 1 X"}},
        {"empty", [](Node& n) { n.content = "", n.caret = 0; }, field, std::nullopt, "", 0, TextRange{0, 0}, true, true,
         {"insert 0 X"}},
        {"no_caret", [](Node& n) { n.caretFails = true; }, field, std::nullopt, "abc", 3, std::nullopt, true, false, {}},
        {"refused_delete",
         [](Node& n) { n.selections = 1, n.selectionStart = 0, n.selectionEnd = 2, n.deleteFails = true; }, field,
         std::nullopt, "abc", 3, TextRange{0, 2}, true, false, {"delete 0 2"}},
        {"refused_insert", [](Node& n) { n.insertFails = true; }, field, std::nullopt, "abc", 3, TextRange{1, 0}, true,
         false, {"insert 1 X"}},
        {"delete_answered_no",
         [](Node& n) { n.selections = 1, n.selectionStart = 1, n.selectionEnd = 3, n.deleteAnswer = false; }, field,
         std::nullopt, "abc", 3, TextRange{1, 2}, true, false, {"delete 1 3"}},
        {"insert_answered_no", [](Node& n) { n.insertAnswer = false; }, field, std::nullopt, "abc", 3, TextRange{1, 0},
         true, false, {"insert 1 X"}},
        {"no_editing", [](Node& n) { n.editable = false; }, field, std::nullopt, "abc", 3, TextRange{1, 0}, false, false,
         {}},
        {"not_editable_now", [](Node& n) { n.states.erase(ATSPI_STATE_EDITABLE); }, field, std::nullopt, "abc", 3,
         TextRange{1, 0}, false, std::nullopt, {}},
        {"button", [](Node& n) { n.role = ATSPI_ROLE_PUSH_BUTTON, n.text = n.editable = false; }, std::string("AXButton"),
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, {}},
        {"password", [](Node& n) { n.role = ATSPI_ROLE_PASSWORD_TEXT; }, field, std::string(axrole::secureTextField),
         "abc", 3, TextRange{1, 0}, true, std::nullopt, {}},
        {"desktop", [](Node& n) { n.role = ATSPI_ROLE_DESKTOP_FRAME, n.text = n.editable = false; },
         std::string(axrole::group), std::string(axrole::desktop), std::nullopt, std::nullopt, std::nullopt, false,
         std::nullopt, {}},
        {"no_role", [](Node& n) { n.roleFails = true; }, std::nullopt, std::nullopt, "abc", 3, TextRange{1, 0}, true,
         std::nullopt, {}},
    };
    std::size_t seen = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        Node node = focusedField("abc");
        node.caret = 1;
        row.arrange(node);
        auto a = applicationWith(row.tag, {{"field", node}});
        scene.desktop.set(a.nodes, a.root);
        const auto element = scene.ax.focusedElement();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), row.role);
        EXPECT_EQ(element->subrole(), row.subrole);
        EXPECT_EQ(element->isSecure(), row.subrole == std::string(axrole::secureTextField));
        EXPECT_EQ(element->nativeRole().has_value(), row.role.has_value());
        EXPECT_EQ(element->value(), row.value);
        EXPECT_EQ(element->numberOfCharacters(), row.characters);
        EXPECT_EQ(element->selectedTextRange(), row.range);
        EXPECT_EQ(element->isSelectedTextSettable(), row.settable);
        if (row.set) {
            EXPECT_EQ(element->setSelectedText("X"), *row.set);
        }
        const auto edits = scene.desktop.edits();
        EXPECT_EQ(std::vector<std::string>(edits.begin() + std::ptrdiff_t(seen), edits.end()), row.edits);
        seen = edits.size();
    }
    EXPECT_EQ(scene.ax.secureInputPid(), std::nullopt) << "the last field is no password field";
}

// The first selection when it reads, else the caret: a selection that fails after its count
// read leaves the caret, and the text goes in there with nothing deleted.
TEST(AtspiFakeBusCase, DISABLED_ASelectionThatCantBeReadLeavesTheCaret) {
    WENDLOW_FAKE_SCENE(scene);
    struct Row {
        const char* tag;
        const char* text;
        int selections;
        bool fails;
        int start, end, caret;
        TextRange range;
        std::vector<std::string> edits;
    };
    const Row rows[] = {
        {"failing", "h\xC3\xA9llo w\xC3\xB6rld", 1, true, 1, 4, 7, {7, 0}, {"insert 7 X"}},
        {"emoji", "\xF0\x9F\x98\x80" "ab", 1, true, 0, 1, 2, {3, 0}, {"insert 2 X"}},
        {"readable", "h\xC3\xA9llo w\xC3\xB6rld", 1, false, 5, 2, 7, {2, 3}, {"delete 2 5", "insert 2 X"}},
        {"none", "hello", 0, false, 1, 4, 3, {3, 0}, {"insert 3 X"}},
        // Counted none, yet a selection is still answered (a stale one): the count decides.
        {"stale", "hello", -1, false, 1, 4, 3, {3, 0}, {"insert 3 X"}},
    };
    std::size_t seen = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        Node field = focusedField(row.text);
        field.selections = std::max(row.selections, 0);
        field.staleSelection = row.selections < 0;
        field.selectionFails = row.fails;
        field.selectionStart = row.start;
        field.selectionEnd = row.end;
        field.caret = row.caret;
        auto a = applicationWith(row.tag, {{"field", field}});
        scene.desktop.set(a.nodes, a.root);
        const auto element = scene.ax.focusedElement();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->selectedTextRange(), row.range);
        EXPECT_TRUE(element->setSelectedText("X"));
        const auto edits = scene.desktop.edits();
        EXPECT_EQ(std::vector<std::string>(edits.begin() + std::ptrdiff_t(seen), edits.end()), row.edits);
        seen = edits.size();
    }
}

// A window of more elements than the search's bound is searched only that far: a focused element
// among the first elements visited (the window itself is the first, then depth first, hidden
// elements not counted) is found, one past them is not, and no element past the bound, nor a
// child past the listing bound, is asked anything.
TEST(AtspiFakeBusCase, DISABLED_AWindowOfMoreElementsThanTheBoundIsSearchedOnlyThatFar) {
    constexpr int bound = 20;
    WENDLOW_FAKE_SCENE(scene, false, bound);
    struct Row {
        const char* tag;
        int children;  // labels directly in the window (flat), or in a panel before the field
        int focused;   // flat: the field's index among them; nested: -1, the field after the panel
        bool hidden;   // the labels are not showing
        bool found;
        int askedBelow;  // flat: no child at this index or past it is asked
    };
    const Row rows[] = {
        {"flat_last", 30, bound - 2, false, true, bound - 1},   // visited 20th
        {"flat_past", 30, bound - 1, false, false, bound - 1},  // would be the 21st
        {"hidden", 30, bound + 5, true, false, bound},          // listed past the first 20 children
        {"hidden_first", 30, bound - 1, true, true, bound},     // hidden elements are not visited
        {"nested_last", bound - 3, -1, false, true, 0},
        {"nested_past", bound - 2, -1, false, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        const std::string tag = row.tag;
        Node label = plainLabel();
        if (row.hidden) label.states = {};
        Arrangement a;
        if (row.focused >= 0) {
            std::vector<std::pair<std::string, Node>> content;
            for (int i = 0; i < row.children; ++i)
                content.emplace_back("c" + std::to_string(i), i == row.focused ? focusedField("found") : label);
            a = applicationWith(tag, std::move(content));
        } else {
            Node panel;
            for (int i = 0; i < row.children; ++i) panel.children.push_back(FakeDesktop::path(tag + "_p" + std::to_string(i)));
            a = applicationWith(tag, {{"panel", panel}, {"field", focusedField("found")}});
            for (int i = 0; i < row.children; ++i) a.nodes[tag + "_p" + std::to_string(i)] = label;
        }
        scene.desktop.set(a.nodes, a.root);
        const auto element = scene.ax.focusedElement();
        EXPECT_EQ(element != nullptr, row.found);
        if (element) {
            EXPECT_EQ(element->value(), std::string("found"));
        }
        const std::string prefix = FakeDesktop::path(tag + "_c");
        const auto asked = scene.desktop.stateReads();
        for (const auto& read : asked) {
            if (row.focused >= 0 && read.rfind(prefix, 0) == 0) {
                EXPECT_LT(std::stoi(read.substr(prefix.size())), row.askedBelow) << read << " was asked";
            }
        }
        if (row.focused < 0 && !row.found) {
            EXPECT_EQ(std::count(asked.begin(), asked.end(), FakeDesktop::path(tag + "_field")), 0)
                << "the element past the bound was asked";
        }
    }

    // A child that can't be read is left out; the search goes on with the next.
    Node field = focusedField("after the gap");
    auto a = applicationWith("gap", {{"c0", plainLabel()}, {"c1", plainLabel()}, {"c2", field}});
    a.nodes[a.window].unreadableChildren = {0, 1};
    scene.desktop.set(a.nodes, a.root);
    const auto element = scene.ax.focusedElement();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->value(), std::string("after the gap"));

    // Neither a hidden panel nor a container that manages its descendants (a huge table) is
    // searched: their focused children are not found, nor asked.
    for (const bool manages : {false, true}) {
        SCOPED_TRACE(manages ? "manages descendants" : "hidden");
        const std::string tag = manages ? "table" : "tab";
        Node panel;
        panel.states = manages ? std::set<AtspiStateType>{ATSPI_STATE_SHOWING, ATSPI_STATE_MANAGES_DESCENDANTS}
                               : std::set<AtspiStateType>{};
        panel.children = {FakeDesktop::path(tag + "_inner")};
        auto b = applicationWith(tag, {{"panel", panel}});
        b.nodes[tag + "_inner"] = focusedField("inside");
        scene.desktop.set(b.nodes, b.root);
        EXPECT_EQ(scene.ax.focusedElement(), nullptr);
        const auto asked = scene.desktop.stateReads();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), FakeDesktop::path(tag + "_inner")), 0);
    }
}

// Every call is bounded by the 0.3 s timeout: a text answered well within it is read, one
// answered well after it is absent, and its application is asked nothing more in that round;
// the next round asks it again.
TEST(AtspiFakeBusCase, DISABLED_AnAnswerLaterThanTheTimeoutIsAbsent) {
    WENDLOW_FAKE_SCENE(scene);
    Node field = focusedField("slow words");
    auto a = applicationWith("slow", {{"field", field}});
    scene.desktop.set(a.nodes, a.root);
    const auto element = scene.ax.focusedElement();
    ASSERT_NE(element, nullptr);
    for (const int delay : {50, 550}) {
        SCOPED_TRACE(delay);
        a.nodes["slow_field"].textDelayMs = delay;
        scene.desktop.set(a.nodes, a.root);
        EXPECT_EQ(element->value(), delay < 300 ? std::optional<std::string>("slow words") : std::nullopt);
    }
    a.nodes["slow_field"].textDelayMs = 0;
    scene.desktop.set(a.nodes, a.root);
    EXPECT_EQ(element->value(), std::nullopt) << "asked again in the round it did not answer";
    EXPECT_EQ(element->role(), std::nullopt);
    EXPECT_EQ(scene.ax.focusedElement(), nullptr);
    scene.ax.beginRound();
    EXPECT_EQ(element->value(), std::string("slow words"));
    EXPECT_NE(scene.ax.focusedElement(), nullptr);
}

// The applications of this process are never asked (its toolkit answers on its main thread,
// which may be the one asking): over the unix socket the fake application is this process's.
TEST(AtspiFakeBusCase, DISABLED_ThisProcessIsApplicationsAreNeverAsked) {
    WENDLOW_FAKE_SCENE(scene, false);
    AtspiAccessibility ours("unix:4242", AtspiAccessibility::maxVisitedElements);  // this process's own
    struct Row {
        const char* tag;
        bool ours;
    };
    for (const Row row : {Row{"ours", true}, Row{"another", false}}) {
        SCOPED_TRACE(row.tag);
        AtspiAccessibility& ax = row.ours ? ours : scene.ax;
        auto a = applicationWith(row.tag, {{"field", focusedField("here")}});
        scene.desktop.set(a.nodes, a.root);
        const auto element = ax.focusedElement();
        EXPECT_EQ(element != nullptr, !row.ours);
        EXPECT_EQ(ax.windowFrame(::getpid()).has_value(), !row.ours);
        EXPECT_EQ(ax.frontmostApplication().has_value(), !row.ours);
        EXPECT_FALSE(ax.holdsSecureInput(::getpid()));
        if (row.ours) {
            EXPECT_EQ(scene.desktop.callsTo(a.root), 0);
            EXPECT_EQ(scene.desktop.callsTo(a.window), 0);
        }
    }
}

// An application that does not answer (listed first) costs one time-out per round: it is asked
// once, the application after it is found, and the questions after that, in the same round, do
// not reach it; the next round asks it once again.
TEST(AtspiFakeBusCase, DISABLED_AnApplicationThatDoesNotAnswerIsAskedOncePerRound) {
    WENDLOW_FAKE_SCENE(scene);
    auto a = applicationWith("heard", {{"field", focusedField("answered")}});
    Node mute;
    mute.name = "Hung";
    mute.role = ATSPI_ROLE_APPLICATION;
    mute.peer = 2;
    mute.callDelayMs = 550;
    a.nodes["mute_app"] = mute;
    scene.desktop.set(a.nodes, a.root, {{scene.desktop.unique(2), FakeDesktop::path("mute_app")}});
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        scene.ax.beginRound();
        const auto element = scene.ax.focusedElement();
        ASSERT_NE(element, nullptr) << "calls to the hung application, the other and its window: "
                                    << scene.desktop.callsTo("mute_app") << ", " << scene.desktop.callsTo(a.root) << ", "
                                    << scene.desktop.callsTo(a.window);
        EXPECT_EQ(element->value(), std::string("answered"));
        EXPECT_EQ(scene.desktop.callsTo("mute_app"), round);
        EXPECT_NE(scene.ax.focusedElement(), nullptr);
        EXPECT_TRUE(scene.ax.frontmostApplication().has_value());
        EXPECT_FALSE(scene.ax.holdsSecureInput(0));
        EXPECT_EQ(scene.desktop.callsTo("mute_app"), round) << "asked again in the round it did not answer";
    }
}

// With no window active (no window manager), the focus is looked for in the windows shown, in
// order, all of them within one bound.
TEST(AtspiFakeBusCase, DISABLED_WithoutAnActiveWindowTheShownWindowsAreSearchedInOrder) {
    constexpr int bound = 20;
    WENDLOW_FAKE_SCENE(scene, false, bound);
    const std::set<AtspiStateType> hidden{};
    struct Row {
        const char* tag;
        std::vector<WindowSpec> windows;
        std::optional<std::string> found;  // the value of the element found
    };
    const Row rows[] = {
        {"hidden_first", {{hidden, 0, true}, {{ATSPI_STATE_SHOWING}, 2, true}}, "hidden_first_w1"},
        {"first_shown", {{{ATSPI_STATE_SHOWING}, 1, true}, {{ATSPI_STATE_SHOWING}, 0, true}}, "first_shown_w0"},
        {"none", {{{ATSPI_STATE_SHOWING}, 3, false}, {hidden, 0, true}}, std::nullopt},
        // The first window and its labels are 19 elements: the second window is the 20th.
        {"within_bound", {{{ATSPI_STATE_SHOWING}, bound - 2}, {{ATSPI_STATE_SHOWING}, 0, false, true}}, ""},
        {"past_bound", {{{ATSPI_STATE_SHOWING}, bound - 1}, {{ATSPI_STATE_SHOWING}, 0, false, true}}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        auto a = applicationOfWindows(row.tag, row.windows);
        scene.desktop.set(a.nodes, a.root);
        const auto element = scene.ax.focusedElement();
        ASSERT_EQ(element != nullptr, row.found.has_value());
        if (element && !row.found->empty()) {
            EXPECT_EQ(element->value(), row.found);
        }
        if (element && row.found->empty()) {
            EXPECT_EQ(element->role(), std::string("AXWindow"));
        }
    }
}

// The frame of an application's window: an active window first, then the windows shown, each
// taken only with a readable frame of some size. The bus names this process as the peer's.
TEST(AtspiFakeBusCase, DISABLED_TheWindowFrameIsTheFirstReadableOneOfTheActiveThenTheShownWindows) {
    WENDLOW_FAKE_SCENE(scene, false);
    const std::set<AtspiStateType> shown{ATSPI_STATE_SHOWING};
    const std::set<AtspiStateType> active{ATSPI_STATE_SHOWING, ATSPI_STATE_ACTIVE};
    struct Row {
        const char* tag;
        std::vector<WindowSpec> windows;
        std::optional<ScreenRect> frame;
    };
    const Row rows[] = {
        {"active_last", {{shown, 0, false, false, 10, 20, 300, 200}, {active, 0, false, false, 50, 60, 500, 400}},
         ScreenRect{50, 60, 500, 400}},
        {"skips", {{shown, 0, false, false, 1, 1, 300, 200, true}, {shown, 0, false, false, 2, 2, 0, 200},
                   {shown, 0, false, false, 3, 3, 300, 0}, {{}, 0, false, false, 4, 4, 300, 200},
                   {shown, 0, false, false, 5, 6, 70, 80}},
         ScreenRect{5, 6, 70, 80}},
        {"active_without_size", {{active, 0, false, false, 7, 7, 0, 0}, {shown, 0, false, false, 8, 9, 10, 11}},
         ScreenRect{8, 9, 10, 11}},
        {"none_shown", {{{}, 0, false, false, 4, 4, 300, 200}}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        auto a = applicationOfWindows(row.tag, row.windows);
        scene.desktop.set(a.nodes, a.root);
        EXPECT_EQ(scene.ax.windowFrame(::getpid()), row.frame);
        EXPECT_EQ(scene.ax.windowFrame(::getpid() + 1), std::nullopt) << "another process shows no window";
    }
}

TEST(AtspiAccessibility, AnApplicationWhoseProcessIsUnknownHasNoRunningProcess) {
    runCase("AnApplicationWhoseProcessIsUnknownHasNoRunningProcess");
}
TEST(AtspiAccessibility, AnApplicationThatLeavesTheBusWhileAskedHasNoRunningProcess) {
    runCase("AnApplicationThatLeavesTheBusWhileAskedHasNoRunningProcess");
}
TEST(AtspiAccessibility, WhatAnElementCantGiveIsAbsentOrRefused) { runCase("WhatAnElementCantGiveIsAbsentOrRefused"); }
TEST(AtspiAccessibility, ASelectionThatCantBeReadLeavesTheCaret) { runCase("ASelectionThatCantBeReadLeavesTheCaret"); }
TEST(AtspiAccessibility, AnAnswerLaterThanTheTimeoutIsAbsent) { runCase("AnAnswerLaterThanTheTimeoutIsAbsent"); }
TEST(AtspiAccessibility, WithoutAnActiveWindowTheShownWindowsAreSearchedInOrder) {
    runCase("WithoutAnActiveWindowTheShownWindowsAreSearchedInOrder");
}
TEST(AtspiAccessibility, TheWindowFrameIsTheFirstReadableOneOfTheActiveThenTheShownWindows) {
    runCase("TheWindowFrameIsTheFirstReadableOneOfTheActiveThenTheShownWindows");
}
TEST(AtspiAccessibility, ThisProcessIsApplicationsAreNeverAsked) { runCase("ThisProcessIsApplicationsAreNeverAsked"); }
TEST(AtspiAccessibility, AnApplicationThatDoesNotAnswerIsAskedOncePerRound) {
    runCase("AnApplicationThatDoesNotAnswerIsAskedOncePerRound");
}
TEST(AtspiAccessibility, AWindowOfMoreElementsThanTheBoundIsSearchedOnlyThatFar) {
    runCase("AWindowOfMoreElementsThanTheBoundIsSearchedOnlyThatFar");
}

}  // namespace atspifakebus
