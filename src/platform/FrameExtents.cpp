/*
 * Sends one client message to the root window, then reads a property of the window until it holds
 * four values or the time is up. The checks before the message end with nullopt, so the polling
 * starts only when a window manager lists the request as supported. The helpers turn a failed
 * reply into XCB_ATOM_NONE or an empty vector, so their callers test values rather than X errors.
 */
#include "platform/FrameExtents.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace platform {

namespace {

// XCB hands out replies allocated with malloc, which the caller must free.
struct FreeReply {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The 0 lets the server create a name it lacks, so XCB_ATOM_NONE means that the request failed.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a property, empty when it is missing or of another type.
std::vector<uint32_t> property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type,
                               uint32_t maxValues)
{
    const Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, maxValues), nullptr));
    if (!r || r->type != type || r->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(r.get()));
    // The length is in bytes: 16 bytes give four values.
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(r.get()) / 4);
}

// Whether a live EWMH window manager offers _NET_REQUEST_FRAME_EXTENTS. Its check window
// names itself; a property left behind by a window manager that has gone names nothing.
bool offersRequest(xcb_connection_t *c, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> wm = property(c, root, check, XCB_ATOM_WINDOW, 1);
    // If the check window is gone, the second read fails and gives an empty list, which differs
    // from the one id in wm.
    if (wm.size() != 1 || property(c, wm[0], check, XCB_ATOM_WINDOW, 1) != wm)
        return false;
    for (const uint32_t supported : property(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096)) {
        if (supported == request)
            return true;
    }
    return false;
}

}  // namespace

std::optional<QMargins> expectedFrame(QWidget &window, int timeoutMs)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    const auto w = xcb_window_t(window.winId());
    // The reply is wanted for its root, that of the screen the window is on.
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE || !offersRequest(c, tree->root, request))
        return std::nullopt;

    xcb_client_message_event_t ask;
    std::memset(&ask, 0, sizeof ask);
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = w;
    ask.type = request;
    xcb_send_event(c, 0, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ask));
    xcb_flush(c);

    // Qt's event thread owns the events, so the answer is polled for, not awaited.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Read before the clock is checked, so a timeout of 0 still gets one read.
        const std::vector<uint32_t> v = property(c, w, extents, XCB_ATOM_CARDINAL, 4);
        // QMargins takes left, top, right, bottom, so the middle two are swapped: 2, 3, 24, 4
        // becomes QMargins(2, 24, 3, 4).
        if (v.size() == 4)  // left, right, top, bottom
            return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
        if (clock.elapsed() >= timeoutMs)
            return std::nullopt;
        QThread::msleep(2);
    }
}

}  // namespace platform
