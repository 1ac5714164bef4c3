#include "window/DialogFrame.h"

#include "window/X11.h"

#include <QWindow>

void askForDialogFrameOnly(QWindow *window)
{
#if QT_CONFIG(xcb)
    xcb_connection_t *connection = vorlin::x11::connectionFor(window);
    if (!connection || vorlin::x11::windowManagerName(connection) != "Openbox")
        return;
    // Of the framed kinds, openbox takes the minimise and maximise buttons only from a
    // toolbar; the first kind a window manager knows is the one it uses, so the window is
    // a toolbar to openbox and stays a dialog to anyone else who reads the list.
    const xcb_atom_t kinds[] = {vorlin::x11::atom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                vorlin::x11::atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                        vorlin::x11::atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 2,
                        kinds);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}
