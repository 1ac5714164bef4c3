#pragma once

// What the window speaks to the X server directly, beside Qt: the application's
// connection and atom lookup. Private to the window library; empty where Qt is built
// without X11.

#include <QtGui/qtguiglobal.h>

#if QT_CONFIG(xcb)
#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

class QWindow;

namespace vorlin::x11 {

// The application's connection to the X server; none on other window systems.
xcb_connection_t *connection();
// The connection that shows `window`; none without a window or on other window systems.
xcb_connection_t *connectionFor(const QWindow *window);

// The atom of `name`, XCB_ATOM_NONE when the server does not answer.
xcb_atom_t atom(xcb_connection_t *connection, const char *name);

// The name the running window manager gives itself (_NET_WM_NAME of its check window);
// empty when none says.
QByteArray windowManagerName(xcb_connection_t *connection);

// A reply of the X server, which the caller frees.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace vorlin::x11
#endif
