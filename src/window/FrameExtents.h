#pragma once

#include <QByteArray>
#include <QMargins>
#include <QPoint>
#include <optional>

class QWindow;

// The frame a window manager will put around a window that exists but is not shown yet.
// Known only where the window manager answers the request for it (X11 window managers
// that follow the extended window manager hints do); empty otherwise, and then the frame
// is learnt only once the shown window has been framed.
std::optional<QMargins> frameExtentsBeforeShowing(QWindow *window);

// The frame the window manager has said it puts around the window, if it has said so yet.
std::optional<QMargins> frameExtentsNow(QWindow *window);

// Whether a native event (as a widget's nativeEvent() gets it) says that the window
// manager has announced, or changed, the frame it puts around `window`.
bool announcesFrameExtents(const QByteArray &eventType, void *message, const QWindow *window);

// Puts a window's inside corner at `topLeft` at once, whatever position Qt believes the
// window has: after a window manager has let go of a hidden window, Qt's idea of where it
// is can be stale, and Qt then sends no move for a position it thinks the window already
// has.
void moveInsideNow(QWindow *window, QPoint topLeft);
