/*
 * Asks the X server for atoms and for the window manager's name over the connection Qt already
 * holds. Each question waits for its reply before the next is sent, so every lookup costs a round
 * trip, and Reply frees what comes back. Only the connection getters can give null; the others
 * hand their connection straight to xcb, so it must be checked first.
 */
#include "window/X11.h"

#if QT_CONFIG(xcb)
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstring>

namespace vorlin::x11 {

xcb_connection_t *connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_connection_t *connectionFor(const QWindow *window)
{
    return window ? connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 0 makes the server create an atom it does not know yet, so an unknown name still gets
    // one.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray windowManagerName(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return QByteArray();
    const auto windowProperty = [connection](xcb_window_t window, xcb_atom_t name,
                                             xcb_atom_t type) {
        // The length counts 32-bit units: at most 4096 bytes arrive, and a longer name is cut.
        return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr));
    };
    const Reply<xcb_get_property_reply_t> check =
        windowProperty(screen->root, atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (!check || check->type != XCB_ATOM_WINDOW || check->format != 32 ||
        xcb_get_property_value_length(check.get()) != int(sizeof(xcb_window_t)))
        return QByteArray();
    const xcb_window_t manager =
        *static_cast<const xcb_window_t *>(xcb_get_property_value(check.get()));
    // A check window that no longer exists gives an error instead of a reply, hence an empty name.
    const Reply<xcb_get_property_reply_t> name =
        windowProperty(manager, atom(connection, "_NET_WM_NAME"), atom(connection, "UTF8_STRING"));
    if (!name || name->format != 8)
        return QByteArray();
    return QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
                      xcb_get_property_value_length(name.get()));
}

} // namespace vorlin::x11
#endif
