#include "platform/Pasteboard/X11Pasteboard.hpp"

#include "platform/Keys/X11Display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <future>
#include <mutex>
#include <thread>

namespace platform {

PasteboardError::PasteboardError(PasteboardFailure, const std::string& detail)
    : CaseError(PasteboardFailure::noDisplay, "Can't reach the clipboard: no X display (" + detail + ").") {}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto replyTimeout = std::chrono::milliseconds(1000);
constexpr std::size_t chunkBytes = 256 * 1024;

}  // namespace

struct X11Pasteboard::Impl {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, targets = 0, timestamp = 0, multiple = 0, incr = 0, utf8 = 0, property = 0;
    int wake[2] = {-1, -1};
    std::thread thread;

    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;

    // Worker-thread state.
    bool owned = false;
    Time ownTime = CurrentTime;
    PasteboardItem served;  // target name -> data
    std::int64_t count = 0;
    Window lastOwner = None;
    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::string data;
        std::size_t offset = 0;
    };
    std::vector<Transfer> transfers;

    ~Impl() {
        for (int fd : wake)
            if (fd >= 0) close(fd);
        if (display) {
            if (window) XDestroyWindow(display, window);
            x11::closeDisplay(display);
        }
    }

    Atom atom(const std::string& name) { return XInternAtom(display, name.c_str(), False); }

    std::string atomName(Atom a) {
        x11::ErrorTrap trap;
        char* name = XGetAtomName(display, a);
        if (!name) return {};
        std::string out = name;
        XFree(name);
        return out;
    }

    template <class F>
    auto call(F f) -> decltype(f()) {
        using R = decltype(f());
        if (std::this_thread::get_id() == thread.get_id()) return f();
        std::packaged_task<R()> task(std::move(f));
        auto future = task.get_future();
        {
            std::lock_guard lock(mutex);
            tasks.emplace_back([&task] { task(); });
        }
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(wake[1], &byte, 1);
        return future.get();
    }

    // ---- serving ----

    void reply(const XSelectionRequestEvent& request, Atom property) {
        XEvent event{};
        event.xselection.type = SelectionNotify;
        event.xselection.display = display;
        event.xselection.requestor = request.requestor;
        event.xselection.selection = request.selection;
        event.xselection.target = request.target;
        event.xselection.property = property;
        event.xselection.time = request.time;
        XSendEvent(display, request.requestor, False, 0, &event);
    }

    void serve(const XSelectionRequestEvent& request) {
        x11::ErrorTrap trap;  // a requestor that went away must not end us
        const Atom property = request.property != None ? request.property : request.target;
        if (!owned || request.selection != clipboard || request.owner != window) {
            reply(request, None);
            return;
        }
        if (request.target == targets) {
            std::vector<Atom> list{targets, timestamp};
            for (const auto& [name, data] : served) list.push_back(atom(name));
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        } else if (request.target == timestamp) {
            const long t = static_cast<long>(ownTime);
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&t), 1);
        } else {
            auto it = served.find(atomName(request.target));
            if (it == served.end()) {
                reply(request, None);
                return;
            }
            const std::string& data = it->second;
            if (data.size() > chunkBytes) {
                const long size = static_cast<long>(data.size());
                XSelectInput(display, request.requestor, PropertyChangeMask);
                XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                transfers.push_back(Transfer{request.requestor, property, request.target, data, 0});
            } else {
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            }
        }
        reply(request, property);
        XFlush(display);
    }

    void continueTransfer(const XPropertyEvent& event) {
        if (event.state != PropertyDelete) return;
        for (auto it = transfers.begin(); it != transfers.end(); ++it) {
            if (it->requestor != event.window || it->property != event.atom) continue;
            x11::ErrorTrap trap;
            const std::size_t n = std::min(chunkBytes, it->data.size() - it->offset);
            XChangeProperty(display, it->requestor, it->property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->data.data() + it->offset), static_cast<int>(n));
            it->offset += n;
            XFlush(display);
            if (n == 0) transfers.erase(it);  // the empty chunk ends the transfer
            return;
        }
    }

    void dispatch(XEvent& event) {
        switch (event.type) {
            case SelectionRequest: serve(event.xselectionrequest); break;
            case SelectionClear:
                if (event.xselectionclear.selection == clipboard && owned) {
                    owned = false;
                    served.clear();
                    ++count;
                    lastOwner = XGetSelectionOwner(display, clipboard);
                }
                break;
            case PropertyNotify:
                if (event.xproperty.window != window) continueTransfer(event.xproperty);
                break;
            default: break;
        }
    }

    // Handles events until `done` says one of them is the awaited one, or the deadline.
    bool waitFor(const std::function<bool(XEvent&)>& done, Clock::time_point deadline) {
        for (;;) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (done(event)) return true;
                dispatch(event);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fds[] = {{ConnectionNumber(display), POLLIN, 0}};
            poll(fds, std::size(fds), static_cast<int>(left));
        }
    }

    Time serverTime() {
        XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
        Time t = CurrentTime;
        waitFor(
            [&](XEvent& e) {
                if (e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property) {
                    t = e.xproperty.time;
                    return true;
                }
                return false;
            },
            Clock::now() + replyTimeout);
        return t;
    }

    // ---- reading another owner ----

    struct Property {
        Atom type = None;
        int format = 0;
        std::string bytes;
        std::vector<long> longs;
        bool ok = false;
    };

    Property takeProperty() {
        Property out;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count,
                               &after, &data) != Success) {
            if (data) XFree(data);
            return out;
        }
        out.ok = true;
        out.type = type;
        out.format = format;
        if (data) {
            if (format == 8)
                out.bytes.assign(reinterpret_cast<const char*>(data), count);
            else if (format == 32)
                out.longs.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
            XFree(data);
        }
        return out;
    }

    std::optional<Property> convert(Atom target) {
        XDeleteProperty(display, window, property);
        XConvertSelection(display, clipboard, target, property, window, CurrentTime);
        XFlush(display);
        bool refused = false;
        const bool answered = waitFor(
            [&](XEvent& e) {
                if (e.type != SelectionNotify || e.xselection.requestor != window || e.xselection.target != target)
                    return false;
                refused = e.xselection.property == None;
                return true;
            },
            Clock::now() + replyTimeout);
        if (!answered || refused) return std::nullopt;
        Property p = takeProperty();
        if (!p.ok) return std::nullopt;
        if (p.type != incr) return p;
        // Incremental: every new value of the property is the next chunk, an empty one ends it.
        Property whole;
        whole.ok = true;
        whole.format = 8;
        for (;;) {
            const bool more = waitFor(
                [&](XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                           e.xproperty.state == PropertyNewValue;
                },
                Clock::now() + replyTimeout);
            if (!more) return std::nullopt;
            Property chunk = takeProperty();
            if (!chunk.ok || chunk.format != 8) return std::nullopt;
            whole.type = chunk.type;
            if (chunk.bytes.empty()) return whole;
            whole.bytes += chunk.bytes;
        }
    }

    std::vector<PasteboardItem> readItems() {
        noteOwner();
        if (owned) return served.empty() ? std::vector<PasteboardItem>{} : std::vector<PasteboardItem>{served};
        if (XGetSelectionOwner(display, clipboard) == None) return {};
        auto list = convert(targets);
        if (!list || list.value().format != 32) return {};
        const std::vector<Atom> skip{targets, timestamp, multiple, atom("DELETE"), atom("SAVE_TARGETS"),
                                     atom("INSERT_SELECTION"), atom("INSERT_PROPERTY")};
        PasteboardItem item;
        for (long value : list->longs) {
            const auto target = static_cast<Atom>(value);
            if (std::find(skip.begin(), skip.end(), target) != skip.end()) continue;
            const std::string name = atomName(target);
            if (name.empty() || item.count(name)) continue;
            auto data = convert(target);
            if (data && data.value().format == 8) item[name] = std::move(data->bytes);
        }
        if (item.empty()) return {};
        return {item};
    }

    void noteOwner() {
        if (owned) return;
        const Window owner = XGetSelectionOwner(display, clipboard);
        if (owner != lastOwner) {
            lastOwner = owner;
            ++count;
        }
    }

    std::int64_t writeItems(const std::vector<PasteboardItem>& items) {
        transfers.clear();
        if (items.empty()) {
            if (owned) XSetSelectionOwner(display, clipboard, None, serverTime());
            owned = false;
            served.clear();
            XSync(display, False);
            lastOwner = XGetSelectionOwner(display, clipboard);
            return ++count;
        }
        PasteboardItem item = items.front();
        if (auto it = item.find(Pasteboard::plainText); it != item.end()) {
            const std::string text = it->second;
            for (const char* alias : {"UTF8_STRING", "text/plain", "STRING", "TEXT"}) item.emplace(alias, text);
        }
        ownTime = serverTime();
        XSetSelectionOwner(display, clipboard, window, ownTime);
        owned = XGetSelectionOwner(display, clipboard) == window;
        served = owned ? item : PasteboardItem{};
        lastOwner = XGetSelectionOwner(display, clipboard);
        return ++count;
    }

    void run() {
        pthread_setname_np(pthread_self(), "wendlow.clipboard");
        for (;;) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                dispatch(event);
            }
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                work.swap(tasks);
            }
            for (auto& task : work) task();
            if (!work.empty()) continue;
            pollfd fds[] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
            poll(fds, std::size(fds), -1);
            if (fds[1].revents) {
                char buffer[64];
                while (read(wake[0], buffer, sizeof buffer) > 0) {
                }
            }
        }
    }
};

X11Pasteboard::X11Pasteboard(std::string displayName) : impl_(std::make_unique<Impl>()) {
    impl_->display = x11::openDisplay(displayName);
    if (!impl_->display) {
        const char* env = std::getenv("DISPLAY");
        throw PasteboardError(PasteboardFailure::noDisplay,
                              displayName.empty() ? (env ? env : "DISPLAY is not set") : displayName);
    }
    Display* d = impl_->display;
    impl_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, impl_->window, PropertyChangeMask);
    impl_->clipboard = impl_->atom("CLIPBOARD");
    impl_->targets = impl_->atom("TARGETS");
    impl_->timestamp = impl_->atom("TIMESTAMP");
    impl_->multiple = impl_->atom("MULTIPLE");
    impl_->incr = impl_->atom("INCR");
    impl_->utf8 = impl_->atom("UTF8_STRING");
    impl_->property = impl_->atom("WENDLOW_CLIPBOARD");
    impl_->lastOwner = XGetSelectionOwner(d, impl_->clipboard);
    XSync(d, False);
    if (pipe2(impl_->wake, O_NONBLOCK | O_CLOEXEC) != 0) throw PasteboardError(PasteboardFailure::noDisplay, "no pipe");
    Impl* raw = impl_.get();
    impl_->thread = std::thread([raw] { raw->run(); });
    pthread_setname_np(impl_->thread.native_handle(), "wendlow.clipboard");
}

X11Pasteboard::~X11Pasteboard() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(impl_->wake[1], &byte, 1);
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::vector<PasteboardItem> X11Pasteboard::items() {
    return impl_->call([this] { return impl_->readItems(); });
}

std::int64_t X11Pasteboard::changeCount() {
    return impl_->call([this] {
        impl_->noteOwner();
        return impl_->count;
    });
}

std::int64_t X11Pasteboard::write(const std::vector<PasteboardItem>& items) {
    return impl_->call([this, &items] { return impl_->writeItems(items); });
}

bool X11Pasteboard::ownsClipboard() {
    return impl_->call([this] { return impl_->owned; });
}

}  // namespace platform
