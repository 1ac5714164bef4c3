#pragma once

#include <QMargins>
#include <QPoint>
#include <optional>

class QWindow;

// The frame a window manager will put around a window that exists but is not shown yet.
// Known only where the window manager answers the request for it (X11 window managers
// that follow the extended window manager hints do); empty otherwise, and then the frame
// is learnt only once the shown window has been framed.
std::optional<QMargins> frameExtentsBeforeShowing(QWindow *window);

// Puts a window that is not shown yet at `topLeft` (its inside's corner) at once, whatever position
// Qt believes the window has: after a window manager has let go of a hidden window, Qt's idea of
// where it is can be stale, and Qt then sends no move for a position it thinks the window already
// has.
void moveBeforeShowing(QWindow *window, QPoint topLeft);
