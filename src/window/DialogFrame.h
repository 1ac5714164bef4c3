#pragma once

class QWindow;

// Asks the window manager for a dialog frame without minimise and maximise buttons for
// `window`, whose native window exists and is not shown yet. Qt's Motif hints ask for that
// already, and most window managers follow them; openbox reads them as "no change" and
// lets every dialog be minimised (its main window with it, so that the program seems to
// have gone), except the kinds of window that it never minimises.
void askForDialogFrameOnly(QWindow *window);
