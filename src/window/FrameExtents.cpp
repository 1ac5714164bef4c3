/*
 * Finds out over Qt's xcb connection how wide a frame an X11 window manager puts around a window,
 * and moves a window by its inside corner. Before showing, the old property is deleted, a request
 * goes to the root window, and the property is read again and again until it appears or the wait
 * runs out. For a shown window the same property is read once, and a native event tells when it
 * has been set. Widths come back in Qt's scaled pixels, and an empty result means the frame is not
 * known. Built without xcb, the functions report nothing and move nothing.
 */
#include "window/FrameExtents.h"

#include "window/X11.h"

#include <QElapsedTimer>
#include <QThread>
#include <QWindow>
#include <cstring>

namespace {
#if QT_CONFIG(xcb)
// The window manager answers in a round trip or two, a busy one later; one that says it
// answers but does not must not keep the window from appearing for long.
constexpr int AnswerWaitMs = 500;

using vorlin::x11::atom;
using vorlin::x11::connectionFor;
using vorlin::x11::Reply;

// Asked before any request is sent, so that no time is spent waiting for a window manager that
// does not claim to answer.
bool windowManagerSupports(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t wanted)
{
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    // The length 4096 counts 32-bit units: an atom further down the list than that is taken as not
    // supported.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    // A property that is not set still gets a reply, with no type; the type test turns it away.
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 240 bytes are 60 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == wanted)
            return true;
    }
    return false;
}

std::optional<QMargins> readExtents(xcb_connection_t *connection, xcb_window_t window,
                                    xcb_atom_t extents)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 4 * int(sizeof(uint32_t)))
        return std::nullopt;
    // QMargins takes left, top, right, bottom, so the middle two change places: 1, 2, 30, 4
    // becomes QMargins(1, 30, 2, 4).
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // Left, right, top, bottom.
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

// The window system counts in its own pixels, Qt's widgets in scaled ones.
std::optional<QMargins> scaled(const QWindow *window, std::optional<QMargins> margins)
{
    if (!margins)
        return std::nullopt;
    // Each side is rounded on its own: at a ratio of 1.5, a top edge of 45 becomes 30.
    const qreal ratio = window->devicePixelRatio();
    return QMargins(qRound(margins->left() / ratio), qRound(margins->top() / ratio),
                    qRound(margins->right() / ratio), qRound(margins->bottom() / ratio));
}
#endif
} // namespace

std::optional<QMargins> frameExtentsNow(QWindow *window)
{
#if QT_CONFIG(xcb)
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return std::nullopt;
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE)
        return std::nullopt;
    return scaled(window, readExtents(connection, xcb_window_t(window->winId()), extents));
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

std::optional<QMargins> frameExtentsBeforeShowing(QWindow *window)
{
#if QT_CONFIG(xcb)
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return std::nullopt;
    // winId() creates the native window if there is none yet, so there is one to ask about.
    const auto id = xcb_window_t(window->winId());
    // Only the root is wanted from the tree: the supported list is read from it and the request is
    // sent to it.
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
        !windowManagerSupports(connection, tree->root, request))
        return std::nullopt;

    // A value left from an earlier showing would be taken for the answer.
    xcb_delete_property(connection, id, extents);
    // The request carries no data; the fields not set below go out as zeros, not as whatever the
    // stack held.
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    // The window manager listens on the root window with these masks; the message's own window
    // field says whose frame is asked for.
    xcb_send_event(connection, 0, tree->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    QElapsedTimer waited;
    waited.start();
    // The property is read before the clock is looked at, so there is at least one reading. Four
    // zeros are an answer too (no frame) and end the wait. The calling thread is blocked
    // meanwhile.
    for (;;) {
        if (const std::optional<QMargins> margins = readExtents(connection, id, extents))
            return scaled(window, margins);
        if (waited.elapsed() >= AnswerWaitMs)
            return std::nullopt;
        QThread::msleep(2);
    }
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

void moveInsideNow(QWindow *window, QPoint topLeft)
{
#if QT_CONFIG(xcb)
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return;
    const qreal ratio = window->devicePixelRatio();
    // Back to the window system's pixels: at a ratio of 2, (100, 50) is sent as (200, 100). The
    // values are signed, since a corner may lie left of or above the origin, and the cast below
    // keeps their bits.
    const int32_t values[] = {qRound(topLeft.x() * ratio), qRound(topLeft.y() * ratio)};
    xcb_configure_window(connection, xcb_window_t(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         reinterpret_cast<const uint32_t *>(values));
    // No reply is awaited here, so without the flush the move could stay in xcb's buffer.
    xcb_flush(connection);
#else
    Q_UNUSED(window);
    Q_UNUSED(topLeft);
#endif
}

bool announcesFrameExtents(const QByteArray &eventType, void *message, const QWindow *window)
{
#if QT_CONFIG(xcb)
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks an event that a client sent, so it is masked off before the types are
    // compared.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *change = static_cast<const xcb_property_notify_event_t *>(message);
    // Deleting a property raises the same event, but leaves no frame to read; only a new value
    // counts.
    if (!window || change->state != XCB_PROPERTY_NEW_VALUE ||
        change->window != xcb_window_t(window->winId()))
        return false;
    xcb_connection_t *connection = connectionFor(window);
    return connection && change->atom == atom(connection, "_NET_FRAME_EXTENTS");
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    Q_UNUSED(window);
    return false;
#endif
}
