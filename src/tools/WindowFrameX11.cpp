// The frame an X11 window manager gives a window, from the window manager's own answer: asked
// before the window is mapped with _NET_REQUEST_FRAME_EXTENTS, and followed afterwards through
// the events Qt receives (_NET_FRAME_EXTENTS changes, ConfigureNotify, MapNotify).
//
// The question goes over a connection of our own: Qt's connection has its own reader thread,
// whose events only reach us through Qt's event loop, and the answer is wanted before the window
// is mapped, within the show, without running a nested loop there.
#include <poll.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "WindowFrame.h"

// After Qt's headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;

// A window manager answers within milliseconds; one on a loaded machine may take far longer, and
// a window that gets no answer in time is placed again once its frame is known.
constexpr auto kAnswerBound = 1000ms;

template <class Reply>
struct FreeReply {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The values of a 32-bit property, or none when the property is missing or of another kind.
std::vector<uint32_t> Property32(xcb_connection_t* connection, xcb_window_t window,
                                 xcb_atom_t property, xcb_atom_t type) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, property, type, 0, 1024);
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
    const ReplyPtr<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// _NET_FRAME_EXTENTS holds left, right, top, bottom.
std::optional<QMargins> FrameExtents(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t extents) {
    const std::vector<uint32_t> values = Property32(connection, window, extents, XCB_ATOM_CARDINAL);
    if (values.size() != 4)
        return std::nullopt;
    return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
                    static_cast<int>(values[1]), static_cast<int>(values[3]));
}

// A connection of our own to the display Qt uses.
class OwnConnection {
public:
    explicit OwnConnection(Display* qtDisplay)
        : connection_(xcb_connect(qtDisplay ? DisplayString(qtDisplay) : nullptr, nullptr)) {}
    ~OwnConnection() { xcb_disconnect(connection_); }
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    bool Usable() const { return xcb_connection_has_error(connection_) == 0; }

    // The next event, waiting for it until the deadline; none once the deadline has passed,
    // however many other events keep coming.
    ReplyPtr<xcb_generic_event_t> NextEvent(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!Usable() || left <= 0ms)
                return nullptr;
            if (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
                return ReplyPtr<xcb_generic_event_t>(event);
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&readable, 1, static_cast<int>(left.count()));
        }
    }

private:
    xcb_connection_t* connection_;
};

}  // namespace

// Watches Qt's events for the window, and tells of them once Qt has handled them: a native event
// filter sees an event before Qt does, so the news is passed on through the event loop.
struct WindowFrame::Platform : QObject, QAbstractNativeEventFilter {
    Platform(QWindow& watched, std::function<void(Changes)> tell)
        : window(watched), changed(std::move(tell)) {
        x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        // Qt built for X11 offers the interface on every platform; on another one (the offscreen
        // platform of the tests) it has no connection.
        if (x11 != nullptr && x11->connection() == nullptr)
            x11 = nullptr;
        if (x11 == nullptr)
            return;
        id = static_cast<xcb_window_t>(window.winId());
        extentsAtom = InternAtom(x11->connection(), "_NET_FRAME_EXTENTS");
        qGuiApp->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t")
            Tell(ChangeOf(*static_cast<const xcb_generic_event_t*>(message)));
        return false;
    }

    Changes ChangeOf(const xcb_generic_event_t& event) const {
        switch (event.response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                const bool frame = property.window == id && property.atom == extentsAtom &&
                                   property.state == XCB_PROPERTY_NEW_VALUE;
                return frame ? Change::Frame : Changes();
            }
            case XCB_CONFIGURE_NOTIFY:
                return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == id
                           ? Change::Geometry
                           : Changes();
            case XCB_MAP_NOTIFY:
                return reinterpret_cast<const xcb_map_notify_event_t&>(event).window == id
                           ? Change::Mapped
                           : Changes();
            default:
                return Changes();
        }
    }

    // Changes that arrive together are told together.
    void Tell(Changes change) {
        if (!change)
            return;
        const bool told = pending != Changes();
        pending |= change;
        if (told)
            return;
        QMetaObject::invokeMethod(
            this, [this] { changed(std::exchange(pending, Changes())); }, Qt::QueuedConnection);
    }

    std::optional<QMargins> Ask() const {
        if (x11 == nullptr)
            return window.frameMargins();
        OwnConnection own(x11->display());
        if (!own.Usable())
            return std::nullopt;
        xcb_connection_t* const c = own.get();
        const xcb_atom_t supported = InternAtom(c, "_NET_SUPPORTED");
        const xcb_atom_t request = InternAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
        const xcb_window_t root = RootOf(c, id);
        const std::vector<uint32_t> offered = Property32(c, root, supported, XCB_ATOM_ATOM);
        if (std::find(offered.begin(), offered.end(), request) == offered.end())
            return std::nullopt;  // a window manager that cannot tell before it frames

        // Listen first, then ask: the answer is a change of the window's property.
        const uint32_t listen = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &listen);
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = id;
        ask.type = request;
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ask));
        xcb_flush(c);
        const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
        while (const ReplyPtr<xcb_generic_event_t> event = own.NextEvent(deadline)) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
            if (property.window == id && property.atom == extentsAtom)
                return FrameExtents(c, id, extentsAtom);
        }
        return std::nullopt;
    }

    QWindow& window;
    std::function<void(Changes)> changed;
    QNativeInterface::QX11Application* x11 = nullptr;
    xcb_window_t id = XCB_WINDOW_NONE;
    xcb_atom_t extentsAtom = XCB_ATOM_NONE;
    Changes pending;
};

WindowFrame::WindowFrame(QWindow& window, std::function<void(Changes)> changed)
    : platform_(std::make_unique<Platform>(window, std::move(changed))) {}

WindowFrame::~WindowFrame() = default;

std::optional<QMargins> WindowFrame::AskBeforeMapping() {
    return platform_->Ask();
}
